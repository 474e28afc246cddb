/*
 * Turns one window into a stream of video frames paced to the configured rate. SetSettings takes
 * the window id, the rate and the window's size; StartCapture sets the time origin; Read then
 * waits out the frame interval, grabs the picture and stamps it relative to that origin. A window
 * without a picture gives a blank frame, and a closed one is reported once per recording. m_mutex
 * guards the settings and both times, but it is released during the grab and the event, so Read
 * checks again for a stop before it delivers. The static methods build the list of windows to
 * choose from and need no instance.
 */
#include "Platforms/MacOS/CaptureSource/MacWindowCaptureSource.h"

#include <chrono>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <boost/format.hpp>
#include <boost/throw_exception.hpp>

#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "host/x11/Windows.h"
#include "Platforms/MacOS/Utils/MacUtils.h"
#include "sdk/conf/FormatCodec.h"
#include "sdk/core/Exception.h"
#include "sdk/core/Statistics.h"

namespace Tolbek {
namespace Vistrel {

// The defaults put in place the size keys that BlankFrame and GetFormatCodec look up, so these
// find them even before SetSettings is called. m_frameRate repeats the FRAME_RATE setting as a
// plain number, and the two must stay equal.
MacWindowCaptureSource::MacWindowCaptureSource(boost::intrusive_ptr<ICaptureEventHandler> handler)
    : m_isCapturing(false),
      m_settings(Keys::ROOT_ID),
      m_frameRate(25.0),
      m_eventHandler(std::move(handler)),
      m_grabber(new host::x11::WindowGrabber())
{
    m_settings.SetChildT<long long>(Keys::DEVICE_ID, 0);
    m_settings.SetChild(Keys::VIDEO).SetChildT<double>(Keys::FRAME_RATE, 25.0);
    Tolbek::Core::Property& size = m_settings.SetChild(Keys::CAPTURE_AREA).SetChild(Keys::SIZE);
    size.SetChildT<long long>(Keys::WIDTH, 0);
    size.SetChildT<long long>(Keys::HEIGHT, 0);
}

// Defined here because the header only forward-declares WindowGrabber, and unique_ptr needs the
// complete type to delete it.
MacWindowCaptureSource::~MacWindowCaptureSource() {}

long long MacWindowCaptureSource::GetPosition()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without a start time there is no origin to measure from; StopCapture clears it, so the
    // position falls back to 0.
    if (!m_isCapturing.load() || !m_captureStartTime)
        return 0;
    return (SteadyTime::Now() - m_captureStartTime).Microseconds();
}

boost::intrusive_ptr<Tolbek::Proc::IData> MacWindowCaptureSource::ReadStream()
{
    return Read();
}

Tolbek::Core::Property MacWindowCaptureSource::GetStatistic() const
{
    Tolbek::Core::Property root = Tolbek::Core::GetRootItem();
    root.Add(Tolbek::Core::MakeStatistics("GetStatistic", 0, 0));
    return root;
}

// The caller must hold m_mutex: this reads m_settings without locking, and locking here would
// deadlock under Read, which already holds the non-recursive mutex.
boost::intrusive_ptr<Tolbek::Proc::IDataVideo> MacWindowCaptureSource::BlankFrame() const
{
    Tolbek::Core::Property const& size = m_settings[Keys::CAPTURE_AREA][Keys::SIZE];
    // At least 1 by 1, so a stored size of 0 still gives a frame with a buffer.
    int const width = std::max<long long>(1, size[Keys::WIDTH].GetInt64());
    int const height = std::max<long long>(1, size[Keys::HEIGHT].GetInt64());
    auto frame = MacUtils::CreateVideoFrame(width, height);
    Tolbek::Blob data = frame->GetData();
    // Zero bytes are black in BGRA, the pixel format GetFormatCodec announces.
    std::memset(data.Data(), 0, data.Size());
    return frame;
}

// Blocks for up to one frame interval. Returns null when capture is not running or stops before
// the frame is finished, so a caller must expect null as the sign of a stop.
boost::intrusive_ptr<Tolbek::Proc::IDataVideo> MacWindowCaptureSource::Read()
{
    if (!m_isCapturing.load())
        return nullptr;
    long long windowId = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Time counts from the end of the previous grab, so what the caller spent on that frame is
        // taken off the wait. At 25 frames per second the interval is 40000 microseconds; with
        // 15000 already gone, 25000 are left. A rate of 0 or less means no wait.
        long long const elapsed = m_lastGrabTime ? (SteadyTime::Now() - m_lastGrabTime).Microseconds() : 0;
        double const sleep = m_frameRate > 0 ? 1000000.0 / m_frameRate - elapsed : 0.0;
        if (sleep > 0)
            m_wake.wait_for(lock, std::chrono::microseconds(static_cast<long long>(sleep)),
                            [this] { return !m_isCapturing.load(); });
        // The wait ends on timeout or on StopCapture, and this tells the two apart.
        if (!m_isCapturing.load())
            return nullptr;
        // The id is copied so that the slow grab can run without the lock and does not hold up
        // StopCapture or SetSettings.
        windowId = m_settings[Keys::DEVICE_ID].GetInt64();
    }

