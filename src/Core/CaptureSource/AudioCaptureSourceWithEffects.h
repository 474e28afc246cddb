#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include <boost/intrusive_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "Core/CaptureSource/ICaptureSource.h"
#include "Core/Base/SteadyTime.h"
#include "Platforms/MacOS/Utils/GlobalEventListener.h"
#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"

class QMouseEvent;

namespace Tolbek {
namespace Vistrel {

class AudioCaptureSourceWithEffects;

// The click-sound mixer's listener: the last global mouse press and release, each as a flag and a
// time on the recording's sound time line. The mixer tells it when the capture pauses and resumes:
// a press while paused is ignored, a release while paused counts as made at the pause, and the
// paused time before each press or release is kept with it so that it can be taken off.
class GlobalEventListener : public Tolbek::Utils::GlobalEventListener
{
public:
    // One press or release, as the mixer takes it.
    struct Event
    {
        bool happened = false;
        SteadyTime time;                      // wall-clock time of the event
        SteadyTime::Duration pausedBefore;    // paused time between the capture start and the event
    };

    GlobalEventListener();

    void OnMousePressed(QMouseEvent* event) override;
    void OnMouseReleased(QMouseEvent* event) override;

    // Copies the last press (release) and clears its flag.
    Event TakePress();
    Event TakeRelease();

    // The capture's pauses. StartCapture forgets the earlier paused time.
    void OnCaptureStarted();
    void OnCapturePaused();
    void OnCaptureResumed();

    // Replaces the clock that times the presses, releases and pauses (tests).
    void SetClock(std::function<SteadyTime()> clock);

private:
    SteadyTime Now() const { return m_clock ? m_clock() : SteadyTime::Now(); }

    std::function<SteadyTime()> m_clock;
    bool m_pressed;
    SteadyTime m_pressTime;
    bool m_released;
    SteadyTime m_releaseTime;
    SteadyTime::Duration m_pressPausedBefore;
    SteadyTime::Duration m_releasePausedBefore;
    bool m_paused;
    SteadyTime m_pauseStart;
    SteadyTime::Duration m_pausedTotal;
    boost::mutex m_mutex;
};

// An audio capture source over another one (the microphone, or the system sound through the
// virtual device) that, with click sounds on, mixes a short down sound into the captured 16-bit
// sound at every global mouse press and an up sound at the release that follows.
class AudioCaptureSourceWithEffects : public Tolbek::RefCounted<IAudioCaptureSource>
{
public:
    // The level (0 to 1) of the recorded device of that id.
    typedef std::function<float(long long deviceId)> VolumeReader;

    explicit AudioCaptureSourceWithEffects(boost::intrusive_ptr<IAudioCaptureSource> const& source);
    // With a volume reader of its own (an empty one stands for the audio device manager's).
    AudioCaptureSourceWithEffects(boost::intrusive_ptr<IAudioCaptureSource> const& source, VolumeReader volumeReader);
    ~AudioCaptureSourceWithEffects() override;

    AudioCaptureSourceWithEffects(AudioCaptureSourceWithEffects const&) = delete;
    AudioCaptureSourceWithEffects& operator=(AudioCaptureSourceWithEffects const&) = delete;

    // Proc::IStream
    void Initialize(Tolbek::Core::Property const& settings) override;
    long long GetDuration() const override;
    long long GetPosition() override;
    // This source's own Read (with the clicks mixed in).
    boost::intrusive_ptr<Tolbek::Proc::IData> ReadStream() override;
    void RequestSeek(long long position, boost::intrusive_ptr<Tolbek::Proc::IStream> requester) override;
    void DoSeek() override;
    bool GetSeekResult() override;
    Tolbek::Core::Property GetStatistic() const override;
    void Terminate() override;
    bool IsTerminated() const override;

    // Proc::IStreamAudio: the wrapped source's next buffer with the click sounds mixed in.
    boost::intrusive_ptr<Tolbek::Proc::IDataAudio> Read() override;
    boost::intrusive_ptr<Tolbek::Conf::IFormatCodecAudio> GetFormatCodec() const override;

    // ICaptureSource
    void StartCapture() override;
    void PauseCapture() override;
    void ResumeCapture() override;
    void PauseCaptureAt(SteadyTime const& moment) override;
    void ResumeCaptureAt(SteadyTime const& moment) override;
    void StopCapture() override;
    bool IsCapturing() const override;
    SteadyTime GetCaptureStartTime() const override;
    void SetCaptureStartTime(SteadyTime const& startTime) override;
    DeviceTypeId GetDeviceType() const override;
    // Keeps the tree, hands it to the wrapped source, then reads the device, the click-sound switch
    // and the capture format and loads both sounds.
    void SetSettings(Tolbek::Core::Property const& settings) override;

    GlobalEventListener& GetEventListener();
    // Replaces the loaded sounds (mono samples at the capture rate).
    void SetClickSounds(std::vector<short> const& downSound, std::vector<short> const& upSound);
    std::vector<short> const& GetClickDownSound() const;
    std::vector<short> const& GetClickUpSound() const;

    // The folder both sounds are read from at every SetSettings, for the whole process; empty (the
    // default) stands for "../Resources/resources/sounds" beside the running executable.
    static void SetSoundsFolder(QString const& folder);
    static QString GetSoundsFolder();

    // Decodes a sound file into mono signed 16-bit samples at sampleRate. On failure logs one
    // error line (the reason and the file name in double quotation marks), leaves samples empty
    // and returns false.
    static bool LoadWaveFile(QString const& path, int sampleRate, std::vector<short>& samples);

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace Vistrel
} // namespace Tolbek
