#pragma once

// Framing of the converter helper's pipes: every message is a 4-byte payload length in the
// machine's byte order followed by the keyed archive of one dictionary. Before its first frame
// the helper writes its process id as one line of decimal text.

#include "Platforms/MacOS/Converter/KeyedArchive.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace Tolbek {
namespace Vistrel {

class DataTransferUtils {
public:
    // Poll modes.
    static constexpr int MODE_READ = 0;
    static constexpr int MODE_WRITE = 1;

    // Poll results.
    static constexpr int STATUS_ERROR = 0;      // poll failed, error condition, or unknown mode
    static constexpr int STATUS_TIMEOUT = 1;    // nothing ready in time (or ready for nothing asked)
    static constexpr int STATUS_INVALID = 2;    // the descriptor is not open
    static constexpr int STATUS_READABLE = 3;   // data to read
    static constexpr int STATUS_WRITABLE = 4;   // writing possible
    static constexpr int STATUS_HANG_UP = 5;    // the other end hung up and nothing is left to read

    // Largest payload a frame may announce; a longer one is refused without reading it.
    static constexpr uint32_t MAX_FRAME_LENGTH = 16u * 1024u * 1024u;
    // Longest handshake line (the decimal pid and its line end).
    static constexpr int MAX_HANDSHAKE_LENGTH = 64;

    // Waits up to timeoutMs for the descriptor to become readable (mode 0) or writable (mode 1).
    // Data still waiting to be read is reported as readable even when the writer has hung up.
    static int CheckStatusForDescriptor(int descriptor, int mode, int timeoutMs);

    // Reads one frame and unarchives it. Nothing on the end of the stream, a read error, a zero
    // or too long length, a short payload, or a payload that is no keyed archive.
    static std::optional<ArchiveValue> ReceiveData(int descriptor);
    // The same, waiting for the frame's bytes in polls of pollMs between which shouldStop is
    // asked; nothing as soon as it returns true (a helper that stalls inside a frame cannot hold
    // up a stop).
    static std::optional<ArchiveValue> ReceiveData(int descriptor, const std::function<bool()>& shouldStop,
                                                   int pollMs = 500);

    // Reads until count bytes have arrived or the stream ends; the number read, or -1 on a read
    // error.
    static long long ReadFromDescriptor(int descriptor, uint8_t* buffer, long long count);
    // The same, polling; -1 also when shouldStop returns true.
    static long long ReadFromDescriptor(int descriptor, uint8_t* buffer, long long count,
                                        const std::function<bool()>& shouldStop, int pollMs);

    // Writes one frame holding the archived object. False when it cannot be archived or not
    // every byte could be written (a reader that has gone gives EPIPE, not SIGPIPE, once
    // SIGPIPE is ignored).
    static bool SendTo(int descriptor, const ArchiveValue& object);

    // Reads the handshake line byte by byte up to and including its line feed, so no byte of the
    // first frame is consumed, and returns its leading integer (IntValueOfText: 0 without
    // digits). A stream that ends after some text gives that text's number. Nothing when the
    // stream ends or fails before any byte, the line is longer than MAX_HANDSHAKE_LENGTH, or
    // shouldStop (asked between polls of pollMs) returns true.
    static std::optional<int> ReceiveHandshake(int descriptor, const std::function<bool()>& shouldStop,
                                               int pollMs = 500);
};

}  // namespace Vistrel
}  // namespace Tolbek
