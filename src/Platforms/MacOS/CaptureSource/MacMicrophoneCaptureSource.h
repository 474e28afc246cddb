#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "Core/CaptureSource/ICaptureSource.h"
#include "Core/CaptureSource/ThreadSafeQueue.h"
#include "Core/Base/SteadyTime.h"
#include "Core/Base/VistrelException.h"
#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"
#include "sdk/proc/IData.h"

namespace host::pulse {
class Context;
class RecordStream;
}

namespace Tolbek {
namespace Vistrel {

// State shared between the microphone source and its record stream's callback, with the packets
// waiting for Read.
class RecorderData : public Tolbek::ThreadSafeQueue<boost::intrusive_ptr<Tolbek::Proc::IDataAudio>>
{
public:
    RecorderData();

    // Turns packet making on or off (a start or a stop). Packets already queued stay queued.
    void SetRecordingState(bool recording);
    // A pause and its resume at those moments of the steady clock. The pause cuts the sound at the
    // frame its moment falls on (by the stamps' time line), and the resume takes exactly as many
    // frames out as the pause lasted: the sound after it lies where the pictures after it lie.
    void Pause(SteadyTime const& at);
    void Resume(SteadyTime const& at);
    // Drops every queued packet and opens the queue again after a release.
    void ResetPackets();
    void PushPacket(boost::intrusive_ptr<Tolbek::Proc::IDataAudio> packet);
    // Ends the opening (see below) with the buffers that came so far and queues its packets.
    void EndOpening();
    // The same with dataLock held: the packets go to *release, for the caller to queue once it has
    // let go of the lock.
    void EndOpeningLocked(std::vector<boost::intrusive_ptr<Tolbek::Proc::IDataAudio>>* release);

    // A span of the device's frames (counted from the first buffer after the start) that a pause
    // takes out; end is -1 while the pause lasts.
    struct Cut
    {
        long long begin;
        long long end;
    };

    bool recording;
    bool paused;
    int sampleFormat;
    long long channels;
    int sampleRate;
    IAudioCaptureSource* owner;
    // The origin of the time stamps: set by SetCaptureStartTime, or by the first buffer after a start.
    SteadyTime startTime;
    // Time stamp of the next packet (microseconds): the base stamp plus the frames kept since it
    // (and the silence put in for frames a pause took too many of), plus the clock correction.
    long long nextTimeStamp;
    long long baseTimeStamp;
    long long framesSinceBase;
    // Every frame the device delivered since the first buffer, kept or cut; the pauses' cuts not yet
    // passed; the frames all cuts take out less the silence put back (so that a frame's place on
    // the stamps' time line is its number less this); silence still to be put in.
    long long deviceFrames;
    std::deque<Cut> cuts;
    // The last frames delivered while paused (at most a few seconds of them), from heldFirst on:
    // those the resume finds after the pause's end are kept (the monitor of an output hands on
    // sound before it plays, so some of what comes in a pause belongs after it).
    std::vector<std::uint8_t> held;
    long long heldFirst;
    long long framesCut;
    long long silenceFrames;
    // True until the first buffer after a start has been stamped.
    bool firstBuffer;
    // The first buffers after a start are stamped together: their packets wait until a few have
    // come (or a pause or the stop comes), and then all move earlier by the lateness of the first
    // one against the earliest of them, so that one late first buffer does not leave the sound late
    // for the many seconds the clock correction below takes. openingApart: the smallest capture
    // time less counted stamp among them; openingShift: how far they moved.
    bool opening;
    long long openingBuffers;
    long long openingApart;
    long long openingShift;
    std::vector<boost::intrusive_ptr<Tolbek::Proc::IDataAudio>> openingPackets;
    // The device's clock against the steady clock: each buffer's capture time (its arrival less
    // its length and the device's latency, paused time left out) minus its counted stamp, over the
    // last half minute; the correction follows the smallest of them (late arrivals only add to it)
    // in small steps. Buffers that a pause cuts are left out of it.
    std::deque<long long> clockApart;
    long long correction;
    long long clockReference;
    SteadyTime::Duration pausedTotal;
    SteadyTime pauseStart;
    // The stop's moment on the stamps' time line (microseconds), or -1 while no stop was asked for:
    // the sound the stream still hands on at the stop ends there, as the pictures do.
    long long stopStamp;
    // Set when the device's stream failed while open (the device went away): Read fails once the
    // packets queued before are read.
    bool deviceLost;
    boost::mutex dataLock;   // guards the fields above; the queue has its own lock
};

// Called for every buffer of the record stream (and directly by tests): makes one packet of the
// buffer while recording. userData is the RecorderData; latencyMicros is how long before its
// arrival the buffer's end was taken by the device (0 when unknown; below 0 for the monitor of an
// output, whose sound plays that much after it arrives); arrival is when it arrived (empty: now).
void InputBufferHandler(void* userData, void const* data, unsigned int byteSize, long long latencyMicros = 0,
                        SteadyTime arrival = SteadyTime());

// Records one input device (a source, or the monitor side of a loop-back device) as interleaved
// 16-bit PCM in one of six qualities, one packet per tenth of a second (the last one, at a stop,
// shorter). Stamps count samples from the first buffer's capture time and are kept within a few
// milliseconds of the steady clock when the device's clock runs apart from it.
class MacMicrophoneCaptureSource : public Tolbek::RefCounted<IAudioCaptureSource>
{
public:
    struct AudioSettings
    {
        int sampleRate;
        int sampleFormat;
        int channelLayout;
        int channels;
        int bitsPerChannel;
    };

