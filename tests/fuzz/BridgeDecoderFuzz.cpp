// libFuzzer target for what the converter bridge reads from its helper: the keyed-archive
// decoder on raw bytes, and the pid handshake followed by frames read from a descriptor.
// Built by bench/fuzz-bridge.sh with clang, outside the normal build.

#include "Platforms/MacOS/Converter/DataTransferUtils.h"
#include "Platforms/MacOS/Converter/KeyedArchive.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

using Tolbek::Vistrel::ArchiveRootObject;
using Tolbek::Vistrel::DataTransferUtils;
using Tolbek::Vistrel::UnarchiveObject;

namespace {

// What decodes must archive again and decode again.
void CheckRoundTrip(const Tolbek::Vistrel::ArchiveValue& value) {
    std::vector<uint8_t> again = ArchiveRootObject(value);
    if (again.empty() || !UnarchiveObject(again.data(), again.size())) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (auto value = UnarchiveObject(data, size)) {
        CheckRoundTrip(*value);
    }

    static int fd = ::memfd_create("bridge-fuzz", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        return 0;
    }
    size_t written = 0;
    while (written < size) {
        ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) {
            return 0;
        }
        written += static_cast<size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    if (!DataTransferUtils::ReceiveHandshake(fd, nullptr, 0)) {
        return 0;
    }
    for (int frames = 0; frames < 64; ++frames) {
        auto frame = DataTransferUtils::ReceiveData(fd);
        if (!frame) {
            break;
        }
        CheckRoundTrip(*frame);
    }
    return 0;
}
