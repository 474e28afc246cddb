// Pixel conversions and helpers of the X11 layer that need no server.
#include <gtest/gtest.h>

#include "host/x11/Cursor.h"
#include "host/x11/Displays.h"
#include "host/x11/Image.h"
#include "host/x11/MouseButtons.h"

#include <X11/Xlib.h>

#include <cstring>

using namespace host::x11;

namespace {

// Describes one source pixel format together with the result it must give. The pixel is stored as
// bytes in memory and not as a number, so byteOrder decides how the masks apply to it.
struct Layout {
    const char* name;
    int depth;
    int bpp;
    int byteOrder;
    unsigned long red, green, blue;
    std::vector<uint8_t> pixel;   // one source pixel as it lies in memory
    uint8_t b, g, r;              // what it must become
};

// Builds the image by hand, without a server. The image points into data, which the caller owns
// and must keep alive and unresized while the image is in use.
XImage MakeImage(const Layout& layout, std::vector<uint8_t>& data, int width, int height, int padding) {
    XImage image{};
    image.width = width;
    image.height = height;
    image.format = ZPixmap;
    image.depth = layout.depth;
    image.bits_per_pixel = layout.bpp;
    image.byte_order = layout.byteOrder;
    image.red_mask = layout.red;
    image.green_mask = layout.green;
    image.blue_mask = layout.blue;
    // The padding makes rows longer than their pixels: three pixels of 24 bits with 4 bytes of
    // padding give 13 bytes. A converter that works out the row length from the width would read
    // the 0xEE filler.
    image.bytes_per_line = width * (layout.bpp / 8) + padding;
    data.assign(static_cast<size_t>(image.bytes_per_line) * height, 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(&data[y * image.bytes_per_line + x * (layout.bpp / 8)], layout.pixel.data(), layout.pixel.size());
    image.data = reinterpret_cast<char*>(data.data());
    return image;
}

}  // namespace

TEST(ConvertImageToBgra, TrueColourLayoutsBecomeOpaqueBgra) {
    // Channels are scaled to the full range of 0 to 255. The bytes 00 f8 read as 0xf800, where the
    // five red bits are all set, so 31 becomes 255; in the 10-bit row 0x3ff becomes 255 too. The
    // 0x7f in an unused byte must not end up as alpha.
    const Layout layouts[] = {
        {"32 bpp BGRX", 24, 32, LSBFirst, 0xff0000, 0xff00, 0xff, {0x10, 0x20, 0x30, 0x00}, 0x10, 0x20, 0x30},
        {"32 bpp big-endian XRGB", 24, 32, MSBFirst, 0xff0000, 0xff00, 0xff, {0x00, 0x30, 0x20, 0x10}, 0x10, 0x20, 0x30},
        {"32 bpp RGBX order", 24, 32, LSBFirst, 0xff, 0xff00, 0xff0000, {0x30, 0x20, 0x10, 0x7f}, 0x10, 0x20, 0x30},
        {"24 bpp packed", 24, 24, LSBFirst, 0xff0000, 0xff00, 0xff, {0x10, 0x20, 0x30}, 0x10, 0x20, 0x30},
        {"16 bpp 565 white", 16, 16, LSBFirst, 0xf800, 0x07e0, 0x001f, {0xff, 0xff}, 0xff, 0xff, 0xff},
        {"16 bpp 565 pure red", 16, 16, LSBFirst, 0xf800, 0x07e0, 0x001f, {0x00, 0xf8}, 0x00, 0x00, 0xff},
        {"15 bpp 555 green", 15, 16, LSBFirst, 0x7c00, 0x03e0, 0x001f, {0xe0, 0x03}, 0x00, 0xff, 0x00},
        {"30 bpp 10-bit channels", 30, 32, LSBFirst, 0x3ff00000, 0xffc00, 0x3ff, {0xff, 0x03, 0x00, 0x00}, 0xff, 0x00, 0x00},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::vector<uint8_t> data;
        XImage image = MakeImage(layout, data, 3, 2, 4);  // rows padded beyond the pixels
        // A row needs 12 bytes but gets 20, so writes past the third pixel show up as a changed
        // 0x55.
        const size_t stride = 3 * 4 + 8;
        std::vector<uint8_t> out(stride * 2, 0x55);
        std::string error;
        ASSERT_TRUE(ConvertImageToBgra(image, out.data(), stride, &error)) << error;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const uint8_t* p = &out[y * stride + x * 4];
                EXPECT_EQ(p[0], layout.b);
                EXPECT_EQ(p[1], layout.g);
                EXPECT_EQ(p[2], layout.r);
                EXPECT_EQ(p[3], 255);
            }
        EXPECT_EQ(out[3 * 4], 0x55) << "the destination's row padding is left alone";
    }
}

