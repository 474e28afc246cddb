/*
 * Exchanges messages with the helper process over pipe descriptors. CheckStatusForDescriptor
 * reduces a poll to one status, ReadFromDescriptor gathers an exact number of bytes with it, and
 * ReceiveData uses that twice, for the length and for the payload. ReceiveHandshake has to be the
 * first read on a stream, because the text line precedes the frames. No state is kept between
 * calls, so the position in the stream is all that ties them together.
 */
#include "Platforms/MacOS/Converter/DataTransferUtils.h"

#include "host/posix/Process.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace Tolbek {
namespace Vistrel {

int DataTransferUtils::CheckStatusForDescriptor(int descriptor, int mode, int timeoutMs) {
    short events;
    if (mode == MODE_READ) {
        events = POLLIN;
    } else if (mode == MODE_WRITE) {
        events = POLLOUT;
    } else {
        return STATUS_ERROR;
    }
    struct pollfd pfd = {descriptor, events, 0};
    int r;
    // A signal restarts the poll with the full timeout, so the total wait can exceed timeoutMs.
    do {
        r = ::poll(&pfd, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        return STATUS_ERROR;
    }
    if (r == 0) {
        return STATUS_TIMEOUT;
    }
    // Several bits can be set at once, so the order of these tests decides the result. poll
    // reports POLLNVAL, POLLERR and POLLHUP even though events does not ask for them.
    if (pfd.revents & POLLNVAL) {
        return STATUS_INVALID;
    }
    // What is readable is read before a hang-up counts: the last frame of a helper that has
    // just exited still arrives.
    if (pfd.revents & (POLLIN | POLLPRI)) {
        return STATUS_READABLE;
    }
    // Tested before POLLOUT, because a pipe whose reader has gone can show both bits, and writing
    // to it would fail.
    if (pfd.revents & POLLERR) {
        return STATUS_ERROR;
    }
    if (pfd.revents & POLLHUP) {
        return STATUS_HANG_UP;
    }
    if (pfd.revents & POLLOUT) {
        return STATUS_WRITABLE;
    }
    return STATUS_TIMEOUT;
}

long long DataTransferUtils::ReadFromDescriptor(int descriptor, uint8_t* buffer, long long count) {
    return ReadFromDescriptor(descriptor, buffer, count, nullptr, -1);
}

long long DataTransferUtils::ReadFromDescriptor(int descriptor, uint8_t* buffer, long long count,
                                                const std::function<bool()>& shouldStop, int pollMs) {
    long long total = 0;
    while (total < count) {
        // Without shouldStop there is no polling: pollMs is unused and read itself blocks.
        if (shouldStop) {
            if (shouldStop()) {
                return -1;
            }
            int ready = CheckStatusForDescriptor(descriptor, MODE_READ, pollMs);
            if (ready == STATUS_TIMEOUT) {
                continue;
            }
            if (ready == STATUS_ERROR || ready == STATUS_INVALID) {
                return -1;
            }
            // Readable or hung up: the read below gets the bytes or the end.
        }
        // A read may return fewer bytes than asked. If 4 of 10 arrive, the next round asks for the
        // other 6 behind them.
        ssize_t n = ::read(descriptor, buffer + total, static_cast<size_t>(count - total));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            // The end of the stream is not an error here; the caller sees it as a total below
            // count.
            break;
        }
        total += n;
    }
    return total;
}

std::optional<ArchiveValue> DataTransferUtils::ReceiveData(int descriptor) {
    return ReceiveData(descriptor, nullptr, -1);
}

std::optional<ArchiveValue> DataTransferUtils::ReceiveData(int descriptor, const std::function<bool()>& shouldStop,
                                                           int pollMs) {
    uint32_t length = 0;
    if (ReadFromDescriptor(descriptor, reinterpret_cast<uint8_t*>(&length), sizeof length, shouldStop, pollMs) !=
        static_cast<long long>(sizeof length)) {
        return std::nullopt;
    }
    // Checked before the buffer is allocated, so a wrong length cannot demand up to 4 GB. The
    // refused payload stays in the stream, and a further call would take its first bytes for a
    // length.
    if (length == 0 || length > MAX_FRAME_LENGTH) {
        return std::nullopt;
    }
    std::vector<uint8_t> payload;
    try {
        payload.resize(length);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (ReadFromDescriptor(descriptor, payload.data(), length, shouldStop, pollMs) !=
        static_cast<long long>(length)) {
        return std::nullopt;
    }
    return UnarchiveObject(payload.data(), payload.size());
}

bool DataTransferUtils::SendTo(int descriptor, const ArchiveValue& object) {
    std::vector<uint8_t> payload = ArchiveRootObject(object);
    // The same limit as in ReceiveData, applied before anything is written, so a refused object
    // leaves the stream between two frames.
    if (payload.empty() || payload.size() > MAX_FRAME_LENGTH) {
        return false;
    }
    uint32_t length = static_cast<uint32_t>(payload.size());
    return host::posix::WriteAll(descriptor, &length, sizeof length) &&
           host::posix::WriteAll(descriptor, payload.data(), payload.size());
}

std::optional<int> DataTransferUtils::ReceiveHandshake(int descriptor, const std::function<bool()>& shouldStop,
                                                       int pollMs) {
    std::string line;
    for (;;) {
        if (shouldStop && shouldStop()) {
            return std::nullopt;
        }
        int ready = CheckStatusForDescriptor(descriptor, MODE_READ, pollMs);
        if (ready == STATUS_TIMEOUT) {
            continue;
        }
        // A hang-up goes on to the read, which then returns 0 and ends the line.
        if (ready != STATUS_READABLE && ready != STATUS_HANG_UP) {
            return std::nullopt;
        }
        char c;
        ssize_t n = ::read(descriptor, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A line cut off by the end of the stream still counts: "1234" without a line feed
            // gives 1234.
            if (n == 0 && !line.empty()) {
                return IntValueOfText(line);
            }
            return std::nullopt;
        }
        if (c == '\n') {
            return IntValueOfText(line);
        }
        line.push_back(c);
        // The line feed is never stored, so at most 63 characters can precede it, 64 with the line
        // feed.
        if (static_cast<int>(line.size()) >= MAX_HANDSHAKE_LENGTH) {
            return std::nullopt;
        }
    }
}

}  // namespace Vistrel
}  // namespace Tolbek
