/*
 * Converts between the root window's pixels, whose y grows downwards, and Cocoa coordinates, whose
 * y grows upwards, and copies screen images into media frames. Parameterless mouse functions take
 * one snapshot of the monitors and pass it to the overloads that do the arithmetic on given
 * values. The flip uses the first monitor's height, so the order of the monitor list matters.
 * Window rectangles are not flipped.
 */
#include "Platforms/MacOS/Utils/MacUtils.h"

#include <sys/utsname.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <boost/throw_exception.hpp>

extern "C" {
#include <libavutil/frame.h>
}

#include "host/x11/Cursor.h"
#include "host/x11/Displays.h"
#include "host/x11/Image.h"
#include "host/x11/Windows.h"

namespace Tolbek {
namespace Vistrel {
namespace MacUtils {

namespace {

// Left and bottom edges inside, right and top edges outside.
bool PointInRect(NSPoint p, CGRect const& r)
{
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

} // namespace

// Looks for a screen containing the point and otherwise remembers the closest one, measured as
// horizontal plus vertical distance. With screens {0, 0, 1920, 1080} and {1920, 0, 1280, 1024},
// the point (2000, 1050) is 80 from the first and 26 from the second, so it lands on the second at
// (2000, 1023).
NSPoint clampedMouseLocation(NSPoint p, std::vector<CGRect> const& screens)
{
    bool onScreen = false;
    float nearestDistance = std::numeric_limits<float>::max();
    int nearest = -1;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        CGRect const& f = screens[i];
        if (PointInRect(p, f)) {
            onScreen = true;
            break;
        }
        double dx = f.x > p.x ? f.x - p.x : (p.x > f.x + f.width ? p.x - (f.x + f.width) : 0.0);
        double dy = f.y > p.y ? f.y - p.y : (p.y > f.y + f.height ? p.y - (f.y + f.height) : 0.0);
        float d = static_cast<float>(dx) + static_cast<float>(dy);
        // The strict comparison keeps the earlier screen on a tie, which favours the main monitor.
        if (d < nearestDistance) {
            nearestDistance = d;
            nearest = static_cast<int>(i);
        }
    }
    if (onScreen || nearest < 0) {
        // With no screen at all there is nothing to clamp onto: the raw position stands.
        return NSPoint{std::floor(p.x), std::floor(p.y)};
    }
    CGRect const& f = screens[nearest];
    // The right and top edges count as outside, so the largest coordinate kept is one less than
    // the edge: 1919 for a screen 1920 wide starting at 0.
    double x = p.x > f.x + f.width - 1 ? f.x + f.width - 1 : (f.x > p.x ? f.x : p.x);
    double y = p.y > f.y + f.height - 1 ? f.y + f.height - 1 : (f.y > p.y ? f.y : p.y);
    return NSPoint{std::floor(x), std::floor(y)};
}

QPoint CursorPosition(NSPoint mouse, std::vector<CGRect> const& screens)
{
    NSPoint q = clampedMouseLocation(mouse, screens);
    // Must be the same height that MouseLocationOn flipped with. On a 1080-high first screen,
    // pixel row 300 becomes 780 and comes back as 300; with no screens both sides use 0, so the
    // row becomes -300 and returns as 300.
    double h = screens.empty() ? 0.0 : screens.front().height;
    return QPoint(static_cast<int>(q.x), static_cast<int>(h - q.y));
}

namespace {

std::vector<CGRect> FramesOf(std::vector<host::x11::Monitor> const& monitors)
{
    std::vector<CGRect> frames;
    if (monitors.empty())
        return frames;
    double const h0 = monitors.front().height;
    for (auto const& m : monitors)
        frames.push_back(CGRect{double(m.x), h0 - (m.y + m.height), double(m.width), double(m.height)});
    return frames;
}

NSPoint MouseLocationOn(std::vector<host::x11::Monitor> const& monitors)
{
    int x = 0, y = 0;
    host::x11::PointerPosition(&x, &y);
    double const h0 = monitors.empty() ? 0.0 : monitors.front().height;
    return NSPoint{double(x), h0 - y};
}

} // namespace

std::vector<CGRect> ScreenFrames()
{
    return FramesOf(host::x11::ListMonitors(false));
}

NSPoint MouseLocation()
{
    return MouseLocationOn(host::x11::ListMonitors(false));
}

NSPoint clampedMouseLocation()
{
    // Listed once for both the point and the frames; two separate lists could disagree about the
    // first height if the monitors changed in between.
    auto const monitors = host::x11::ListMonitors(false);
    return clampedMouseLocation(MouseLocationOn(monitors), FramesOf(monitors));
}

QPoint CursorPosition()
{
    auto const monitors = host::x11::ListMonitors(false);
    return CursorPosition(MouseLocationOn(monitors), FramesOf(monitors));
}

double GetScreenScale(void*)
{
    return 1.0;
}

double GetScreenScale(long long)
{
    return 1.0;
}

CGRect GetWindowRect(long long windowId)
{
    CGRect result;
    host::x11::Rect bounds;
    // Ids of zero or below are rejected before the cast, which would turn a negative one into a
    // huge unsigned id. The result then keeps its zero defaults.
    if (windowId > 0 && host::x11::WindowBounds(static_cast<unsigned long>(windowId), &bounds))
        result = CGRect{double(bounds.x), double(bounds.y), double(bounds.width), double(bounds.height)};
    return result;
}

bool WindowIDIsValid(long long windowId)
{
    return windowId > 0 && host::x11::WindowExists(static_cast<unsigned long>(windowId));
}

boost::intrusive_ptr<Tolbek::Proc::IDataVideo> CreateIDataVideoFromImage(host::x11::Image const& image)
{
    auto frame = CreateVideoFrame(image.width, image.height);
    // Null for an empty image or one with a side above the limit in CreateVideoFrame.
    if (!frame)
        return frame;
    std::uint8_t* dst = frame->GetData().Data();
    // The row length is in pixels and each takes 4 bytes. It may exceed the image's width, so rows
    // are copied one by one, each to its own offset.
    std::size_t const dstStride = static_cast<std::size_t>(frame->GetRowLength()) * 4;
    for (int y = 0; y < image.height; ++y)
        std::memcpy(dst + y * dstStride, image.bgra.data() + y * image.stride(), image.stride());
    return frame;
}

std::string ConvertToUTF8StdString(char const* text)
{
    return text ? std::string(text) : std::string();
}

void CopyImageDataToAVFrame(std::uint8_t const* data, std::size_t dataSize, std::size_t bytesPerRow,
                            std::size_t width, std::size_t height, AVFrame& frame)
{
    if (!data || dataSize == 0 || bytesPerRow == 0 || width == 0 || height == 0)
        boost::throw_exception(std::invalid_argument("Invalid source image parameters"), BOOST_CURRENT_LOCATION);
    if (width > static_cast<std::size_t>(frame.width) || height > static_cast<std::size_t>(frame.height))
        boost::throw_exception(std::logic_error("width and height of sourceImage must be lesser or equal to destFrame!!!"),
                               BOOST_CURRENT_LOCATION);
    std::size_t const lineSize = static_cast<std::size_t>(frame.linesize[0]);
    // Equal strides allow one copy of the whole block, padding included.
    if (lineSize == bytesPerRow) {
        // Never more than the frame's plane holds.
        std::memcpy(frame.data[0], data, std::min(dataSize, lineSize * static_cast<std::size_t>(frame.height)));
        return;
    }
    std::size_t const rowBytes = std::min(lineSize, bytesPerRow);
    // Stops before a row the source cannot fill. With 400 bytes per source row, 384 per frame row
    // and 1000 bytes of data, rows 0 and 1 end at 384 and 784 and are copied; row 2 would end at
    // 1184 and is not.
    for (std::size_t y = 0; y < height && (y * bytesPerRow + rowBytes) <= dataSize; ++y)
        std::memcpy(frame.data[0] + y * lineSize, data + y * bytesPerRow, rowBytes);
}

} // namespace MacUtils
} // namespace Vistrel
} // namespace Tolbek

void GetSystemVersion(unsigned int* major, unsigned int* minor, unsigned int* patch)
{
    unsigned int v[3] = {10, 0, 0};
    utsname name;
    // Two numbers are enough: "6.8-rc1" gives 6 and 8 and leaves the patch at its preset 0.
    if (uname(&name) == 0 && std::sscanf(name.release, "%u.%u.%u", &v[0], &v[1], &v[2]) >= 2) {
        // read
    } else {
        std::fprintf(stderr, "Unable to obtain system version: %ld\n", static_cast<long>(errno));
        // Reset because a release with a single number has already overwritten the major value.
        v[0] = 10;
        v[1] = 0;
        v[2] = 0;
    }
    if (major)
        *major = v[0];
    if (minor)
        *minor = v[1];
    if (patch)
        *patch = v[2];
}