    boost::intrusive_ptr<Tolbek::Proc::IDataVideo> frame;
    bool open = MacUtils::WindowIDIsValid(windowId);
    if (open) {
        auto windows = host::x11::WindowAndOwnWindowsAbove(static_cast<unsigned long>(windowId));
        host::x11::Image image;
        if (!windows.empty() && m_grabber->GrabComposed(windows, &image, nullptr, nullptr) == host::x11::GrabStatus::Ok)
            frame = MacUtils::CreateIDataVideoFromImage(image);
        // No picture: the window shows nothing (unmapped, minimized), or it was closed since the
        // check above, which is no failure of the recording but the closed window.
        if (!frame)
            open = MacUtils::WindowIDIsValid(windowId);
    }
    // Told once per recording; the later frames stay blank without a word.
    if (!open && m_eventHandler && !m_closedReported.exchange(true))
        m_eventHandler->ProcessCaptureEvent(CaptureEvent(CAPTURED_WINDOW_CLOSED));
    if (!frame) {
        std::lock_guard<std::mutex> lock(m_mutex);
        frame = BlankFrame();
    }

    // The lock was free during the grab and the event, so another thread or the handler itself may
    // have stopped the capture. The start time is then unset and the frame is dropped, as no time
    // stamp could be computed.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastGrabTime = SteadyTime::Now();
    if (!m_isCapturing.load() || !m_captureStartTime)
        return nullptr;
    frame->SetTimeStamp((m_lastGrabTime - m_captureStartTime).Microseconds());
    return frame;
}

boost::intrusive_ptr<Tolbek::Conf::IFormatCodecVideo> MacWindowCaptureSource::GetFormatCodec() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto codec = Tolbek::Conf::IFormatCodecVideo::Create();
    Tolbek::Core::Property const& size = m_settings[Keys::CAPTURE_AREA][Keys::SIZE];
    codec->InitByFrameAspect(static_cast<std::uint32_t>(size[Keys::WIDTH].GetInt64()),
                             static_cast<std::uint32_t>(size[Keys::HEIGHT].GetInt64()), 1, 1);
    codec->SetFrameRate(static_cast<std::uint32_t>(m_frameRate), 1);
    codec->GetProperty().SetChildT<long long>(Tolbek::Conf::IFormatCodecVideo::TAG_PIX_FMT, AV_PIX_FMT_BGRA);
    return codec;
}

QRect MacWindowCaptureSource::GetCapturingRect() const
{
    // Only the id is read under the lock; the window query itself runs outside it.
    long long windowId;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        windowId = m_settings[Keys::DEVICE_ID].GetInt64();
    }
    CGRect const r = MacUtils::GetWindowRect(windowId);
    return QRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height));
}

// Setting m_lastGrabTime to the start makes the first Read wait one full interval. Clearing
// m_closedReported lets a new recording report a closed window again.
void MacWindowCaptureSource::StartCapture()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_captureStartTime = SteadyTime::Now();
    m_lastGrabTime = m_captureStartTime;
    m_closedReported.store(false);
    m_isCapturing.store(true);
}

