/*
 * Turns a rectangle of an X11 desktop into a paced series of time-stamped video frames, and builds
 * the settings tree and the monitor list that go with it. SetSettings supplies the area and frame
 * rate, StartCapture freezes the rectangle and sets the clock origin, and Read then sleeps until
 * the next grab is due, takes the picture and stamps it against that origin. One thread can sit in
 * Read while another starts, stops or moves the origin. The shared fields are guarded by one
 * mutex, which Read gives up while it sleeps and while it grabs.
 */
#include "Platforms/MacOS/CaptureSource/MacScreenCaptureSource.h"

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <boost/throw_exception.hpp>

#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "Core/Base/VistrelException.h"
#include "host/x11/Displays.h"
#include "host/x11/ScreenGrabber.h"
#include "Platforms/MacOS/Utils/MacUtils.h"
#include "sdk/conf/FormatCodec.h"
#include "sdk/proc/DataFF.h"
#include "sdk/core/Statistics.h"
#include "Utils/CommonUtils.h"

namespace Tolbek {
namespace Vistrel {

namespace {

// Settings for a source that was given none: the first monitor listed, at its full size. With no
// monitor the id stays "0" and the area is 0 by 0. Neither a frame rate nor CAPTURE_AREA_GLOBAL is
// written here; Read and StartCapture take these from SetSettings.
Tolbek::Core::Property DefaultSettings()
{
    Tolbek::Core::Property tree(Keys::ROOT_ID);
    tree.SetChildT<long long>(Keys::DEVICE_TYPE, SCREEN);
    auto monitors = host::x11::ListMonitors();
    long long width = 0, height = 0;
    std::string id = "0";
    if (!monitors.empty()) {
        id = std::to_string(monitors.front().id);
        width = monitors.front().width;
        height = monitors.front().height;
    }
    tree.SetChildT<std::string>(Keys::DEVICE_ID, id);
    Tolbek::Core::Property& area = tree.SetChild(Keys::CAPTURE_AREA);
    Tolbek::Core::Property& leftTop = area.SetChild(Keys::LEFT_TOP);
    leftTop.SetChildT<long long>(Keys::X, 0);
    leftTop.SetChildT<long long>(Keys::Y, 0);
    Tolbek::Core::Property& size = area.SetChild(Keys::SIZE);
    size.SetChildT<long long>(Keys::WIDTH, width);
    size.SetChildT<long long>(Keys::HEIGHT, height);
    return tree;
}

// An int64 leaf, or a decimal text leaf (the default tree writes the display id as text).
long long ReadInt64(Tolbek::Core::Property const& leaf)
{
    // GetAvaliableDevices writes the id as a number, so both forms reach this point. std::stoll
    // throws on text that does not begin with a number; in StartCapture that happens before the
    // capturing flag is set.
    if (leaf.GetType() == Tolbek::PROPERTY_STRING)
        return std::stoll(leaf.GetString());
    return leaf.GetInt64();
}

// The caller passes its own function, file and line, so the exception points at the failing step
// in Read and not at this helper. An empty detail leaves only the general description.
[[noreturn]] void ThrowScreenshotFailed(std::string const& detail, char const* function, char const* file, int line)
{
    VistrelException e;
    e << ErrDescription("Failed to make screenshot");
    if (!detail.empty())
        e << Tolbek::TagDescription(detail);
    boost::throw_exception(e, boost::source_location(file, line, function));
}

} // namespace

MacScreenCaptureSource::MacScreenCaptureSource()
    : MacScreenCaptureSource(std::make_shared<host::x11::ScreenGrabber>())
{
}

// The frame rate is 0 until SetSettings, and Read throws unless the rate is positive, so settings
// have to come before the first Read.
MacScreenCaptureSource::MacScreenCaptureSource(std::shared_ptr<host::x11::IScreenImageSource> imageSource)
    : m_isCapturing(false),
      m_settings(DefaultSettings()),
      m_frameRate(0.0),
      m_displayId(0),
      m_grabCount(0),
      m_imageSource(std::move(imageSource))
{
}

MacScreenCaptureSource::~MacScreenCaptureSource() {}

// The caller must hold m_mutex. Methods that already hold it use this instead of GetPosition,
// which would lock the same non-recursive mutex again. The result is 0 while stopped or without a
// start time.
long long MacScreenCaptureSource::PositionLocked() const
{
    if (!m_isCapturing.load() || !m_captureStartTime || !m_lastGrabTime)
        return 0;
    return (m_lastGrabTime - m_captureStartTime).Microseconds();
}

long long MacScreenCaptureSource::GetPosition()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return PositionLocked();
}

boost::intrusive_ptr<Tolbek::Proc::IData> MacScreenCaptureSource::ReadStream()
{
    return Read();
}

Tolbek::Core::Property MacScreenCaptureSource::GetStatistic() const
{
    Tolbek::Core::Property root = Tolbek::Core::GetRootItem();
    root.Add(Tolbek::Core::MakeStatistics("GetStatistic", 0, 0));
    return root;
}

// Blocks the calling thread for up to about a frame period plus the grab. The lock is held for the
// schedule, released for the grab so that a stop or a position query need not wait for the X
// server, and taken again for the stamp.
boost::intrusive_ptr<Tolbek::Proc::IDataVideo> MacScreenCaptureSource::Read()
{
    if (!m_isCapturing.load())
        return nullptr;
    SteadyTime const entry = SteadyTime::Now();
    host::x11::Rect rect;
    SteadyTime startTime;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Written as a negation so that NaN is refused along with zero and negative rates, before
        // the rate is used as a divisor.
        if (!(m_frameRate > 0))
            ThrowScreenshotFailed("No positive frame rate in the settings", BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
        // Grab k is due k periods after the capture start, so the time a wait overran or a grab
        // took does not add up over a long recording. A source behind its schedule (its start
        // moved earlier to a common origin) catches up at no more than twice its rate.
        SteadyTime const origin = m_captureStartTime ? m_captureStartTime : entry;
        // At 25 frames a second with two grabs made, the third is due 3 * 1e9 / 25 = 120,000,000
        // ns after the origin. Multiplying afresh each time also keeps rounding from adding up.
        SteadyTime due = origin + SteadyTime::Duration(static_cast<std::int64_t>(
                                      static_cast<double>(m_grabCount + 1) * 1e9 / m_frameRate));
        if (m_lastGrabTime) {
            // Half a period, 20 ms at 25 frames a second, is the least gap between grabs. A source
            // one second behind thus makes up to 50 grabs a second against 25 falling due, and
            // needs about a second to catch up.
            SteadyTime const soonest =
                m_lastGrabTime + SteadyTime::Duration(static_cast<std::int64_t>(0.5e9 / m_frameRate));
            if ((soonest - due).Nanoseconds() > 0)
                due = soonest;
        }
        long long const sleep = (due - entry).Nanoseconds();
        // An overdue grab goes ahead without waiting. The wait releases the mutex, which lets
        // StopCapture in, and the predicate keeps a spurious wake-up from ending it early.
        if (sleep > 0) {
            // A stop ends the wait at once; a Read stopped while it waits grabs nothing.
            m_wake.wait_for(lock, std::chrono::nanoseconds(sleep), [this] { return !m_isCapturing.load(); });
        }
        if (!m_isCapturing.load())
            return nullptr;
        // Copied under the lock for use without it: StopCapture clears the start time, and a
        // picture finished after a stop still needs the one it was begun under.
        m_lastGrabTime = SteadyTime::Now();
        rect = m_grabRect;
        startTime = m_captureStartTime;
    }

    boost::intrusive_ptr<Tolbek::Proc::IDataVideo> frame;
    std::string error;
    // The grab itself as the frame when the image source can hand it out (no copy; the pictures
    // are opaque whatever their fourth byte holds), else a copy into a frame of our own.
    host::x11::SharedGrab shared;
    // An empty rectangle never reaches GrabShared; it takes the copying branch, where a null frame
    // is reported as an empty rectangle.
    host::x11::GrabStatus status = rect.IsEmpty() ? host::x11::GrabStatus::Unsupported
                                                  : m_imageSource->GrabShared(rect, &shared, &error);
    if (status == host::x11::GrabStatus::Ok) {
        frame = Tolbek::Proc::DataVideoFF::CreateOver(static_cast<std::uint32_t>(shared.width),
                                                      static_cast<std::uint32_t>(shared.height),
                                                      const_cast<std::uint8_t*>(shared.data),
                                                      static_cast<int>(shared.stride), std::move(shared.hold));
    } else if (status == host::x11::GrabStatus::Unsupported) {
        frame = MacUtils::CreateVideoFrame(rect.width, rect.height);
        if (!frame)
            ThrowScreenshotFailed("Empty capture rectangle", BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
        // Drops any text left by GrabShared, so that a failure below reports only what Grab said.
        error.clear();
        // The row length counts pixels and Grab takes bytes: 1920 pixels of BGRA make 7680.
        status = m_imageSource->Grab(rect, frame->GetData().Data(),
                                     static_cast<std::size_t>(frame->GetRowLength()) * 4, &error);
    }
    if (status != host::x11::GrabStatus::Ok)
        ThrowScreenshotFailed(error, BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
    // The picture is stamped with the moment the grab came back: the X server copies the pixels
    // when it gets to the request, which a busy server does some milliseconds after it was sent.
    SteadyTime const grabbed = SteadyTime::Now();

    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_isCapturing.load()) {
        // Stopped during the grab: the picture was taken before the stop and is the recording's
        // last one, stamped against the start it was taken under.
        if (!startTime)
            return nullptr;
        frame->SetTimeStamp((grabbed - startTime).Microseconds());
        return frame;
    }
    if (!m_captureStartTime)
        return nullptr;
    // Has to precede PositionLocked, which measures up to m_lastGrabTime. A grab that came back 43
    // ms after the start is stamped 43000.
    m_lastGrabTime = grabbed;
    long long const position = PositionLocked();
    frame->SetTimeStamp(position);
    // Counted only once a frame is complete, so a grab that threw leaves the schedule at the same
    // slot for the next Read.
    ++m_grabCount;
    return frame;
}

boost::intrusive_ptr<Tolbek::Conf::IFormatCodecVideo> MacScreenCaptureSource::GetFormatCodec() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto codec = Tolbek::Conf::IFormatCodecVideo::Create();
    // The size announced here is read from CAPTURE_AREA, while StartCapture takes the grabbed
    // rectangle from CAPTURE_AREA_GLOBAL; the settings must carry both.
    Tolbek::Core::Property const& size = m_settings[Keys::CAPTURE_AREA][Keys::SIZE];
    codec->InitByPixelAspect(static_cast<std::uint32_t>(size[Keys::WIDTH].GetInt64()),
                             static_cast<std::uint32_t>(size[Keys::HEIGHT].GetInt64()), 1, 1);
    codec->SetFrameRate(static_cast<std::uint32_t>(m_frameRate), 1);
    codec->GetProperty().SetChildT<long long>(Tolbek::Conf::IFormatCodecVideo::TAG_PIX_FMT, AV_PIX_FMT_BGRA);
    return codec;
}

QRect MacScreenCaptureSource::GetCapturingRect() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return CommonUtils::IPropertyToQRectGlobal(m_settings);
}

