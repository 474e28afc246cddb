#pragma once
// Helpers that turn what the window system reports into plain values: the mouse position, screen
// scales, window rectangles and media frames made from screen images.
//
// Coordinates:
//  - Cocoa screen coordinates (NSPoint, the screens' frames): origin at the bottom-left corner of the
//    first screen (the main monitor), y growing upwards, doubles. On X11 they are the root window's
//    pixels flipped against the first screen's height: cocoa = (x, h0 - y).
//  - Qt global coordinates (QPoint, QRect): the root window's pixels, y growing downwards; the flip
//    against the first screen's height turns Cocoa coordinates back into them.
//  - CoreGraphics global coordinates (CGRect of windows and displays): the root window's pixels too.
// Points are pixels: every screen scale is 1.0.

#include <QPoint>
#include <QRect>

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/proc/IData.h"

struct AVFrame;

namespace host {
namespace x11 {
struct Image;
}
}  // namespace host

namespace Tolbek {
namespace Vistrel {

struct NSPoint {
    double x = 0;
    double y = 0;
};

struct CGRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

namespace MacUtils {

// The mouse position in Qt global coordinates.
QPoint CursorPosition();
// The mouse position in Cocoa coordinates, moved onto the nearest screen when it lies on none, each
// coordinate floored.
NSPoint clampedMouseLocation();

// The same two computations on given values: the raw mouse position and the screens' frames, both in
// Cocoa coordinates, the first screen first. With no screen at all the position is only floored.
NSPoint clampedMouseLocation(NSPoint mouse, std::vector<CGRect> const& screenFrames);
QPoint CursorPosition(NSPoint mouse, std::vector<CGRect> const& screenFrames);

// What the window system reports now: the raw mouse position and the monitors' frames, in Cocoa
// coordinates, the main monitor first.
NSPoint MouseLocation();
std::vector<CGRect> ScreenFrames();

double GetScreenScale(void* screen);
double GetScreenScale(long long displayId);

// The window's bounds in global coordinates; all four 0 when the window no longer exists.
CGRect GetWindowRect(long long windowId);
// True while the window exists.
bool WindowIDIsValid(long long windowId);

// A new 32-bit BGRA frame of that size whose pixels the caller writes through GetData()
// (GetRowLength() pixels a row); they are not cleared. Null for an empty size.
boost::intrusive_ptr<Tolbek::Proc::IDataVideo> CreateVideoFrame(int width, int height);
// A new BGRA frame holding a copy of the image's pixels.
boost::intrusive_ptr<Tolbek::Proc::IDataVideo> CreateIDataVideoFromImage(host::x11::Image const& image);

// UTF-8 text from the window system's text: "" for a null pointer.
std::string ConvertToUTF8StdString(char const* text);

// Copies image bytes into the first plane of an FFmpeg frame. Throws std::invalid_argument
// "Invalid source image parameters" for a null source or a zero size, and std::logic_error
// "width and height of sourceImage must be lesser or equal to destFrame!!!" when the image is
// larger than the frame.
void CopyImageDataToAVFrame(std::uint8_t const* data, std::size_t dataSize, std::size_t bytesPerRow,
                            std::size_t width, std::size_t height, AVFrame& frame);

}  // namespace MacUtils
}  // namespace Vistrel
}  // namespace Tolbek

// The operating system's major, minor and patch numbers (the kernel release); 10, 0, 0 when they
// cannot be read. Each pointer may be null.
void GetSystemVersion(unsigned int* major, unsigned int* minor, unsigned int* patch);