void MacWindowCaptureSource::StopCapture()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag changes under the mutex so that a Read between testing its predicate and going
        // to sleep cannot miss the notification that follows.
        m_isCapturing.store(false);
        m_captureStartTime = SteadyTime();
    }
    m_wake.notify_all();
}

SteadyTime MacWindowCaptureSource::GetCaptureStartTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_captureStartTime;
}

// Moves the origin of the time stamps and of GetPosition. It has to follow StartCapture, which
// overwrites the value with the current time.
void MacWindowCaptureSource::SetCaptureStartTime(SteadyTime const& startTime)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_captureStartTime = startTime;
}

void MacWindowCaptureSource::SetSettings(Tolbek::Core::Property const& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings = settings;
    m_frameRate = m_settings[Keys::VIDEO][Keys::FRAME_RATE].GetDouble();
    CGRect const r = MacUtils::GetWindowRect(m_settings[Keys::DEVICE_ID].GetInt64());
    // The size comes from the window itself and replaces any size in the given settings. It is not
    // refreshed on a later resize, so blank frames and the codec description keep it until the
    // next call.
    Tolbek::Core::Property& size = m_settings.SetChild(Keys::CAPTURE_AREA).SetChild(Keys::SIZE);
    size.SetChildT<long long>(Keys::WIDTH, static_cast<long long>(r.width));
    size.SetChildT<long long>(Keys::HEIGHT, static_cast<long long>(r.height));
}

int MacWindowCaptureSource::GetWindowPID(long long windowId)
{
    bool exists = false;
    // An id of 0 or less is never asked about, since the cast would turn a negative one into a
    // huge window id; exists stays false and the call throws. The test is on exists, not on pid,
    // because -1 is also a valid answer for a window whose owner is unknown.
    int const pid = windowId > 0 ? host::x11::WindowPid(static_cast<unsigned long>(windowId), &exists) : -1;
    if (!exists)
        BOOST_THROW_EXCEPTION(Tolbek::AddStack(Tolbek::Exception() << Tolbek::TagDescription("Invalid window id")));
    return pid;
}

int MacWindowCaptureSource::GetWindowType(std::string const& ownerName, std::string const& windowName)
{
    if (ownerName == "SystemUIServer")
        return 2;
    // Must come before the last line, which would class these as system windows: "Window Server"
    // with "Menubar" gives 2, with another title 1. "Menubar" may stand anywhere in the title, but
    // "Cursor" must be all of it.
    if (ownerName == "Window Server" && (windowName.find("Menubar") != std::string::npos || windowName == "Cursor"))
        return 2;
    if (ownerName == "Dock")
        return 2;
    // Finder's untitled windows are left out, while one titled "Documents" falls through to 0.
    if (ownerName == "Finder" && windowName.empty())
        return 2;
    return ownerName == "Window Server" ? 1 : 0;
}

std::string MacWindowCaptureSource::MakeWindowTitle(std::string const& ownerName, std::string const& windowName)
{
    // Both names stay UTF-8: the list's titles are shown as UTF-8 text.
    if (windowName.empty())
        return ownerName;
    // For example, "Finder" and "Documents" give "Finder - [Documents]".
    return (boost::format("%1% - [%2%]") % ownerName % windowName).str();
}

Tolbek::Core::Property MacWindowCaptureSource::GetAvaliableDevices()
{
    Tolbek::Core::Property list(Keys::ROOT_ID);
    // The host's list already leaves out this process's windows, desktops and docks.
    for (auto const& window : host::x11::ListWindows()) {
        int const type = GetWindowType(window.ownerName, window.title);
        // Type 2 never reaches the list, so SYSTEM_WINDOW below only has to tell 1 from 0.
        if (type == 2)
            continue;
        Tolbek::Core::Property entry(Keys::ROOT_ID);
        entry.SetChildT<long long>(Keys::DEVICE_TYPE, WINDOW);
        entry.SetChildT<long long>(Keys::DEVICE_ID, static_cast<long long>(window.id));
        entry.SetChildT<std::string>(Keys::TITLE, MakeWindowTitle(window.ownerName, window.title));
        entry.SetChildT<bool>(Keys::SYSTEM_WINDOW, type == 1);
        list.Add(entry);
    }
    return list;
}

} // namespace Vistrel
} // namespace Tolbek
