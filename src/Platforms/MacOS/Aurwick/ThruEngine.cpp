/*
 * Carries float samples from a record stream to a playback stream through a ring buffer keyed by
 * sample time. Start sizes the buffers, opens both streams and waits until the two IO procedures
 * have moved their own states from 1 to 2; Stop requests state 3 and waits for each procedure to
 * answer with 0. InputIOProc stores under m_ringLock, and OutputIOProc fetches under the same
 * lock, m_thruOffset frames behind its own time. Channel counts, the scratch buffer and the
 * devices have no lock, so they must change only while no callback runs; SetDevices and
 * SetBufferSize therefore stop first and restart afterwards.
 */
#include "Platforms/MacOS/Aurwick/ThruEngine.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <boost/thread/locks.hpp>
#include <glog/logging.h>

#include "host/pulse/Context.h"
#include "host/pulse/Stream.h"

namespace Tolbek {
namespace Aurwick {

using host::pulse::ChannelPosition;

namespace {

// The procedures themselves make the moves from 1 to 2 and from 3 to 0. Control code sets 1 and 3,
// and forces 0 only after a failed start or a stop that timed out.
enum State { STATE_OFF = 0, STATE_STARTING = 1, STATE_RUNNING = 2, STATE_STOP_REQUESTED = 3 };

// The result works as two bits, one for each input channel, so 3 selects both. The index matters
// only for invalid positions, which alternate like the default map: index 4 gives 1, index 5 gives
// 2.
unsigned int SourceOfPosition(ChannelPosition position, unsigned int index)
{
    using namespace host::pulse;
    switch (position) {
    case kPositionInvalid:
        return index % 2 == 0 ? 1 : 2;
    case kPositionFrontLeft:
    case kPositionRearLeft:
    case kPositionFrontLeftOfCenter:
    case kPositionSideLeft:
    case kPositionTopFrontLeft:
    case kPositionTopRearLeft:
        return 1;
    case kPositionFrontRight:
    case kPositionRearRight:
    case kPositionFrontRightOfCenter:
    case kPositionSideRight:
    case kPositionTopFrontRight:
    case kPositionTopRearRight:
        return 2;
    case kPositionMono:
    case kPositionFrontCenter:
    case kPositionRearCenter:
    case kPositionLfe:
    case kPositionTopCenter:
    case kPositionTopFrontCenter:
    case kPositionTopRearCenter:
        return 3;
    default:
        return 0;   // auxiliary and unknown positions stay silent
    }
}

} // namespace

// LLONG_MIN as the last fetch end lets the first fetch begin at any sample time. The source array
// is missing from the initializer list, so ResetSources must fill it.
ThruEngine::ThruEngine()
    : m_running(false)
    , m_inputState(STATE_OFF)
    , m_outputState(STATE_OFF)
    , m_firstInputTime(0.0)
    , m_inToOutSampleOffset(0.0)
    , m_bufferSize(512)
    , m_thruLatency(0)
    , m_sampleRate(0.0)
    , m_thruOffset(0.0)
    , m_ringBuffer(new RingBuffer())
    , m_inputChannels(0)
    , m_outputChannels(0)
    , m_inputBufferFrames(0)
    , m_inputFrames(0)
    , m_outputFrames(0)
    , m_lastFetchEnd(LLONG_MIN)
{
    ResetSources();
}

// Stop returns early when the engine is not running, hence the separate release; after a real stop
// the stream pointers are already null.
ThruEngine::~ThruEngine()
{
    Stop();
    ReleaseStreams();
}

void ThruEngine::ResetSources()
{
    for (unsigned int i = 0; i < maxNumOfOutputChannels; ++i)
        m_channelSources[i] = i % 2 == 0 ? 1 : 2;
}

// Writes all 64 entries, zeros first, so channels beyond the layout stay silent. Front left, front
// right, front center, LFE gives 1, 2, 3, 3 and then zeros.
void ThruEngine::BuildChannelSources(std::vector<ChannelPosition> const& layout, std::string const& outputName,
                                     unsigned int sources[maxNumOfOutputChannels])
{
    for (unsigned int i = 0; i < maxNumOfOutputChannels; ++i)
        sources[i] = 0;
    const std::size_t n = layout.size();
    if (n > maxNumOfOutputChannels)
        LOG(WARNING) << "The output audio device '" << outputName << "' has " << n << " channels. Using only "
                     << maxNumOfOutputChannels;
    for (std::size_t i = 0; i < std::min<std::size_t>(n, maxNumOfOutputChannels); ++i)
        sources[i] = SourceOfPosition(layout[i], static_cast<unsigned int>(i));
}

void ThruEngine::SetDevices(unsigned int inputId, unsigned int outputId)
{
    // The streams must be gone before the devices are replaced, because the output procedure reads
    // m_inputDevice. The nested Stop in SetBufferSize then finds nothing running, so the one
    // restart is at the end, with the new channel map in place.
    const bool wasRunning = Stop();
    m_inputDevice.Init(inputId, true);
    m_outputDevice.Init(outputId, false);
    SetBufferSize(m_bufferSize);
    m_ringBuffer->Clear();
    // The alternating map is the fallback: it stays in force when the output reports no layout.
    ResetSources();
    if (m_outputDevice.IsValid()) {
        std::vector<ChannelPosition> const& layout = m_outputDevice.GetChannelLayout();
        if (layout.empty())
            LOG(ERROR) << "Can't get channel layout of the output device (" << m_outputDevice.GetName()
                       << "): " << host::pulse::kErrNoEntity;
        else
            BuildChannelSources(layout, m_outputDevice.GetName(), m_channelSources);
    }
    if (wasRunning)
        Start();
}

// Start reads its sizes from the devices, so a new size takes hold only through a restart.
void ThruEngine::SetBufferSize(unsigned int frames)
{
    const bool wasRunning = Stop();
    m_bufferSize = frames;
    m_inputDevice.SetNumFramesInBuffer(frames);
    m_outputDevice.SetNumFramesInBuffer(frames);
    if (wasRunning)
        Start();
}

// Returns 0 when the rates already agree, otherwise the status of the change. With 44100 in and
// 48000 out, true sets the output to 44100 and false sets the input to 48000.
int ThruEngine::MatchSampleRate(bool useInputRate)
{
    m_inputDevice.UpdateFormat();
    m_outputDevice.UpdateFormat();
    const double in = m_inputDevice.GetFormat().sampleRate;
    const double out = m_outputDevice.GetFormat().sampleRate;
    if (in == out)
        return 0;
    return useInputRate ? m_outputDevice.SetSampleRate(in) : m_inputDevice.SetSampleRate(out);
}

void ThruEngine::Allocate(unsigned int inputChannels, unsigned int outputChannels, double sampleRate,
                          unsigned int bufferFrames)
{
    m_inputChannels = inputChannels;
    m_outputChannels = outputChannels;
    m_sampleRate = sampleRate;
    m_inputBufferFrames = bufferFrames;
    // A frame is one 4-byte float per input channel and the ring spans two seconds: stereo at
    // 48000 makes 96000 frames of 8 bytes.
    m_ringBuffer->Reserve(inputChannels * 4, static_cast<unsigned int>(2 * sampleRate));
    // Scratch space for one output cycle. OutputIOProc limits each fetch to bufferFrames, which
    // keeps it inside this buffer.
    m_inputBuffer.assign(static_cast<std::size_t>(inputChannels) * bufferFrames, 0.0f);
    // Both streams count from zero again, so every mark derived from the earlier sample times has
    // to go back with them.
    m_inputFrames = 0;
    m_outputFrames = 0;
    m_firstInputTime = 0.0;
    m_inToOutSampleOffset = 0.0;
    m_lastFetchEnd = LLONG_MIN;
    boost::lock_guard<boost::mutex> lock(m_ringLock);
    m_thruOffset = 0.0;
}

void ThruEngine::ReleaseStreams()
{
    m_inputStream.reset();
    m_outputStream.reset();
}

void ThruEngine::SetState(std::atomic<int>& state, int value)
{
    {
        // Storing under the mutex keeps a waiter from missing the change between its test and its
        // sleep. The notify follows the unlock, so the woken thread does not run straight into a
        // held mutex.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        state.store(value);
    }
    m_stateChanged.notify_all();
}

bool ThruEngine::WaitForStates(int value, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    // The test runs before the first sleep and after each wake, so states that already match
    // return at once and a change of only one of them keeps waiting. A callback thread must not
    // wait here, since the callbacks are what change the states.
    return m_stateChanged.wait_for(lock, timeout,
                                   [&] { return m_inputState.load() == value && m_outputState.load() == value; });
}

// Null streams are skipped, so this works from any point of a partly finished start, and an error
// on the input does not keep the output from being stopped.
void ThruEngine::StopStartedStreams()
{
    if (m_inputStream) {
        const int s = m_inputStream->Stop();
        if (s != 0)
            LOG(ERROR) << "Error while stopping input procedure: " << s;
    }
    if (m_outputStream) {
        const int s = m_outputStream->Stop();
        if (s != 0)
            LOG(ERROR) << "Error while stopping output procedure: " << s;
    }
}

bool ThruEngine::Start()
{
    if (m_running)
        return true;
    if (!m_inputDevice.IsValid() || !m_outputDevice.IsValid()) {
        LOG(ERROR) << "Can't start the thru engine: " << (m_inputDevice.IsValid() ? "output" : "input")
                   << " device is not available";
        return false;
    }
    m_inputDevice.UpdateFormat();
    m_outputDevice.UpdateFormat();
    // Frames pass through the ring one for one, without resampling, so the input is asked to
    // follow the output's rate.
    if (m_inputDevice.GetFormat().sampleRate != m_outputDevice.GetFormat().sampleRate)
        m_inputDevice.SetSampleRate(m_outputDevice.GetFormat().sampleRate);
    const unsigned int inputChannels = std::min(m_inputDevice.GetFormat().channelsPerFrame, 32u);
    const unsigned int outputChannels = std::min(m_outputDevice.GetFormat().channelsPerFrame, 32u);
    // Zero channels would give zero bytes per frame, by which both stream callbacks divide.
    if (inputChannels == 0 || outputChannels == 0 || m_inputDevice.GetFormat().sampleRate <= 0.0) {
        LOG(ERROR) << "Can't start the thru engine";
        return false;
    }
    Allocate(inputChannels, outputChannels, m_inputDevice.GetFormat().sampleRate, m_inputDevice.GetBufferSize());

    m_running = true;
    // Both states must be 1 before a stream can call back: the first call has to find 1 to record
    // its time and move on, while with 0 it would do nothing.
    SetState(m_inputState, STATE_STARTING);
    SetState(m_outputState, STATE_STARTING);
    // Every failure below leaves nothing running.
    auto fail = [this](char const* what, int status) {
        LOG(ERROR) << what << ": " << status;
        // Cleared before ComputeThruOffset runs, which then resets latency and offset to 0.
        m_running = false;
        StopStartedStreams();
        ReleaseStreams();
        SetState(m_inputState, STATE_OFF);
        SetState(m_outputState, STATE_OFF);
        ComputeThruOffset();
        return false;
    };

    const uint32_t rate = static_cast<uint32_t>(m_sampleRate);
    host::pulse::StreamFormat inFormat{host::pulse::SampleType::Float32, rate, static_cast<uint8_t>(inputChannels), {}};
    host::pulse::StreamFormat outFormat{host::pulse::SampleType::Float32, rate, static_cast<uint8_t>(outputChannels), {}};
    // The map is passed on only with exactly one entry per channel. With an unknown layout, or a
    // channel count cut to 32, it stays empty.
    if (m_outputDevice.GetChannelLayout().size() == outputChannels)
        outFormat.channelMap = m_outputDevice.GetChannelLayout();

    int status = 0;
    const unsigned int inBytesPerFrame = inputChannels * 4;
    // Each stream on a connection of its own: the output's requests would hold back the input's
    // sound, and either would hold back a recording on the shared connection.
    m_inputStream = host::pulse::RecordStream::Open(
        host::pulse::Context::ForStream("vistrel play-through input"), m_inputDevice.GetStreamDeviceName(), inFormat, 0,
        [this, inBytesPerFrame](uint8_t const* data, std::size_t bytes) {
            // Sample time is the number of frames delivered before this call: deliveries of 512
            // frames carry the times 0, 512 and 1024.
            const unsigned int frames = static_cast<unsigned int>(bytes / inBytesPerFrame);
            InputIOProc(this, reinterpret_cast<float const*>(data), frames, static_cast<double>(m_inputFrames));
            m_inputFrames += frames;
        },
        &status, m_inputDevice.GetBufferSize() * inBytesPerFrame);
    if (!m_inputStream)
        return fail("Can't add input procedure", status);
    const unsigned int outBytesPerFrame = outputChannels * 4;
    m_outputStream = host::pulse::PlaybackStream::Open(
        host::pulse::Context::ForStream("vistrel play-through output"), m_outputDevice.GetStreamDeviceName(), outFormat,
        m_outputDevice.GetSafetyOffset() * outBytesPerFrame, m_outputDevice.GetBufferSize() * outBytesPerFrame,
        [this, outBytesPerFrame](uint8_t* data, std::size_t bytes) {
            unsigned int frames = static_cast<unsigned int>(bytes / outBytesPerFrame);
            float* out = reinterpret_cast<float*>(data);
            // One IO cycle of at most the input buffer's size at a time.
            while (frames > 0) {
                // With a cycle of 512, a request for 1200 frames goes out as 512, 512 and 176. The
                // lower limit of 1 keeps the loop moving when the buffer size is 0.
                const unsigned int piece = std::min(frames, std::max(m_inputBufferFrames, 1u));
                OutputIOProc(this, out, piece, static_cast<double>(m_outputFrames));
                m_outputFrames += piece;
                out += static_cast<std::size_t>(piece) * m_outputChannels;
                frames -= piece;
            }
        },
        &status);
    if (!m_outputStream)
        return fail("Can't add output procedure", status);
    // The input goes first because the output procedure stays silent in state 1 until the input
    // has reached 2.
    status = m_inputStream->Start();
    if (status != 0)
        return fail("Can't start input procedure", status);
    status = m_outputStream->Start();
    if (status != 0)
        return fail("Can't start output procedure", status);

    // A stream can start without an error and still never call back, so success requires that both
    // procedures ran. The logged number packs the two states: 21 means the input was running and
    // the output still starting.
    if (!WaitForStates(STATE_RUNNING, std::chrono::milliseconds(2000)))
        return fail("Can't start the thru engine: the procedures did not run, state",
                    m_inputState.load() * 10 + m_outputState.load());
    // The distance between the two sample clocks is known only once the output procedure has
    // reached state 2.
    ComputeThruOffset();
    return true;
}

// The result tells callers whether the engine was running, and so whether to start it again.
bool ThruEngine::Stop()
{
    if (!m_running)
        return false;
    m_running = false;
    SetState(m_inputState, STATE_STOP_REQUESTED);
    SetState(m_outputState, STATE_STOP_REQUESTED);
    // Only callbacks can answer the request. When they no longer come, the wait ends after a
    // second and the streams are stopped directly.
    if (!WaitForStates(STATE_OFF, std::chrono::milliseconds(1000))) {
        LOG(ERROR) << "Can't properly stop the thru engine. Force stopping";
        StopStartedStreams();
        SetState(m_inputState, STATE_OFF);
        SetState(m_outputState, STATE_OFF);
    }
    // Closing the streams removes both procedures: once they are gone no callback runs.
    ReleaseStreams();
    // Freed after the streams, since a running output callback would still write to it.
    m_inputBuffer.clear();
    m_inputBuffer.shrink_to_fit();
    ComputeThruOffset();
    return true;
}

void ThruEngine::ComputeThruOffset()
{
    boost::lock_guard<boost::mutex> lock(m_ringLock);
    if (m_running) {
        // With buffers of 512 on both sides and safety offsets of 0 and 100 the latency is 1124.
        // If the output clock was 512 ahead, the offset is 1636 and output time 2048 plays input
        // frame 412.
        m_thruLatency = static_cast<int>(m_inputDevice.GetBufferSize() + m_inputDevice.GetSafetyOffset() +
                                         m_outputDevice.GetSafetyOffset() + m_outputDevice.GetBufferSize());
        m_thruOffset = m_thruLatency + m_inToOutSampleOffset;
    } else {
        m_thruLatency = 0;
        m_thruOffset = 0.0;
    }
}

void ThruEngine::InputIOProc(ThruEngine* engine, float const* input, unsigned int frames, double sampleTime)
{
    int state = engine->m_inputState.load();
    if (state == STATE_STARTING) {
        // Recorded before the state changes, because the output procedure reads this time as soon
        // as it sees 2. The same delivery is then stored as well.
        engine->m_firstInputTime = sampleTime;
        engine->SetState(engine->m_inputState, STATE_RUNNING);
        state = STATE_RUNNING;
    } else if (state == STATE_STOP_REQUESTED) {
        engine->SetState(engine->m_inputState, STATE_OFF);
        return;
    }
    if (state != STATE_RUNNING || !input)
        return;
    boost::lock_guard<boost::mutex> lock(engine->m_ringLock);
    // Exactly what was delivered.
    engine->m_ringBuffer->Store(reinterpret_cast<unsigned char const*>(input), frames,
                                static_cast<long long>(sampleTime));
}

void ThruEngine::OutputIOProc(ThruEngine* engine, float* output, unsigned int frames, double sampleTime)
{
    const unsigned int outChannels = engine->m_outputChannels;
    // Silence comes first, so every early return leaves defined output and the mix below can add
    // to it.
    std::memset(output, 0, static_cast<std::size_t>(frames) * outChannels * sizeof(float));

    const int state = engine->m_outputState.load();
    if (state == STATE_STOP_REQUESTED) {
        engine->SetState(engine->m_outputState, STATE_OFF);
        return;
    }
    if (state == STATE_STARTING) {
        if (engine->m_inputState.load() == STATE_RUNNING) {
            // Input first seen at 0 and output now at 1024 give 1024. This cycle itself stays
            // silent.
            engine->m_inToOutSampleOffset = sampleTime - engine->m_firstInputTime;
            engine->SetState(engine->m_outputState, STATE_RUNNING);
        }
        return;
    }
    if (state != STATE_RUNNING)
        return;

    const unsigned int inChannels = engine->m_inputChannels;
    const unsigned int n = std::min(frames, engine->m_inputBufferFrames);
    if (n == 0 || inChannels == 0)
        return;
    float* in = engine->m_inputBuffer.data();
    bool fetched = false;
    {
        boost::lock_guard<boost::mutex> lock(engine->m_ringLock);
        RingBuffer& ring = *engine->m_ringBuffer;
        long long t = static_cast<long long>(sampleTime - engine->m_thruOffset);
        // The kept range is half open: with [1000, 3000) and n = 512 the last start that fits is
        // 2488.
        auto holds = [&ring, n](long long from) {
            return !ring.IsEmpty() && from >= ring.GetStartFrame() && from + n <= ring.GetEndFrame();
        };
        if (!holds(t) && !ring.IsEmpty()) {
            // The two clocks drifted apart (or the output ran ahead at its start): read again
            // behind the newest input by the input's own slack, but never before what was
            // already played, so that nothing is played twice.
            const long long lag = static_cast<long long>(engine->m_inputDevice.GetBufferSize()) +
                                  engine->m_inputDevice.GetSafetyOffset();
            // With the newest input ending at 10000, n = 512 and a lag of 512, the target is 8976;
            // had playback already reached 9200, it would be 9200. If the target is not held
            // either, the offset stays and the next cycle tries again.
            const long long target =
                std::max({ring.GetEndFrame() - static_cast<long long>(n) - lag, engine->m_lastFetchEnd,
                          ring.GetStartFrame()});
            if (holds(target)) {
                // Moving the offset, not just t, lets the following cycles carry on from the new
                // place without another jump.
                engine->m_thruOffset = sampleTime - static_cast<double>(target);
                t = target;
            }
        }
        if (holds(t) && t >= engine->m_lastFetchEnd) {
            ring.Fetch(reinterpret_cast<unsigned char*>(in), n, t);
            engine->m_lastFetchEnd = t + n;
            fetched = true;
        }
    }
    if (!fetched)
        return;   // nothing to play: this cycle stays silent

    // The samples now sit in the scratch buffer, which the input procedure never touches, so
    // mixing needs no lock. Channels past 64 have no map entry and stay silent.
    const unsigned int channels = std::min(outChannels, maxNumOfOutputChannels);
    const unsigned int second = inChannels > 1 ? 1 : 0;   // a mono input feeds both sides
    for (unsigned int k = 0; k < channels; ++k) {
        const unsigned int source = engine->m_channelSources[k];
        if (source == 0)
            continue;
        for (unsigned int i = 0; i < n; ++i) {
            float const* frame = in + static_cast<std::size_t>(i) * inChannels;
            float v = 0.0f;
            // Taken once for any non-zero source, so source 3 does not double a mono input.
            if (inChannels == 1)
                v = frame[0];
            else {
                // Source 3 adds both channels: a frame of 0.2 and 0.3 gives 0.5.
                if (source == 1 || source == 3)
                    v += frame[0];
                if (source == 2 || source == 3)
                    v += frame[second];
            }
            output[static_cast<std::size_t>(i) * outChannels + k] += v;
        }
    }
}

// m_running stays false, so ComputeThruOffset would leave the offset at 0. InputIOProc has to be
// called before OutputIOProc can leave state 1, and that first output call is silent. An empty
// layout keeps the alternating map.
void ThruEngine::PrepareForTesting(unsigned int inputChannels, unsigned int outputChannels, double sampleRate,
                                   unsigned int bufferFrames, std::vector<ChannelPosition> const& layout)
{
    Stop();
    m_inputDevice.SetNumFramesInBuffer(bufferFrames);
    m_outputDevice.SetNumFramesInBuffer(bufferFrames);
    ResetSources();
    if (!layout.empty())
        BuildChannelSources(layout, "test", m_channelSources);
    Allocate(inputChannels, outputChannels, sampleRate, bufferFrames);
    SetState(m_inputState, STATE_STARTING);
    SetState(m_outputState, STATE_STARTING);
}

// Stop would return at once here because m_running is false, so the states are set directly; the
// next call of each procedure answers with 0.
void ThruEngine::RequestStopForTesting()
{
    SetState(m_inputState, STATE_STOP_REQUESTED);
    SetState(m_outputState, STATE_STOP_REQUESTED);
}

} // namespace Aurwick
} // namespace Tolbek
