#pragma once
// Screen images as 32-bit BGRA (blue first in memory, alpha 255), and the seam through which the
// display capture source gets them.

struct _XImage;

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host::x11 {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool IsEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const Rect& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

Rect Intersect(const Rect& a, const Rect& b);

enum class GrabStatus {
    Ok,
    DisplayGone,   // no connection to the X server, or it went away
    Unsupported,   // the server's pixel layout cannot be turned into 32-bit BGRA
    Failed,        // the server refused the request
};

// A grab handed out where it was made: `height` rows of `width` 32-bit pixels (B, G, R in memory,
// the fourth byte whatever the server left there: treat the picture as opaque), `stride` bytes
// apart, valid while `hold` (or a copy of it) lives. Any thread may release it.
struct SharedGrab {
    const uint8_t* data = nullptr;
    size_t stride = 0;
    int width = 0;
    int height = 0;
    std::shared_ptr<void> hold;
};

// Where the display capture source gets its pixels from: the X server (ScreenGrabber) or, in tests,
// frames fed directly.
class IScreenImageSource {
public:
    virtual ~IScreenImageSource() = default;
    // The pixels of `area` without a copy, when the source can hand them out so (the area on the
    // screen, the server's pixels in that layout, not too many grabs still held); Unsupported
    // otherwise, and the caller uses Grab.
    virtual GrabStatus GrabShared(const Rect& area, SharedGrab* out, std::string* error) {
        (void)area;
        (void)out;
        (void)error;
        return GrabStatus::Unsupported;
    }
    // Writes the pixels of `area` (global pixels) into `dst`, `area.height` rows of `area.width` BGRA
    // pixels, `stride` bytes apart. Pixels outside the screen are black; alpha is always 255. On any
    // status but Ok the buffer's contents are undefined and `error` (when given) says why.
    virtual GrabStatus Grab(const Rect& area, uint8_t* dst, size_t stride, std::string* error) = 0;
};

// A picture of its own size, rows of width * 4 bytes, BGRA.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
    size_t stride() const { return static_cast<size_t>(width) * 4; }
};

// Converts a ZPixmap image of a true-colour visual (16, 24 or 32 bits per pixel, either byte order)
// into BGRA with alpha 255, `image.height` rows written `dstStride` bytes apart. Returns false, with the
// reason in `error`, for layouts it cannot convert (palette visuals, fewer than 16 bits per pixel).
bool ConvertImageToBgra(const struct _XImage& image, uint8_t* dst, size_t dstStride, std::string* error);

// Fills `rows` rows of `width` pixels with opaque black.
void FillBlack(uint8_t* dst, size_t stride, int width, int rows);

}  // namespace host::x11
