// Writes seed inputs for BridgeDecoderFuzz into the folder given as the only argument: bare
// archives of the protocol's messages, and helper output streams (pid line and frames).

#include "Platforms/MacOS/Converter/KeyedArchive.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using Tolbek::Vistrel::ArchiveRootObject;
using Tolbek::Vistrel::ArchiveValue;

namespace {

// Held in a string rather than a vector so that text lines and frames can be joined with +; zero
// bytes in the archive are kept.
std::string Archive(const ArchiveValue& v) {
    std::vector<uint8_t> bytes = ArchiveRootObject(v);
    return std::string(bytes.begin(), bytes.end());
}

// The length goes in front as four raw bytes in this machine's byte order and counts the payload
// alone: on a little-endian machine a payload of 300 bytes starts with 2C 01 00 00.
std::string Frame(const ArchiveValue& v) {
    std::string payload = Archive(v);
    uint32_t length = static_cast<uint32_t>(payload.size());
    return std::string(reinterpret_cast<const char*>(&length), sizeof length) + payload;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    ArchiveValue status(ArchiveValue::Dictionary{{"status", 3}, {"pid", 1234}});
    ArchiveValue progress(ArchiveValue::Dictionary{{"progress", 40}, {"pid", 1234}});
    // Here status and pid are strings instead of numbers, and the note has letters outside ASCII.
    ArchiveValue texts(ArchiveValue::Dictionary{{"status", "3"}, {"pid", "1234"}, {"note", "Größe $null"}});
    ArchiveValue request(ArchiveValue::Dictionary{
        {"files", ArchiveValue::Array{ArchiveValue::Dictionary{
                      {"name", "v.mp4"}, {"isAudioVideoSeparated", true}, {"audiostream", 0}}}},
        {"settings", ArchiveValue::Dictionary{{"fFrameRate", 29.97}, {"nWidth", 1280}, {"outputfile", "o.mp4"}}},
        {"pid", 1234}});
    // The first four seeds are bare archives, the others a line of text followed by frames. The
    // last gives its four zero bytes an explicit count, since a string built from the pointer
    // alone would end at the first zero.
    std::vector<std::string> seeds = {
        Archive(status),
        Archive(request),
        Archive(texts),
        Archive(ArchiveValue(ArchiveValue::Dictionary{})),
        "1234\n" + Frame(status),
        "1234\n" + Frame(progress) + Frame(progress) + Frame(status),
        "abc\n" + Frame(texts) + Frame(request),
        "42\n" + std::string("\0\0\0\0", 4),
    };
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream(dir + "/seed-" + std::to_string(i), std::ios::binary) << seeds[i];
    }
    return 0;
}
