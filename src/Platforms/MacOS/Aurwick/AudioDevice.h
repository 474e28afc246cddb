#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/pulse/Types.h"

namespace Tolbek {
namespace Aurwick {

// The stream format of one side of a device: interleaved 32-bit float frames.
struct AudioStreamFormat
{
    double sampleRate = 0.0;
    unsigned int channelsPerFrame = 0;
    unsigned int bytesPerFrame = 0;
};

// One device of the sound server seen from one side: the server device its stream opens on, its
// IO cycle (buffer size) and the extra frames the server keeps queued on that side (safety offset).
class AudioDevice
{
public:
    AudioDevice();

    // Looks the device up; a device that is gone or lacks that side becomes invalid (id 0).
    void Init(unsigned int id, bool isInput);
    bool IsValid() const { return m_id != 0; }
    unsigned int GetId() const { return m_id; }
    bool IsInput() const { return m_isInput; }
    std::string GetName() const;

    // Reads the side's format again from the server.
    void UpdateFormat();
    void SetNumFramesInBuffer(unsigned int frames);
    // The rate the device's stream is opened at (the server converts); returns the status.
    int SetSampleRate(double rate);

    unsigned int GetSafetyOffset() const { return m_safetyOffset; }
    unsigned int GetBufferSize() const { return m_bufferSize; }
    AudioStreamFormat const& GetFormat() const { return m_format; }
    // The server device the stream opens on (a sink for the output side, a source for the input).
    std::string const& GetStreamDeviceName() const { return m_streamDevice; }
    // The output side's speaker positions, one per channel.
    std::vector<host::pulse::ChannelPosition> const& GetChannelLayout() const { return m_layout; }

private:
    int Lookup(host::pulse::Device* device) const;
    void UpdateSafetyOffset();

    unsigned int m_id;
    bool m_isInput;
    unsigned int m_safetyOffset;
    unsigned int m_bufferSize;
    AudioStreamFormat m_format;
    std::string m_name;
    std::string m_streamDevice;
    std::vector<host::pulse::ChannelPosition> m_layout;
    double m_requestedRate;
};

} // namespace Aurwick
} // namespace Tolbek
