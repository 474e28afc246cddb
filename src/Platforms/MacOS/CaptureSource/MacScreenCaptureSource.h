#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <boost/noncopyable.hpp>

#include "Core/CaptureSource/ICaptureSource.h"
#include "Core/Base/SteadyTime.h"
#include "host/x11/Image.h"
#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Vistrel {

// The video capture source of a display area: grabs one rectangle of the screen at the configured
// frame rate, paced on the steady clock from the capture start, as 32-bit BGRA frames stamped in
// microseconds.
class MacScreenCaptureSource : public Tolbek::RefCounted<IVideoCaptureSource>, private boost::noncopyable
{
public:
    // Grabs from the X server of $DISPLAY.
    MacScreenCaptureSource();
    // Grabs from the given image source (tests feed frames through it).
    explicit MacScreenCaptureSource(std::shared_ptr<host::x11::IScreenImageSource> imageSource);
    ~MacScreenCaptureSource() override;

    // IStream
    long long GetDuration() const override { return 0; }
    long long GetPosition() override;
    boost::intrusive_ptr<Tolbek::Proc::IData> ReadStream() override;
    void RequestSeek(long long, boost::intrusive_ptr<Tolbek::Proc::IStream>) override {}
    void DoSeek() override {}
    bool GetSeekResult() override { return false; }
    Tolbek::Core::Property GetStatistic() const override;
    void Terminate() override {}
    bool IsTerminated() const override { return false; }

    // IStreamVideo
    boost::intrusive_ptr<Tolbek::Proc::IDataVideo> Read() override;
    boost::intrusive_ptr<Tolbek::Conf::IFormatCodecVideo> GetFormatCodec() const override;

    // IVideoCaptureSource
    QRect GetCapturingRect() const override;

    // ICaptureSource
    void StartCapture() override;
    void PauseCapture() override {}
    void ResumeCapture() override {}
    void StopCapture() override;
    bool IsCapturing() const override { return m_isCapturing.load(); }
    SteadyTime GetCaptureStartTime() const override;
    void SetCaptureStartTime(SteadyTime const& startTime) override;
    DeviceTypeId GetDeviceType() const override { return SCREEN; }
    void SetSettings(Tolbek::Core::Property const& settings) override;
    double GetAverageNumReadsPerSecond() const override;

    // The display list (device list tree of device type 1) and the main display's id.
    static Tolbek::Core::Property GetAvaliableDevices();
    static long long GetCurrentDisplayID();

private:
    long long PositionLocked() const;

    // Guards every field below that a running Read shares with the control thread.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;   // ends the pacing sleep at StopCapture
    SteadyTime m_captureStartTime;
    SteadyTime m_lastGrabTime;
    std::atomic<bool> m_isCapturing;
    Tolbek::Core::Property m_settings;
    double m_frameRate;
    host::x11::Rect m_grabRect;
    long long m_displayId;
    unsigned long long m_grabCount;
    std::shared_ptr<host::x11::IScreenImageSource> m_imageSource;
};

} // namespace Vistrel
} // namespace Tolbek
