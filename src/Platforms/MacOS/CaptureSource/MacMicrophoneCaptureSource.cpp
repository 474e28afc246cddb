#include "Platforms/MacOS/CaptureSource/MacMicrophoneCaptureSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <boost/current_function.hpp>
#include <boost/thread/locks.hpp>
#include <boost/throw_exception.hpp>
#include <glog/logging.h>

#include "host/pulse/Context.h"
#include "Core/Base/AudioQuality.h"
#include "Core/Interfaces/Property.h"
#include "Core/Base/VistrelException.h"
#include "host/pulse/Stream.h"
#include "sdk/conf/FormatCodec.h"
#include "sdk/core/Statistics.h"
#include "sdk/proc/DataFF.h"

namespace Tolbek {
namespace Vistrel {

namespace {

// The one place where a packet is made from a buffer: a copy of its bytes in the given format.
boost::intrusive_ptr<Tolbek::Proc::IDataAudio> MakeAudioPacket(int sampleFormat, int channelLayout, int sampleRate,
                                                               void const* data, unsigned int byteSize)
{
    return Tolbek::Proc::DataAudioFF::CreateByBuffer(
        sampleFormat, static_cast<Tolbek::Conf::ChannelLayout>(channelLayout), sampleRate, data, byteSize);
}

// The caller passes its own function, file and line, since the place of this helper would be the
// same for every failure. The device name is attached only when one is known.
[[noreturn]] void ThrowMicrophoneFailure(char const* description, CaptureFailureKind kind, std::string const& device,
                                         char const* function, char const* file, int line)
{
    VistrelException e;
    e << ErrDescription(description) << CapDeviceTypeId(MICROPHONE) << CapFailureKind(kind);
    if (!device.empty())
        e << CapDeviceName(device);
    boost::throw_exception(e, boost::source_location(file, line, function));
}

} // namespace

// ---------------------------------------------------------------- RecorderData

RecorderData::RecorderData()
    : Tolbek::ThreadSafeQueue<boost::intrusive_ptr<Tolbek::Proc::IDataAudio>>(0)
    , recording(false)
    , paused(false)
    , sampleFormat(1)
    , channels(0)
    , sampleRate(0)
    , owner(nullptr)
    , nextTimeStamp(0)
    , baseTimeStamp(0)
    , framesSinceBase(0)
    , deviceFrames(0)
    , heldFirst(0)
    , framesCut(0)
    , silenceFrames(0)
    , firstBuffer(true)
    , opening(true)
    , openingBuffers(0)
    , openingApart(0)
    , openingShift(0)
    , correction(0)
    , clockReference(0)
    , stopStamp(-1)
    , deviceLost(false)
{
}

void RecorderData::SetRecordingState(bool state)
{
    boost::lock_guard<boost::mutex> lock(dataLock);
    recording = state;
    paused = false;
}

void RecorderData::Pause(SteadyTime const& at)
{
    boost::lock_guard<boost::mutex> lock(dataLock);
    if (!recording || paused)
        return;
    paused = true;
    pauseStart = at;
    std::vector<boost::intrusive_ptr<Tolbek::Proc::IDataAudio>> release;
    EndOpeningLocked(&release);
    for (auto const& packet : release)
        Push(packet);
    // Before the first buffer nothing is counted yet: the buffers that come while paused are left
    // out, and the first one after the resume is placed by its capture time, paused time left out.
    if (firstBuffer || !startTime || sampleRate <= 0)
        return;
    // The frame the pause's moment falls on: where the stamps' time line reaches that moment.
    const long long moment = (at - startTime).Microseconds() - pausedTotal.Microseconds();
    long long begin = static_cast<long long>(std::llround(static_cast<double>(moment - baseTimeStamp - correction) *
                                                          sampleRate / 1000000.0)) +
                      framesCut;
    // Frames delivered already are kept (the monitor of an output hands on sound before it plays);
    // the cut then starts with the next one and still takes out the pause's length.
    begin = std::max(begin, deviceFrames);
    if (!cuts.empty())
        begin = std::max(begin, cuts.back().end);
    cuts.push_back(Cut{begin, -1});
}

void RecorderData::Resume(SteadyTime const& at)
{
    boost::lock_guard<boost::mutex> lock(dataLock);
    if (!paused)
        return;
    paused = false;
    const SteadyTime::Duration span = at - pauseStart;
    pausedTotal += span;
    pauseStart = SteadyTime();
    if (cuts.empty() || cuts.back().end >= 0)
        return;
    Cut& cut = cuts.back();
    cut.end = cut.begin + std::max(0LL, static_cast<long long>(std::llround(static_cast<double>(span.Nanoseconds()) *
                                                                            sampleRate / 1e9)));
    framesCut += cut.end - cut.begin;
    // The frames of the pause let go already: those before what is held.
    const long long gone = held.empty() ? deviceFrames : heldFirst;
    if (cut.end < gone) {
        // More went than the pause lasted: silence in their place keeps what follows in step.
        silenceFrames += gone - cut.end;
        cut.end = gone;
    }
}

void RecorderData::ResetPackets()
{
    ResetQueue();
}

void RecorderData::PushPacket(boost::intrusive_ptr<Tolbek::Proc::IDataAudio> packet)
{
    Push(packet);
}

void RecorderData::EndOpening()
{
    std::vector<boost::intrusive_ptr<Tolbek::Proc::IDataAudio>> release;
    {
        boost::lock_guard<boost::mutex> lock(dataLock);
        EndOpeningLocked(&release);
    }
    for (auto const& packet : release)
        Push(packet);
}

void RecorderData::EndOpeningLocked(std::vector<boost::intrusive_ptr<Tolbek::Proc::IDataAudio>>* release)
{
    if (!opening)
        return;
    opening = false;
    if (!firstBuffer && openingApart < 0) {
        // The first buffer came late by that much against the earliest: every stamp moves earlier
        // (not below the origin), and the clock comparison is held to the earliest.
        const long long newBase = std::max(0LL, baseTimeStamp + openingApart);
        openingShift = newBase - baseTimeStamp;
        baseTimeStamp = newBase;
        nextTimeStamp += openingShift;
        clockReference += openingApart - openingShift;
        for (long long& apart : clockApart)
            apart -= openingApart;
        for (auto const& packet : openingPackets)
            packet->SetTimeStamp(packet->GetTimeStamp() + openingShift);
    }
    release->insert(release->end(), openingPackets.begin(), openingPackets.end());
    openingPackets.clear();
}

namespace {

// How many buffers (of a tenth of a second) the clock comparison looks back over, and how far the
// stamps may be off before they are moved, by at most one step per buffer. Half a minute: a device
// that delivers late for a while (a busy sound server) is no clock running apart, and 100 parts per
// million make 3 ms in that time. The comparison starts once CLOCK_START buffers have come, over
// those it has, so a first buffer that came late (its lateness is in every stamp counted from it)
// is made good within seconds, not only once the window is full.
constexpr std::size_t CLOCK_WINDOW = 300;
constexpr std::size_t CLOCK_START = 30;
constexpr long long CLOCK_TOLERANCE = 1000;   // microseconds
constexpr long long CLOCK_STEP = 200;         // microseconds per buffer: 0.2 %
// The buffers stamped together after a start (a second).
constexpr long long OPENING_BUFFERS = 10;
// How much of what comes in a pause is held back for its resume: far more than any device hands on
// ahead of playing it.
constexpr int HOLD_SECONDS = 2;

// The capture time of a buffer's first frame counted from the origin, paused time left out. For
// the monitor of an output (latency below 0) it is the time the sound is played.
long long CaptureTime(RecorderData const& recorder, SteadyTime const& arrival, long long frames, long long latencyMicros)
{
    // A buffer of 4800 frames at 48000 that arrives 1000000 microseconds after the origin, with a
    // latency of 20000 and no pause, was taken at 1000000 - 100000 - 20000 = 880000. The sample
    // rate must be above zero and the caller must hold dataLock.
    return (arrival - recorder.startTime).Microseconds() - recorder.pausedTotal.Microseconds() -
           frames * 1000000LL / recorder.sampleRate - latencyMicros;
}

} // namespace

void InputBufferHandler(void* userData, void const* data, unsigned int byteSize, long long latencyMicros,
                        SteadyTime arrival)
{
    RecorderData* recorder = static_cast<RecorderData*>(userData);
    if (!recorder || !data || byteSize == 0)
        return;

    int sampleFormat = 0;
    int sampleRate = 0;
    long long channels = 0;
    long long stamp = 0;
    // The packet's bytes: the buffer itself, or what a pause left of it, joined.
    std::uint8_t const* bytes = static_cast<std::uint8_t const*>(data);
    std::size_t packetBytes = 0;
    std::vector<std::uint8_t> work;     // what was held back in a pause and the buffer
    std::vector<std::uint8_t> joined;
    bool stampedInOpening = false;
    {
        // One section: the recording test, the start-time test and set, and the stamp.
        boost::lock_guard<boost::mutex> lock(recorder->dataLock);
        if (!recorder->recording)
            return;
        sampleFormat = recorder->sampleFormat;
        sampleRate = recorder->sampleRate;
        channels = recorder->channels;
        if (sampleRate <= 0 || channels <= 0)
            return;
        const long long bytesPerFrame = channels * 2;
        const long long frames = static_cast<long long>(byteSize) / bytesPerFrame;
        if (frames == 0)
            return;
        if (!arrival)
            arrival = SteadyTime::Now();
        if (recorder->firstBuffer) {
            // Paused before anything came: left out, and the first buffer after the resume is
            // placed by its capture time.
            if (recorder->paused)
                return;
            recorder->firstBuffer = false;
            if (recorder->startTime) {
                // The buffer's first frame was taken one buffer (and the device's latency) before
                // it arrived; count that moment from the common origin.
                recorder->baseTimeStamp = std::max(0LL, CaptureTime(*recorder, arrival, frames, latencyMicros));
            } else {
                recorder->startTime = arrival;
                recorder->pausedTotal = SteadyTime::Duration();
                recorder->baseTimeStamp = recorder->nextTimeStamp;
            }
            recorder->framesSinceBase = 0;
            recorder->deviceFrames = 0;
            recorder->cuts.clear();
            recorder->held.clear();
            recorder->framesCut = 0;
            recorder->silenceFrames = 0;
            recorder->nextTimeStamp = recorder->baseTimeStamp;
            recorder->clockApart.clear();
            recorder->correction = 0;
            // The first stamp is the reference the device's clock is held to.
            recorder->clockReference = CaptureTime(*recorder, arrival, frames, latencyMicros) - recorder->baseTimeStamp;
        }

        // The frames to decide on: those held back in a pause, then the buffer's.
        long long first = recorder->deviceFrames;
        const long long end = first + frames;
        recorder->deviceFrames = end;
        const bool hadHeld = !recorder->held.empty();
        if (hadHeld) {
            work.swap(recorder->held);
            work.insert(work.end(), bytes, bytes + frames * bytesPerFrame);
            bytes = work.data();
            first = recorder->heldFirst;
        }
        // Their parts (frame ranges from `first`) that no pause cuts.
        std::vector<std::pair<long long, long long>> kept;
        std::deque<RecorderData::Cut>& cuts = recorder->cuts;
        for (long long at = first; at < end;) {
            if (cuts.empty() || at < cuts.front().begin) {
                const long long until = cuts.empty() ? end : std::min(end, cuts.front().begin);
                kept.emplace_back(at - first, until - first);
                at = until;
            } else if (cuts.front().end < 0) {
                // Paused: the rest waits for the resume, the last seconds of it.
                const long long hold = std::min(end - at, static_cast<long long>(HOLD_SECONDS) * sampleRate);
                recorder->heldFirst = end - hold;
                recorder->held.assign(bytes + (recorder->heldFirst - first) * bytesPerFrame,
                                      bytes + (end - first) * bytesPerFrame);
                break;
            } else if (at < cuts.front().end) {
                at = std::min(end, cuts.front().end);
            } else {
                cuts.pop_front();
            }
        }
        while (!cuts.empty() && cuts.front().end >= 0 && cuts.front().end <= end)
            cuts.pop_front();
        long long keptFrames = 0;
        for (auto const& part : kept)
            keptFrames += part.second - part.first;
        const bool whole = !hadHeld && keptFrames == frames && recorder->silenceFrames == 0;

        const long long counted = recorder->baseTimeStamp + recorder->framesSinceBase * 1000000LL / sampleRate;
        if (whole) {
            recorder->clockApart.push_back(CaptureTime(*recorder, arrival, frames, latencyMicros) - counted -
                                           recorder->clockReference);
            if (recorder->opening)
                recorder->openingApart = std::min(recorder->openingApart, recorder->clockApart.back());
            if (recorder->clockApart.size() > CLOCK_WINDOW)
                recorder->clockApart.pop_front();
            if (recorder->clockApart.size() >= CLOCK_START) {
                const long long apart = *std::min_element(recorder->clockApart.begin(), recorder->clockApart.end());
                const long long off = apart - recorder->correction;
                if (off > CLOCK_TOLERANCE)
                    recorder->correction += std::min(CLOCK_STEP, off - CLOCK_TOLERANCE / 2);
                else if (off < -CLOCK_TOLERANCE)
                    recorder->correction -= std::min(CLOCK_STEP, -off - CLOCK_TOLERANCE / 2);
            }
        }
        if (keptFrames == 0)
            return;
        // Silence owed by a pause goes in before the next sound kept.
        const long long silence = recorder->silenceFrames;
        long long total = silence + keptFrames;
        stamp = std::max(0LL, counted + recorder->correction);
        if (recorder->stopStamp >= 0) {
            // Handed on after the stop: only what was taken before the stop's moment is kept.
            if (stamp >= recorder->stopStamp)
                return;
            const long long keep = (recorder->stopStamp - stamp) * sampleRate / 1000000LL;
            total = std::min(total, keep);
            if (total <= 0)
                return;
        }
        const long long silenceKept = std::min(silence, total);
        recorder->silenceFrames -= silenceKept;
        if (silenceKept == 0 && kept.size() == 1) {
            bytes += kept.front().first * bytesPerFrame;
            packetBytes = static_cast<std::size_t>(total * bytesPerFrame);
        } else {
            joined.assign(static_cast<std::size_t>(silenceKept * bytesPerFrame), 0);
            long long left = total - silenceKept;
            for (auto const& part : kept) {
                const long long n = std::min(left, part.second - part.first);
                if (n <= 0)
                    break;
                joined.insert(joined.end(), bytes + part.first * bytesPerFrame,
                              bytes + (part.first + n) * bytesPerFrame);
                left -= n;
            }
            bytes = joined.data();
            packetBytes = joined.size();
        }
        stampedInOpening = recorder->opening;
        // Only the frames kept count: after the stop's cut-off, the part before it.
        recorder->framesSinceBase += total;
        recorder->nextTimeStamp = std::max(stamp, recorder->baseTimeStamp +
                                                      recorder->framesSinceBase * 1000000LL / sampleRate +
                                                      recorder->correction);
    }

    try {
        const int layout = channels == 2 ? static_cast<int>(Tolbek::Conf::CHANNEL_LAYOUT_STEREO)
                                         : static_cast<int>(Tolbek::Conf::CHANNEL_LAYOUT_MONO);
        boost::intrusive_ptr<Tolbek::Proc::IDataAudio> packet =
            MakeAudioPacket(sampleFormat, layout, sampleRate, bytes, static_cast<unsigned int>(packetBytes));
        packet->SetTimeStamp(stamp);
        std::vector<boost::intrusive_ptr<Tolbek::Proc::IDataAudio>> release;
        {
            boost::lock_guard<boost::mutex> lock(recorder->dataLock);
            if (recorder->opening) {
                recorder->openingPackets.push_back(packet);
                if (++recorder->openingBuffers >= OPENING_BUFFERS)
                    recorder->EndOpeningLocked(&release);
            } else {
                // Stamped before a pause or the stop ended the opening: moved as the others were.
                if (stampedInOpening)
                    packet->SetTimeStamp(packet->GetTimeStamp() + recorder->openingShift);
                release.push_back(packet);
            }
        }
        for (auto const& made : release)
            recorder->PushPacket(made);
    } catch (std::exception const& e) {
        LOG(ERROR) << "Can't make an audio packet: " << e.what();
    }
}

// ---------------------------------------------------------------- MacMicrophoneCaptureSource

MacMicrophoneCaptureSource::MacMicrophoneCaptureSource(Input input)
    : m_input(input)
    , m_capturing(false)
    , m_settings(std::string())
    , m_streamRaw(nullptr)
    , m_initialized(false)
    , m_currentFormat{0, 0, 0, 0, 0}
{
    m_recorderData.owner = this;
}

// The stream's callbacks hold a plain pointer to m_recorderData, so the stream has to be closed
// before the members are destroyed.
MacMicrophoneCaptureSource::~MacMicrophoneCaptureSource()
{
    Deinitialize();
}

// Gives the end of the newest handled buffer in microseconds, whether or not a reader has taken
// it. It stands still during a pause and is 0 outside a capture.
long long MacMicrophoneCaptureSource::GetPosition()
{
    if (!m_capturing.load())
        return 0;
    boost::lock_guard<boost::mutex> lock(m_recorderData.dataLock);
    return m_recorderData.nextTimeStamp;
}

// Waits and throws just as Read does. The new pointer takes its own reference before the temporary
// one gives up its own.
boost::intrusive_ptr<Tolbek::Proc::IData> MacMicrophoneCaptureSource::ReadStream()
{
    return boost::intrusive_ptr<Tolbek::Proc::IData>(Read().get());
}

Tolbek::Core::Property MacMicrophoneCaptureSource::GetStatistic() const
{
    Tolbek::Core::Property root = Tolbek::Core::GetRootItem();
    root.Add(Tolbek::Core::MakeStatistics("GetStatistic", 0, 0));
    return root;
}

boost::intrusive_ptr<Tolbek::Proc::IDataAudio> MacMicrophoneCaptureSource::Read()
{
    // Not capturing: hand out what a stop left queued, but never wait (a queue that was never
    // released has nothing to hand out).
    if (!m_capturing.load() && !m_recorderData.IsReleased())
        return nullptr;
    boost::intrusive_ptr<Tolbek::Proc::IDataAudio> packet;
    try {
        m_recorderData.WaitAndPop(packet);
    } catch (Tolbek::QueueReleasedException const&) {
        bool lost = false;
        {
            boost::lock_guard<boost::mutex> lock(m_recorderData.dataLock);
            lost = m_recorderData.deviceLost;
        }
        if (lost) {
            if (m_context && m_context->GivenUp())
                ThrowMicrophoneFailure("The sound server does not answer while recording", FAILURE_SOUND_SERVER_SILENT,
                                       m_deviceName, BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
            if (m_context && !m_context->IsConnected())
                ThrowMicrophoneFailure("The sound server went away while recording", FAILURE_SOUND_SERVER_GONE,
                                       m_deviceName, BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
            ThrowMicrophoneFailure("The audio input device was lost while recording", FAILURE_DEVICE_LOST,
                                   m_deviceName, BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
        }
        return nullptr;
    }
    return packet;
}

// Built from the chosen format alone, so it needs no open device. After an unknown quality its
// values are all zero.
boost::intrusive_ptr<Tolbek::Conf::IFormatCodecAudio> MacMicrophoneCaptureSource::GetFormatCodec() const
{
    boost::intrusive_ptr<Tolbek::Conf::IFormatCodecAudio> codec = Tolbek::Conf::IFormatCodecAudio::Create();
    codec->SetSampleRate(static_cast<long long>(m_currentFormat.sampleRate));
    codec->SetChannelLayout(static_cast<Tolbek::Conf::ChannelLayout>(m_currentFormat.channelLayout));
    codec->SetSampleFormat(m_currentFormat.sampleFormat);
    return codec;
}

void MacMicrophoneCaptureSource::StartCapture()
{
    if (m_input == Input::Device && !m_stream) {
        LOG(ERROR) << "Can't start recording sound: " << m_openError;
        ThrowMicrophoneFailure("Failed to open the audio input device", m_openFailure, m_deviceName,
                               BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
    }
    m_recorderData.ResetPackets();
    {
        boost::lock_guard<boost::mutex> lock(m_recorderData.dataLock);
        m_recorderData.startTime = SteadyTime();
        m_recorderData.firstBuffer = true;
        m_recorderData.opening = true;
        m_recorderData.openingBuffers = 0;
        m_recorderData.openingApart = 0;
        m_recorderData.openingShift = 0;
        m_recorderData.openingPackets.clear();
        m_recorderData.deviceLost = false;
        m_recorderData.stopStamp = -1;
        m_recorderData.pausedTotal = SteadyTime::Duration();
        m_recorderData.pauseStart = SteadyTime();
    }
    m_recorderData.SetRecordingState(true);
    if (m_stream) {
        const int status = m_stream->Start();
        if (status != host::pulse::kOk) {
            m_recorderData.SetRecordingState(false);
            m_recorderData.ReleaseQueue();
            LOG(ERROR) << "Can't start recording sound, reason: " << status;
            ThrowMicrophoneFailure("Failed to start the audio input device",
                                   status == host::pulse::kErrTimeout ? FAILURE_SOUND_SERVER_SILENT : FAILURE_OTHER,
                                   m_deviceName, BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
        }
    }
    m_capturing.store(true);
}

void MacMicrophoneCaptureSource::PauseCapture()
{
    PauseCaptureAt(SteadyTime::Now());
}

void MacMicrophoneCaptureSource::ResumeCapture()
{
    ResumeCaptureAt(SteadyTime::Now());
}

void MacMicrophoneCaptureSource::PauseCaptureAt(SteadyTime const& moment)
{
    m_recorderData.Pause(moment);
}

void MacMicrophoneCaptureSource::ResumeCaptureAt(SteadyTime const& moment)
{
    m_recorderData.Resume(moment);
}

void MacMicrophoneCaptureSource::StopCapture()
{
    // The stream hands on the sound up to the stop, the part-filled last packet included; once it
    // has stopped no buffer arrives. The packets stay queued and a reader drains them before it
    // gets the end.
    {
        boost::lock_guard<boost::mutex> lock(m_recorderData.dataLock);
        // Stopped while paused, the pause's cut ends the sound.
        if (m_recorderData.recording && !m_recorderData.paused && m_recorderData.startTime &&
            !m_recorderData.firstBuffer)
            m_recorderData.stopStamp =
                (SteadyTime::Now() - m_recorderData.startTime).Microseconds() - m_recorderData.pausedTotal.Microseconds();
    }
    if (m_stream)
        m_stream->Stop(true);
    // A recording shorter than the opening: its packets as they are.
    m_recorderData.EndOpening();
    {
        boost::lock_guard<boost::mutex> lock(m_recorderData.dataLock);
        m_recorderData.recording = false;
        m_recorderData.paused = false;
        m_recorderData.startTime = SteadyTime();
    }
    m_recorderData.ReleaseQueue();
    m_capturing.store(false);
}

// Empty until an origin is set or the first buffer supplies one, and empty again after a stop.
SteadyTime MacMicrophoneCaptureSource::GetCaptureStartTime() const
{
    boost::lock_guard<boost::mutex> lock(m_recorderData.dataLock);
    return m_recorderData.startTime;
}

// Gives several sources one common origin, from which the first buffer's stamp is then counted.
// Once that buffer has been handled the base is fixed, so a later change would show up as clock
// drift.
void MacMicrophoneCaptureSource::SetCaptureStartTime(SteadyTime const& startTime)
{
    boost::lock_guard<boost::mutex> lock(m_recorderData.dataLock);
    m_recorderData.startTime = startTime;
}

// An unknown id gives all zeros, which Initialize recognises by the rate and channel count. The 16
// bits must agree with the S16 stream opened there and with the two bytes per sample in
// InputBufferHandler.
MacMicrophoneCaptureSource::AudioSettings MacMicrophoneCaptureSource::QualitySettings(long long qualityId)
{
    AudioQuality quality;
    if (!LookUpAudioQuality(qualityId, quality))
        return AudioSettings{0, 0, 0, 0, 0};
    const auto layout = quality.channels == 1 ? Tolbek::Conf::CHANNEL_LAYOUT_MONO : Tolbek::Conf::CHANNEL_LAYOUT_STEREO;
    return AudioSettings{quality.sampleRate, 1, static_cast<int>(layout), quality.channels, 16};
}

unsigned int MacMicrophoneCaptureSource::BufferByteSize(AudioSettings const& format)
{
    const float tenth = 0.1f;
    // 0.1f is slightly above a tenth once widened to double, so rounding up adds a frame: 48000
    // gives 4801 frames, or 19204 bytes in 16-bit stereo.
    const double frames = std::ceil(static_cast<double>(format.sampleRate) * static_cast<double>(tenth));
    const unsigned int bytesPerFrame = static_cast<unsigned int>(format.bitsPerChannel / 8 * format.channels);
    return static_cast<unsigned int>(frames) * bytesPerFrame;
}

void MacMicrophoneCaptureSource::SetSettings(Tolbek::Core::Property const& settings)
{
    m_settings = settings;
    long long qualityId = -1;
    if (m_settings.IsNode() && m_settings.ChildExists("audio") && m_settings["audio"].ChildExists("quality_id"))
        qualityId = m_settings["audio"]["quality_id"].GetInt64();
    m_currentFormat = QualitySettings(qualityId);
    Deinitialize();
    Initialize();
    // A server that does not answer now fails the start at once, before its countdown.
    if (m_openFailure == FAILURE_SOUND_SERVER_SILENT)
        ThrowMicrophoneFailure("The sound server does not answer", m_openFailure, m_deviceName, BOOST_CURRENT_FUNCTION,
                               __FILE__, __LINE__);
}

void MacMicrophoneCaptureSource::Initialize()
{
    {
        boost::lock_guard<boost::mutex> lock(m_recorderData.dataLock);
        m_recorderData.sampleFormat = m_currentFormat.sampleFormat;
        m_recorderData.channels = m_currentFormat.channels;
        m_recorderData.sampleRate = m_currentFormat.sampleRate;
    }
    m_openError.clear();
    m_openFailure = FAILURE_OTHER;
    m_deviceName.clear();
    if (m_settings.IsNode() && m_settings.ChildExists("title") &&
        m_settings["title"].GetType() == Tolbek::PROPERTY_STRING)
        m_deviceName = m_settings["title"].GetString();
    if (m_currentFormat.sampleRate <= 0 || m_currentFormat.channels <= 0) {
        m_openError = "unknown audio quality";
        LOG(ERROR) << "Can't record audio: " << m_openError;
        return;
    }
    if (m_input == Input::Fed) {
        m_initialized = true;
        return;
    }
    long long deviceId = 0;
    if (m_settings.IsNode() && m_settings.ChildExists("device_id"))
        deviceId = m_settings["device_id"].GetInt64();
    const uint32_t id = static_cast<uint32_t>(static_cast<unsigned long long>(deviceId) & 0xFFFFFFFFull);

    std::shared_ptr<host::pulse::Context> context = host::pulse::Context::Shared();
    m_context = context;
    host::pulse::Device device;
    int status = context->FindDevice(id, &device);
    if (status == host::pulse::kOk && !device.hasInput)
        status = host::pulse::kErrNoEntity;
    if (status == host::pulse::kOk && !device.name.empty())
        m_deviceName = device.name;
    if (status != host::pulse::kOk) {
        m_openFailure = status == host::pulse::kErrTimeout   ? FAILURE_SOUND_SERVER_SILENT
                        : !context->IsConnected()             ? FAILURE_SOUND_SERVER_GONE
                        : status == host::pulse::kErrNoEntity ? FAILURE_DEVICE_MISSING
                                                              : FAILURE_OTHER;
        m_openError = "the audio input device " + std::to_string(id) + " was not found (reason " +
                      std::to_string(status) + ")";
        LOG(ERROR) << "Can't find the audio input device " << id << ", reason: " << status;
        return;
    }
    // On the shared connection, beside the play-through's streams, the sound came seconds late,
    // in one burst at the stop.
    m_context = host::pulse::Context::ForStream("vistrel recording");
    host::pulse::StreamFormat format;
    format.type = host::pulse::SampleType::S16;
    format.rate = static_cast<uint32_t>(m_currentFormat.sampleRate);
    format.channels = static_cast<uint8_t>(m_currentFormat.channels);
    RecorderData* recorder = &m_recorderData;
    host::pulse::RecordStream* const* stream = &m_streamRaw;
    // Some servers hand recorded sound over in whole fragments only: small ones (10 ms) leave little
    // on its way at the stop, which the stream then waits for; the buffers are built from them.
    const uint32_t fragmentBytes =
        static_cast<uint32_t>(std::ceil(m_currentFormat.sampleRate / 100.0)) * format.BytesPerFrame();
    m_stream = host::pulse::RecordStream::Open(
        m_context, device.sourceName, format, BufferByteSize(m_currentFormat),
        [recorder, stream](uint8_t const* data, std::size_t bytes) {
            const long long latency = *stream ? static_cast<long long>((*stream)->DeliveryLatencyMicros()) : 0;
            InputBufferHandler(recorder, data, static_cast<unsigned int>(bytes), latency);
        },
        &status, fragmentBytes);
    m_streamRaw = m_stream.get();
    if (!m_stream) {
        // Open has logged why.
        if (status == host::pulse::kErrTimeout)
            m_openFailure = FAILURE_SOUND_SERVER_SILENT;
        m_openError = "the audio input device " + device.name + " could not be opened (reason " +
                      std::to_string(status) + ")";
        return;
    }
    m_stream->SetFailureCallback([recorder] {
        LOG(ERROR) << "The audio input device was lost while recording";
        {
            boost::lock_guard<boost::mutex> lock(recorder->dataLock);
            recorder->deviceLost = true;
            recorder->recording = false;
        }
        recorder->EndOpening();
        recorder->ReleaseQueue();
    });
    m_initialized = true;
}

// The capture is stopped while the stream still exists, so its last sound can be delivered.
// m_streamRaw is cleared after the stream is gone because the callback reads through it. Calling
// this again has no further effect.
void MacMicrophoneCaptureSource::Deinitialize()
{
    if (m_capturing.load())
        StopCapture();
    m_stream.reset();
    m_streamRaw = nullptr;
    m_context.reset();
    m_initialized = false;
}

bool MacMicrophoneCaptureSource::SoundServerAnswers()
{
    host::pulse::ServerInfo info;
    return host::pulse::Context::Shared()->GetServerInfo(&info) != host::pulse::kErrTimeout;
}

Tolbek::Core::Property MacMicrophoneCaptureSource::GetAvaliableDevices()
{
    std::vector<host::pulse::Device> devices;
    const int status = host::pulse::Context::Shared()->ListDevices(&devices);
    if (status != host::pulse::kOk) {
        std::fprintf(stderr, "AudioObjectGetPropertyData (kAudioHardwarePropertyDevices) failed: %i\n", status);
        return Tolbek::Core::Property(std::string());
    }
    Tolbek::Core::Property result("root_id");
    for (host::pulse::Device const& device : devices) {
        if (!device.hasInput)
            continue;
        Tolbek::Core::Property entry("root_id");
        entry.SetChildT<long long>("device_type", static_cast<long long>(MICROPHONE));
        entry.SetChildT<long long>("device_id", static_cast<long long>(device.id));
        entry.SetChildT<std::string>("title", device.name);
        entry.SetChildT<std::string>("device_uid", device.uid);
        entry.SetChildT<bool>("output_monitor", device.hasOutput);
        result.Add(entry);
    }
    return result;
}

} // namespace Vistrel
} // namespace Tolbek
