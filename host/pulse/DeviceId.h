#pragma once

// Device ids: 32-bit numbers built from the server's sink and source indices, so that another
// process (the device watcher) can decode them, and stable for as long as the server runs (the
// server never hands out an index twice in one session).

#include <cstdint>
#include <optional>
#include <string>

#include "host/pulse/Types.h"

namespace host::pulse {

constexpr uint32_t kSinkIdFlag = 0x40000000u;     // a sink (with its monitor when it is a null sink)
constexpr uint32_t kSourceIdFlag = 0x80000000u;   // a source that is no monitor
constexpr uint32_t kIdIndexMask = 0x3FFFFFFFu;

inline uint32_t SinkDeviceId(uint32_t sinkIndex) { return kSinkIdFlag | (sinkIndex & kIdIndexMask); }
inline uint32_t SourceDeviceId(uint32_t sourceIndex) { return kSourceIdFlag | (sourceIndex & kIdIndexMask); }

struct DecodedId {
    bool isSink = false;
    uint32_t index = kInvalidIndex;
};

// Empty for 0 and for numbers no device id can have.
inline std::optional<DecodedId> DecodeDeviceId(uint64_t id) {
    if (id > 0xFFFFFFFFull) return std::nullopt;
    const uint32_t v = static_cast<uint32_t>(id);
    const uint32_t kind = v & ~kIdIndexMask;
    if (kind == kSinkIdFlag) return DecodedId{true, v & kIdIndexMask};
    if (kind == kSourceIdFlag) return DecodedId{false, v & kIdIndexMask};
    return std::nullopt;
}

// Parses a decimal id as given on a command line; empty for anything but digits or out of range.
std::optional<uint64_t> ParseDecimalId(const std::string& text);

inline std::string SinkUid(const std::string& sinkName) { return "sink:" + sinkName; }
inline std::string SourceUid(const std::string& sourceName) { return "source:" + sourceName; }

}  // namespace host::pulse