void MacScreenCaptureSource::StartCapture()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The rectangle is copied once per start, so a later SetSettings does not move a running
    // capture, though its frame rate applies from the next Read.
    Tolbek::Core::Property const& area = m_settings[Keys::CAPTURE_AREA_GLOBAL];
    m_grabRect.x = static_cast<int>(area[Keys::LEFT_TOP][Keys::X].GetInt64());
    m_grabRect.y = static_cast<int>(area[Keys::LEFT_TOP][Keys::Y].GetInt64());
    m_grabRect.width = static_cast<int>(area[Keys::SIZE][Keys::WIDTH].GetInt64());
    m_grabRect.height = static_cast<int>(area[Keys::SIZE][Keys::HEIGHT].GetInt64());
    m_displayId = ReadInt64(m_settings[Keys::DEVICE_ID]);
    m_captureStartTime = SteadyTime::Now();
    // Makes the position 0 until the first grab.
    m_lastGrabTime = m_captureStartTime;
    m_grabCount = 0;
    // Set last, because Read tests the flag before taking the lock.
    m_isCapturing.store(true);
}

void MacScreenCaptureSource::StopCapture()
{
    {
        // Changing the flag under the mutex keeps the stop from falling between Read's test of it
        // and its sleep, where the notification would be lost and Read would sleep its full time.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_isCapturing.store(false);
        m_captureStartTime = SteadyTime();
    }
    m_wake.notify_all();
}

