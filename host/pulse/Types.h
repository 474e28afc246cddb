#pragma once

// Plain descriptions of the sound server's devices, independent of libpulse's headers.

#include <cstdint>
#include <string>
#include <vector>

namespace host::pulse {

// Every call returns a status: 0 on success, otherwise the sound server's error code (a positive
// number, e.g. 6 when no server answers, 5 when the device does not exist).
constexpr int kOk = 0;
constexpr int kErrNoEntity = 5;
constexpr int kErrConnectionRefused = 6;
constexpr int kErrTimeout = 8;   // the server did not answer in time
constexpr int kErrBadState = 15;

constexpr uint32_t kInvalidIndex = 0xFFFFFFFFu;

// Speaker positions, numbered as the sound server numbers them.
enum ChannelPosition : int {
    kPositionInvalid = -1,
    kPositionMono = 0,
    kPositionFrontLeft,
    kPositionFrontRight,
    kPositionFrontCenter,
    kPositionRearCenter,
    kPositionRearLeft,
    kPositionRearRight,
    kPositionLfe,
    kPositionFrontLeftOfCenter,
    kPositionFrontRightOfCenter,
    kPositionSideLeft,
    kPositionSideRight,
    kPositionAux0,
    kPositionAux31 = kPositionAux0 + 31,
    kPositionTopCenter,
    kPositionTopFrontLeft,
    kPositionTopFrontRight,
    kPositionTopFrontCenter,
    kPositionTopRearLeft,
    kPositionTopRearRight,
    kPositionTopRearCenter,
};

enum class SampleType { S16, Float32 };

struct StreamFormat {
    SampleType type = SampleType::S16;
    uint32_t rate = 44100;
    uint8_t channels = 2;
    std::vector<ChannelPosition> channelMap;   // empty: the server's default order for the count
    uint32_t BytesPerFrame() const { return (type == SampleType::S16 ? 2u : 4u) * channels; }
};

struct SinkInfo {
    uint32_t index = kInvalidIndex;
    std::string name;          // persistent server name, e.g. "alsa_output.pci-0000_00_1f.3.analog-stereo"
    std::string description;   // what users see, e.g. "Speakers"
    std::string driver;
    bool isNullSink = false;   // a loop-back sink: what is played to it is heard on its monitor
    uint32_t monitorSourceIndex = kInvalidIndex;
    std::string monitorSourceName;
    uint32_t sampleRate = 0;
    uint8_t channels = 0;
    std::vector<ChannelPosition> channelMap;
    std::vector<double> volumes;   // per channel; 1.0 is the server's normal (100 %) volume
    bool muted = false;
};

struct SourceInfo {
    uint32_t index = kInvalidIndex;
    std::string name;
    std::string description;
    std::string driver;
    uint32_t monitorOfSink = kInvalidIndex;   // set for the monitor of a sink
    uint32_t sampleRate = 0;
    uint8_t channels = 0;
    std::vector<ChannelPosition> channelMap;
    std::vector<double> volumes;
    bool muted = false;
};

struct ServerInfo {
    std::string serverName;
    std::string defaultSinkName;
    std::string defaultSourceName;
    uint32_t sampleRate = 0;
};

// One device as the program sees it: a sink is an output, a source that is no monitor an input, and
// a null sink one device with both sides whose input is its monitor.
struct Device {
    uint32_t id = 0;            // see DeviceId.h; never 0 for a listed device
    std::string name;           // the description
    std::string uid;            // built from server names: stays the same across restarts
    bool hasInput = false;
    bool hasOutput = false;
    uint32_t sinkIndex = kInvalidIndex;     // output side
    std::string sinkName;
    uint32_t sourceIndex = kInvalidIndex;   // input side (a null sink's monitor, or a plain source)
    std::string sourceName;
    std::vector<double> outputVolumes;
    std::vector<double> inputVolumes;
    std::vector<ChannelPosition> outputChannelMap;
};

}  // namespace host::pulse
