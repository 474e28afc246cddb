/*
 * Describes one input or output side of a sound server device for the code that opens a stream on
 * it. Init picks the device and side, then the buffer size gives the safety offset and the
 * server's lists give the format and the stream's device name. Nothing here opens a stream: the
 * setters only record values. An id of 0 marks an invalid object, and Init must succeed before the
 * other values mean anything.
 */
#include "Platforms/MacOS/Aurwick/AudioDevice.h"

#include <glog/logging.h>

#include "host/pulse/Context.h"

namespace Tolbek {
namespace Aurwick {

namespace {
// The server keeps this many IO cycles queued ahead on an output and lets an input's delivery
// vary by this many.
constexpr unsigned int OUTPUT_QUEUED_CYCLES = 4;
constexpr unsigned int INPUT_SLACK_CYCLES = 3;
} // namespace

AudioDevice::AudioDevice()
    : m_id(0)
    , m_isInput(false)
    , m_safetyOffset(0)
    , m_bufferSize(0)
    , m_requestedRate(0.0)
{
}

// Returns the server's status, but turns a device that exists without the wanted side into
// kErrNoEntity, so callers test one value for both cases.
int AudioDevice::Lookup(host::pulse::Device* device) const
{
    int status = host::pulse::Context::Shared()->FindDevice(m_id, device);
    if (status == host::pulse::kOk && !(m_isInput ? device->hasInput : device->hasOutput))
        status = host::pulse::kErrNoEntity;
    return status;
}

// Cycles times frames: with 512 frames, an output gets 512 * 4 = 2048 and an input 512 * 3 = 1536.
// Must run again after a change of buffer size or side.
void AudioDevice::UpdateSafetyOffset()
{
    m_safetyOffset = m_bufferSize * (m_isInput ? INPUT_SLACK_CYCLES : OUTPUT_QUEUED_CYCLES);
}

void AudioDevice::Init(unsigned int id, bool isInput)
{
    m_id = id;
    m_isInput = isInput;
    m_requestedRate = 0.0;
    m_name.clear();
    m_streamDevice.clear();
    m_layout.clear();
    m_format = AudioStreamFormat();
    if (id == 0)
        return;
    host::pulse::Device device;
    const int status = Lookup(&device);
    if (status != host::pulse::kOk) {
        LOG(ERROR) << "Can't get safety offset (device id: " << id << "): " << status;
        m_id = 0;
        return;
    }
    // A size set before Init is kept; only an unset one gets the default.
    if (m_bufferSize == 0)
        m_bufferSize = 512;
    UpdateSafetyOffset();
    UpdateFormat();
}

std::string AudioDevice::GetName() const
{
    if (m_id == 0)
        return std::string();
    host::pulse::Device device;
    const int status = Lookup(&device);
    if (status != host::pulse::kOk) {
        LOG(ERROR) << "Can't get an audio device name (device id: " << m_id << "): " << status;
        return m_name;
    }
    return device.name;
}

void AudioDevice::UpdateFormat()
{
    if (m_id == 0)
        return;
    std::shared_ptr<host::pulse::Context> context = host::pulse::Context::Shared();
    host::pulse::Device device;
    int status = Lookup(&device);
    unsigned int rate = 0;
    unsigned int channels = 0;
    if (status == host::pulse::kOk) {
        m_name = device.name;
        if (m_isInput) {
            m_streamDevice = device.sourceName;
            std::vector<host::pulse::SourceInfo> sources;
            status = context->ListSources(&sources);
            // A list that was read starts as "not found" and turns to kOk only when the device's
            // own index turns up, while a failed listing keeps its own error.
            status = status == host::pulse::kOk ? host::pulse::kErrNoEntity : status;
            for (auto const& s : sources) {
                if (s.index == device.sourceIndex) {
                    rate = s.sampleRate;
                    channels = s.channels;
                    status = host::pulse::kOk;
                }
            }
        } else {
            m_streamDevice = device.sinkName;
            m_layout = device.outputChannelMap;
            std::vector<host::pulse::SinkInfo> sinks;
            status = context->ListSinks(&sinks);
            status = status == host::pulse::kOk ? host::pulse::kErrNoEntity : status;
            for (auto const& s : sinks) {
                if (s.index == device.sinkIndex) {
                    rate = s.sampleRate;
                    channels = s.channels;
                    status = host::pulse::kOk;
                }
            }
        }
    }
    if (status != host::pulse::kOk) {
        LOG(ERROR) << "Can't get stream format (device id: " << m_id << "): " << status;
        return;
    }
    // A rate asked for through SetSampleRate wins over the server's: after SetSampleRate(44100) a
    // 48000 source still reads 44100 here. Init drops the request.
    m_format.sampleRate = m_requestedRate > 0.0 ? m_requestedRate : static_cast<double>(rate);
    m_format.channelsPerFrame = channels;
    m_format.bytesPerFrame = channels * 4;
}

void AudioDevice::SetNumFramesInBuffer(unsigned int frames)
{
    m_bufferSize = frames;
    UpdateSafetyOffset();
}

int AudioDevice::SetSampleRate(double rate)
{
    m_requestedRate = rate;
    m_format.sampleRate = rate;
    return host::pulse::kOk;
}

} // namespace Aurwick
} // namespace Tolbek
