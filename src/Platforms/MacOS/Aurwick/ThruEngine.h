#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include "Platforms/MacOS/Aurwick/AudioDevice.h"
#include "Platforms/MacOS/Aurwick/RingBuffer.h"
#include "host/pulse/Types.h"

namespace host::pulse {
class RecordStream;
class PlaybackStream;
} // namespace host::pulse

namespace Tolbek {
namespace Aurwick {

// Plays what reaches the input device (the loop-back device's monitor) on the output device: the
// input stream stores each delivery in a ring buffer by sample time, the output stream fetches the
// matching frames a fixed latency later and mixes them into the channels chosen by the output's
// speaker layout. Both streams are pinned to their devices.
class ThruEngine
{
public:
    static constexpr unsigned int maxNumOfInputChannels = 2;
    static constexpr unsigned int maxNumOfOutputChannels = 64;

    ThruEngine();
    ~ThruEngine();
    ThruEngine(ThruEngine const&) = delete;
    ThruEngine& operator=(ThruEngine const&) = delete;

    void SetDevices(unsigned int inputId, unsigned int outputId);
    void SetBufferSize(unsigned int frames);
    // True once both streams run; on a failure nothing is left running and the reason is logged.
    bool Start();
    bool Stop();
    void ResetSources();
    int MatchSampleRate(bool useInputRate);
    void ComputeThruOffset();

    bool IsRunning() const { return m_running.load(); }
    // Both are written by the output procedure too: read under the ring's lock.
    int GetThruLatency() const
    {
        boost::lock_guard<boost::mutex> lock(m_ringLock);
        return m_thruLatency;
    }
    double GetThruOffset() const
    {
        boost::lock_guard<boost::mutex> lock(m_ringLock);
        return m_thruOffset;
    }
    double GetSampleRate() const { return m_sampleRate; }
    unsigned int GetChannelSource(unsigned int channel) const { return m_channelSources[channel]; }
    AudioDevice const& GetInputDevice() const { return m_inputDevice; }
    AudioDevice const& GetOutputDevice() const { return m_outputDevice; }
    RingBuffer& GetRingBuffer() { return *m_ringBuffer; }

    // The channel map for an output's speaker layout: one source per output channel (0 silent,
    // 1 the input's first channel, 2 its second, 3 both).
    static void BuildChannelSources(std::vector<host::pulse::ChannelPosition> const& layout,
                                    std::string const& outputName, unsigned int sources[maxNumOfOutputChannels]);

    // The two IO procedures, called for every delivery of the input stream and every request of
    // the output stream (and directly by tests after PrepareForTesting). frames of interleaved
    // float samples at the given sample time.
    static void InputIOProc(ThruEngine* engine, float const* input, unsigned int frames, double sampleTime);
    static void OutputIOProc(ThruEngine* engine, float* output, unsigned int frames, double sampleTime);

    // Sets the engine up as Start does, without streams: input and output channel counts, rate
    // and IO cycle; the states are then 1, as after a start.
    void PrepareForTesting(unsigned int inputChannels, unsigned int outputChannels, double sampleRate,
                           unsigned int bufferFrames, std::vector<host::pulse::ChannelPosition> const& layout);
    int GetInputState() const { return m_inputState.load(); }
    int GetOutputState() const { return m_outputState.load(); }
    void RequestStopForTesting();

private:
    void Allocate(unsigned int inputChannels, unsigned int outputChannels, double sampleRate, unsigned int bufferFrames);
    void ReleaseStreams();
    // Sets a procedure's state and wakes WaitForStates.
    void SetState(std::atomic<int>& state, int value);
    // Waits until both states are `value`, at most `timeout`; true when they are.
    bool WaitForStates(int value, std::chrono::milliseconds timeout);
    void StopStartedStreams();

    AudioDevice m_inputDevice;
    AudioDevice m_outputDevice;
    std::atomic<bool> m_running;
    std::atomic<int> m_inputState;
    std::atomic<int> m_outputState;
    std::mutex m_stateMutex;   // with m_stateChanged: the procedures' state changes
    std::condition_variable m_stateChanged;
    double m_firstInputTime;
    double m_inToOutSampleOffset;
    unsigned int m_bufferSize;
    int m_thruLatency;
    double m_sampleRate;
    double m_thruOffset;
    unsigned int m_channelSources[maxNumOfOutputChannels];
    std::vector<float> m_inputBuffer;
    std::unique_ptr<RingBuffer> m_ringBuffer;
    mutable boost::mutex m_ringLock;

    // The IO formats of the running streams.
    unsigned int m_inputChannels;
    unsigned int m_outputChannels;
    unsigned int m_inputBufferFrames;
    long long m_inputFrames;    // sample time of the input stream (frames delivered since the start)
    long long m_outputFrames;   // sample time of the output stream (frames written since the start)
    long long m_lastFetchEnd;   // input sample time after the last frame played (ring lock)
    std::unique_ptr<host::pulse::RecordStream> m_inputStream;
    std::unique_ptr<host::pulse::PlaybackStream> m_outputStream;
};

} // namespace Aurwick
} // namespace Tolbek
