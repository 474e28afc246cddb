#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <boost/intrusive_ptr.hpp>
#include <boost/noncopyable.hpp>

#include "Core/CaptureSource/ICaptureEvent.h"
#include "Core/CaptureSource/ICaptureSource.h"
#include "Core/Base/SteadyTime.h"
#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"

namespace host {
namespace x11 {
class WindowGrabber;
}
}  // namespace host

namespace Tolbek {
namespace Vistrel {

// A video capture source of one window by its id, together with the windows of the same process that
// lie above it. When the window has gone it raises capture event 3 at every Read and delivers black
// frames of the last known size.
class MacWindowCaptureSource : public Tolbek::RefCounted<IVideoCaptureSource>, private boost::noncopyable
{
public:
    explicit MacWindowCaptureSource(boost::intrusive_ptr<ICaptureEventHandler> handler);
    ~MacWindowCaptureSource() override;

    long long GetDuration() const override { return 0; }
    long long GetPosition() override;
    boost::intrusive_ptr<Tolbek::Proc::IData> ReadStream() override;
    void RequestSeek(long long, boost::intrusive_ptr<Tolbek::Proc::IStream>) override {}
    void DoSeek() override {}
    bool GetSeekResult() override { return false; }
    Tolbek::Core::Property GetStatistic() const override;
    void Terminate() override {}
    bool IsTerminated() const override { return false; }

    boost::intrusive_ptr<Tolbek::Proc::IDataVideo> Read() override;
    boost::intrusive_ptr<Tolbek::Conf::IFormatCodecVideo> GetFormatCodec() const override;

    // The window's current bounds, asked afresh at every call.
    QRect GetCapturingRect() const override;

    void StartCapture() override;
    void PauseCapture() override {}
    void ResumeCapture() override {}
    void StopCapture() override;
    bool IsCapturing() const override { return m_isCapturing.load(); }
    SteadyTime GetCaptureStartTime() const override;
    void SetCaptureStartTime(SteadyTime const& startTime) override;
    DeviceTypeId GetDeviceType() const override { return WINDOW; }
    void SetSettings(Tolbek::Core::Property const& settings) override;

    // The owner process of a window; throws Tolbek::Exception "Invalid window id" for a window that
    // does not exist. -1 when the owner cannot be told.
    static int GetWindowPID(long long windowId);
    // The window list (device list tree of device type 2), front to back.
    static Tolbek::Core::Property GetAvaliableDevices();
    // 0 an ordinary window, 1 a system window, 2 a window that is not listed.
    static int GetWindowType(std::string const& ownerName, std::string const& windowName);
    // The title of a list entry: the owner's name, with " - [window name]" when the window has one.
    static std::string MakeWindowTitle(std::string const& ownerName, std::string const& windowName);

private:
    boost::intrusive_ptr<Tolbek::Proc::IDataVideo> BlankFrame() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    SteadyTime m_captureStartTime;
    SteadyTime m_lastGrabTime;
    std::atomic<bool> m_isCapturing;
    // Set once the closed window was reported in this recording.
    std::atomic<bool> m_closedReported{false};
    Tolbek::Core::Property m_settings;
    double m_frameRate;
    boost::intrusive_ptr<ICaptureEventHandler> m_eventHandler;
    std::unique_ptr<host::x11::WindowGrabber> m_grabber;
};

} // namespace Vistrel
} // namespace Tolbek