TEST(ConvertImageToBgra, RefusesLayoutsItCannotConvert) {
    // Conversion needs a mask of adjoining bits for each channel. Zero masks give no position, and
    // 0xf0f000 has a hole between its set bits.
    const Layout layouts[] = {
        {"8 bpp palette", 8, 8, LSBFirst, 0, 0, 0, {0x01}, 0, 0, 0},
        {"32 bpp without masks", 24, 32, LSBFirst, 0, 0, 0, {0, 0, 0, 0}, 0, 0, 0},
        {"scattered mask", 24, 32, LSBFirst, 0xf0f000, 0xff00, 0xff, {0, 0, 0, 0}, 0, 0, 0},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::vector<uint8_t> data;
        XImage image = MakeImage(layout, data, 2, 2, 0);
        std::vector<uint8_t> out(16);
        std::string error;
        EXPECT_FALSE(ConvertImageToBgra(image, out.data(), 8, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(Rects, IntersectAndFillBlack) {
    // The second area would reach to 1940 and 1100, so it is cut at 1920 and 1080, which leaves 20
    // by 20. Right and bottom edges are exclusive: in the next line, areas that meet at x = 10
    // share no pixel.
    EXPECT_EQ(Intersect({0, 0, 1920, 1080}, {1900, 1060, 40, 40}), (Rect{1900, 1060, 20, 20}));
    EXPECT_TRUE(Intersect({0, 0, 10, 10}, {10, 0, 5, 5}).IsEmpty());
    EXPECT_TRUE(Intersect({0, 0, 10, 10}, {-20, -20, 5, 5}).IsEmpty());
    // Rows are 12 bytes but two pixels fill just 8, so byte 8 is the first one that must keep its
    // 7.
    std::vector<uint8_t> buffer(2 * 12, 7);
    FillBlack(buffer.data(), 12, 2, 2);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[3], 255);
    EXPECT_EQ(buffer[8], 7) << "beyond the width";
}

TEST(CursorPixels, MaskedTo32BitsAndUnpremultiplied) {
    // XFixes hands out one pixel per unsigned long; only the low 32 bits count.
    const unsigned long junk = sizeof(unsigned long) > 4 ? (0xDEADBEEFul << 16 << 16) : 0;
    // Straight colour is the premultiplied value times 255 divided by alpha. For 0x40 at alpha
    // 0x80 this is 127.5, rounded up to 0x80. At alpha 0 there is nothing to divide by and the
    // result is 0.
    const unsigned long pixels[] = {
        junk | 0xff102030ul,   // opaque: unchanged
        junk | 0x80400000ul,   // half-transparent red 0x40 premultiplied -> 0x80 straight
        junk | 0x00000000ul,   // transparent
        junk | 0x40404040ul,   // quarter alpha grey -> white
    };
    uint32_t out[4];
    UnpremultiplyCursorPixels(pixels, 4, out);
    EXPECT_EQ(out[0], 0xff102030u);
    EXPECT_EQ(out[1], 0x80800000u);
    EXPECT_EQ(out[2], 0u);
    EXPECT_EQ(out[3], 0x40ffffffu);
}

TEST(Edid, MonitorNameDescriptor) {
    unsigned char edid[128] = {};
    EXPECT_EQ(MonitorNameFromEdid(edid, sizeof edid), "");
    EXPECT_EQ(MonitorNameFromEdid(edid, 64), "") << "too short a block";
    // Descriptors are 18 bytes long and start at byte 54, so the name is found beyond the first
    // slot as well. Its text field is 13 bytes without a terminating zero; the name ends at the
    // newline, and the padding is left out.
    unsigned char* d = edid + 54 + 18;  // the second descriptor
    d[3] = 0xFC;
    std::memcpy(d + 5, "Flat 24\n     ", 13);
    EXPECT_EQ(MonitorNameFromEdid(edid, sizeof edid), "Flat 24");
}

TEST(MouseButtons, XButtonNumbers) {
    // Buttons 4 to 7 are the wheel directions in X and are not reported as clicks. From 8 on,
    // buttons are reported as Other. For an unreported number the output value is not checked.
    struct Case {
        int x;
        bool reported;
        MouseButton button;
    } cases[] = {{0, false, MouseButton::Left},  {1, true, MouseButton::Left},   {2, true, MouseButton::Middle},
                 {3, true, MouseButton::Right},  {4, false, MouseButton::Left},  {5, false, MouseButton::Left},
                 {6, false, MouseButton::Left},  {7, false, MouseButton::Left},  {8, true, MouseButton::Other},
                 {9, true, MouseButton::Other}};
    for (const auto& c : cases) {
        MouseButton b = MouseButton::Left;
        EXPECT_EQ(MouseButtonFromX(c.x, &b), c.reported) << c.x;
        if (c.reported) {
            EXPECT_EQ(b, c.button) << c.x;
        }
    }
}