SteadyTime MacScreenCaptureSource::GetCaptureStartTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_captureStartTime;
}

void MacScreenCaptureSource::SetCaptureStartTime(SteadyTime const& startTime)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A Read already asleep keeps the due time it worked out, but stamps its frame against the new
    // origin.
    m_captureStartTime = startTime;
}

void MacScreenCaptureSource::SetSettings(Tolbek::Core::Property const& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings = settings;
    m_frameRate = m_settings[Keys::VIDEO][Keys::FRAME_RATE].GetDouble();
}

double MacScreenCaptureSource::GetAverageNumReadsPerSecond() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Microseconds become seconds: 50 grabs at position 2,000,000 give 25.0.
    return static_cast<double>(m_grabCount) / (static_cast<double>(PositionLocked()) / 1000000.0);
}

Tolbek::Core::Property MacScreenCaptureSource::GetAvaliableDevices()
{
    Tolbek::Core::Property list(Keys::ROOT_ID);
    auto monitors = host::x11::ListMonitors();
    // At most the first twenty monitors are listed.
    if (monitors.size() > 20)
        monitors.resize(20);
    for (auto const& m : monitors) {
        Tolbek::Core::Property entry(Keys::ROOT_ID);
        entry.SetChildT<long long>(Keys::DEVICE_TYPE, SCREEN);
        entry.SetChildT<long long>(Keys::DEVICE_ID, static_cast<long long>(m.id));
        std::string const title =
            m.name.empty() ? QCoreApplication::translate("", "Monitor").toUtf8().toStdString() : m.name;
        entry.SetChildT<std::string>(Keys::TITLE, title);
        entry.SetChildT<long long>(Keys::SCREEN_TYPE, 0);
        Tolbek::Core::Property& area = entry.SetChild(Keys::CAPTURE_AREA);
        Tolbek::Core::Property& leftTop = area.SetChild(Keys::LEFT_TOP);
        // The monitor's own corner as ListMonitors gives it, unlike the 0, 0 in DefaultSettings.
        leftTop.SetChildT<long long>(Keys::X, m.x);
        leftTop.SetChildT<long long>(Keys::Y, m.y);
        Tolbek::Core::Property& size = area.SetChild(Keys::SIZE);
        size.SetChildT<long long>(Keys::WIDTH, m.width);
        size.SetChildT<long long>(Keys::HEIGHT, m.height);
        entry.SetChildT<double>(Keys::SCREEN_SCALE, MacUtils::GetScreenScale(static_cast<void*>(nullptr)));
        list.Add(entry);
    }
    return list;
}

long long MacScreenCaptureSource::GetCurrentDisplayID()
{
    return static_cast<long long>(host::x11::MainMonitorId());
}

} // namespace Vistrel
} // namespace Tolbek