    // Where the buffers come from: the device named by the settings, or only the caller feeding
    // InputBufferHandler (tests; no stream is opened and a start needs no device).
    enum class Input { Device, Fed };

    explicit MacMicrophoneCaptureSource(Input input = Input::Device);
    ~MacMicrophoneCaptureSource() override;

    // IStream
    void Initialize(Tolbek::Core::Property const&) override {}
    long long GetDuration() const override { return 0; }
    long long GetPosition() override;
    boost::intrusive_ptr<Tolbek::Proc::IData> ReadStream() override;
    void RequestSeek(long long, boost::intrusive_ptr<Tolbek::Proc::IStream>) override {}
    void DoSeek() override {}
    bool GetSeekResult() override { return false; }
    Tolbek::Core::Property GetStatistic() const override;
    void Terminate() override {}
    bool IsTerminated() const override { return false; }

    // IStreamAudio
    // The next packet; null once stopped and drained. Throws VistrelException when the device was
    // lost while recording (after the packets recorded before), with its name and whether the
    // device or the whole sound server went away.
    boost::intrusive_ptr<Tolbek::Proc::IDataAudio> Read() override;
    boost::intrusive_ptr<Tolbek::Conf::IFormatCodecAudio> GetFormatCodec() const override;

    // ICaptureSource
    // Throws VistrelException (with CapDeviceTypeId MICROPHONE and the device's name) when the
    // device could not be found, opened or started: a start that cannot record sound fails.
    void StartCapture() override;
    void PauseCapture() override;
    void ResumeCapture() override;
    void PauseCaptureAt(SteadyTime const& moment) override;
    void ResumeCaptureAt(SteadyTime const& moment) override;
    void StopCapture() override;
    bool IsCapturing() const override { return m_capturing.load(); }
    SteadyTime GetCaptureStartTime() const override;
    void SetCaptureStartTime(SteadyTime const& startTime) override;
    DeviceTypeId GetDeviceType() const override { return MICROPHONE; }
    // Opens the device of the settings; throws VistrelException (FAILURE_SOUND_SERVER_SILENT) when
    // the sound server does not answer. Any other reason to fail is kept for StartCapture.
    void SetSettings(Tolbek::Core::Property const& settings) override;

    // The audio inputs: a "root_id" node with one "root_id" child per input device
    // ("device_type" 8, "device_id", "title", "device_uid", and "output_monitor", true for the monitor
    // of an output), all from one listing; an empty tree named "" when the list cannot be read.
    static Tolbek::Core::Property GetAvaliableDevices();
    // False when the sound server does not answer (it hangs, or was stopped), asked within the
    // sound layer's deadline; true when it answers or is not running at all.
    static bool SoundServerAnswers();

    // The quality row of "audio"/"quality_id" (all zero for an unknown one).
    static AudioSettings QualitySettings(long long qualityId);
    // Bytes of one packet: a tenth of a second (rounded up in single precision) of frames.
    static unsigned int BufferByteSize(AudioSettings const& format);

    AudioSettings const& GetCurrentFormat() const { return m_currentFormat; }
    bool IsInitialized() const { return m_initialized; }
    // Why the last SetSettings could not open the device; empty when it could.
    std::string const& GetOpenError() const { return m_openError; }
    // The packet state, for tests that feed buffers through InputBufferHandler.
    RecorderData& GetRecorderData() { return m_recorderData; }

private:
    void Initialize();
    void Deinitialize();

    Input m_input;
    std::atomic<bool> m_capturing;
    Tolbek::Core::Property m_settings;
    std::unique_ptr<host::pulse::RecordStream> m_stream;
    // The stream for its own callback: set once Open returned (the callback runs only after Start).
    host::pulse::RecordStream* m_streamRaw;
    mutable RecorderData m_recorderData;
    bool m_initialized;
    std::string m_openError;
    CaptureFailureKind m_openFailure = FAILURE_OTHER;
    // The device as the user knows it: its name on the sound server, else the title it was chosen by.
    std::string m_deviceName;
    // The connection the stream was opened on (its own one, unless that failed), to tell a lost
    // device from a lost sound server.
    std::shared_ptr<host::pulse::Context> m_context;
    AudioSettings m_currentFormat;
};

} // namespace Vistrel
} // namespace Tolbek
