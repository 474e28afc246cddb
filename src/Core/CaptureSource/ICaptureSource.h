#pragma once

#include <QRect>

#include "Core/Base/DeviceTypeId.h"
#include "Core/Base/SteadyTime.h"
#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"
#include "sdk/proc/IStream.h"

namespace Tolbek {
namespace Vistrel {

// A producer of recorded media as the capture engine drives it.
class ICaptureSource : public virtual Tolbek::IRefCountable
{
public:
    ~ICaptureSource() override {}

    // Begin producing. A source that knows its start at once fixes its capture start time here;
    // one that learns it later (with its first buffer) leaves it empty.
    virtual void StartCapture() = 0;
    virtual void PauseCapture() = 0;
    virtual void ResumeCapture() = 0;
    // A pause or a resume that stands for that moment of the steady clock: the capture controller
    // takes one moment for all its sources, so that each leaves out the same span. A source that
    // measures no pause of its own pauses as without it; one that wraps another hands it on.
    virtual void PauseCaptureAt(SteadyTime const& /*moment*/) { PauseCapture(); }
    virtual void ResumeCaptureAt(SteadyTime const& /*moment*/) { ResumeCapture(); }
    // End producing: a reader blocked in Read gets a null item; the start time is emptied.
    virtual void StopCapture() = 0;
    virtual bool IsCapturing() const = 0;

    // The origin of the items' time stamps; empty while not fixed. The capture engine calls both
    // from the control thread while the source may be read on another one, so a source guards
    // its start time itself.
    virtual SteadyTime GetCaptureStartTime() const = 0;
    virtual void SetCaptureStartTime(SteadyTime const& startTime) = 0;

    virtual DeviceTypeId GetDeviceType() const = 0;
    virtual void SetSettings(Tolbek::Core::Property const& settings) = 0;

    // Told how many microseconds of data wait in the buffering stream's queue.
    virtual void SetQueuedInterval(long long /*microseconds*/) {}
    // Items delivered per second since the start; -1.0 when the source does not measure it.
    virtual double GetAverageNumReadsPerSecond() const { return -1.0; }
};

// A video capture source: a video stream of the media SDK and a capture source.
class IVideoCaptureSource : public virtual Tolbek::Proc::IStreamVideo, public virtual ICaptureSource
{
public:
    ~IVideoCaptureSource() override {}

    // The captured rectangle in global screen coordinates.
    virtual QRect GetCapturingRect() const = 0;

    // Settings arrive through SetSettings.
    Tolbek::Core::Property GetSettings() const override { return Tolbek::Core::Property(std::string()); }
    void ReleaseInternalData() override {}
    void Initialize(Tolbek::Core::Property const&) override {}
};

// An audio capture source: an audio stream of the media SDK and a capture source.
class IAudioCaptureSource : public virtual Tolbek::Proc::IStreamAudio, public virtual ICaptureSource
{
public:
    ~IAudioCaptureSource() override {}

    Tolbek::Core::Property GetSettings() const override { return Tolbek::Core::Property(std::string()); }
    void ReleaseInternalData() override {}
    void Initialize(Tolbek::Core::Property const&) override {}
};

} // namespace Vistrel
} // namespace Tolbek
