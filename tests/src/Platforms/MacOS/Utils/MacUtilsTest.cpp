// Coordinate conversions, frames and copies of the platform utilities (no X server needed).
#include <gtest/gtest.h>

#include "Platforms/MacOS/Utils/MacUtils.h"
#include "host/x11/Image.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <stdexcept>

using namespace Tolbek::Vistrel;

TEST(MacUtilsCursor, CocoaToQtConversionAndClamping)
{
    // The cases share one conversion: the mouse is floored to whole points, clamped into the
    // nearest screen, then flipped into Qt's top-down axis by subtracting y from the first
    // screen's height. For one screen and mouse (100, 200) that is 900 - 200 = 700.
    const std::vector<CGRect> one{{0, 0, 1440, 900}};
    // Second screen right of the first, tops aligned (Cocoa: the same bottom edge here, same height).
    const std::vector<CGRect> two{{0, 0, 1440, 900}, {1440, 0, 1920, 900}};
    // Two screens left of the mouse, equally far from it.
    const std::vector<CGRect> equal{{100, 0, 100, 100}, {100, 200, 100, 100}};
    struct Case {
        const char* name;
        std::vector<CGRect> screens;
        NSPoint mouse;
        // Right and top edges are exclusive, so x 1440 on a screen 1440 wide clamps to 1439. In
        // the tie case the distance counts to the edge at y 100, 50 away; counted to the last
        // inside point, 99, it would be 51 and the second screen would win.
        NSPoint clamped;
        // Without screens the flip height is 0, so a floored y of 34 becomes -34.
        QPoint qt;
    } cases[] = {
        {"on the first screen", one, {100, 200}, {100, 200}, {100, 700}},
        {"fractions are floored", one, {100.7, 200.2}, {100, 200}, {100, 700}},
        {"right edge lies on no screen", one, {1440, 300}, {1439, 300}, {1439, 600}},
        {"top edge lies on no screen", one, {10, 900}, {10, 899}, {10, 1}},
        {"far off to the lower left", one, {-50, -70}, {0, 0}, {0, 900}},
        {"on the second screen", two, {1500, 10}, {1500, 10}, {1500, 890}},
        {"equally far: the first screen wins", equal, {50, 150}, {100, 99}, {100, 1}},
        {"no screen at all: the raw position", {}, {12.5, 34.9}, {12, 34}, {12, -34}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSPoint clamped = MacUtils::clampedMouseLocation(c.mouse, c.screens);
        EXPECT_DOUBLE_EQ(clamped.x, c.clamped.x);
        EXPECT_DOUBLE_EQ(clamped.y, c.clamped.y);
        EXPECT_EQ(MacUtils::CursorPosition(c.mouse, c.screens), c.qt);
    }
}

TEST(MacUtilsScale, EveryScreenIsOnePointPerPixel)
{
    EXPECT_EQ(MacUtils::GetScreenScale(static_cast<void*>(nullptr)), 1.0);
    EXPECT_EQ(MacUtils::GetScreenScale(12345LL), 1.0);
}

TEST(MacUtilsFrames, ImageCopyAndEmptySizes)
{
    host::x11::Image image;
    image.width = 3;
    image.height = 2;
    // Blue holds the pixel's index and the other channels stay constant, so one byte tells which
    // pixel landed where.
    for (int i = 0; i < 3 * 2; ++i) {
        image.bgra.push_back(static_cast<uint8_t>(i));
        image.bgra.push_back(10);
        image.bgra.push_back(20);
        image.bgra.push_back(255);
    }
    auto frame = MacUtils::CreateIDataVideoFromImage(image);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetWidth(), 3);
    EXPECT_EQ(frame->GetHeight(), 2);
    const uint8_t* p = frame->GetData().Data();
    // The row length counts pixels, so it is multiplied by 4 for bytes and may exceed the width.
    // Row 1, column 2 is pixel 3 + 2 = 5, the last one.
    const int row = frame->GetRowLength() * 4;
    EXPECT_EQ(p[row + 2 * 4], 5);
    EXPECT_EQ(p[row + 2 * 4 + 3], 255);
    // A zero or negative side gives a null frame, not an exception.
    EXPECT_FALSE(MacUtils::CreateVideoFrame(0, 10));
    EXPECT_FALSE(MacUtils::CreateVideoFrame(10, -1));
}

TEST(MacUtilsFrames, CopyImageDataToAVFrame)
{
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_BGRA;
    frame->width = 4;
    frame->height = 3;
    // FFmpeg sizes the buffer from format, width and height, so these three must be set first.
    ASSERT_EQ(av_frame_get_buffer(frame, 64), 0);
    // Source rows are packed, 16 bytes each. With 48 bytes in all, every value equals its own
    // offset without wrapping.
    std::vector<uint8_t> source(4 * 4 * 3);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i);

    // std::invalid_argument derives from std::logic_error, so these two checks are the strict
    // ones; the size mismatches below would accept either type.
    EXPECT_THROW(MacUtils::CopyImageDataToAVFrame(nullptr, 10, 16, 4, 3, *frame), std::invalid_argument);
    EXPECT_THROW(MacUtils::CopyImageDataToAVFrame(source.data(), 0, 16, 4, 3, *frame), std::invalid_argument);
    EXPECT_THROW(MacUtils::CopyImageDataToAVFrame(source.data(), source.size(), 16, 5, 3, *frame), std::logic_error);
    EXPECT_THROW(MacUtils::CopyImageDataToAVFrame(source.data(), source.size(), 16, 4, 4, *frame), std::logic_error);

    // The frame's rows are padded to 64 bytes: the copy goes row by row.
    ASSERT_EQ(frame->linesize[0], 64);
    MacUtils::CopyImageDataToAVFrame(source.data(), source.size(), 16, 4, 3, *frame);
    EXPECT_EQ(frame->data[0][0], 0);
    // Row 1 starts at 64 in the frame but at 16 in the source, so its byte 5 holds 21. One flat
    // copy of 48 bytes would never reach this row.
    EXPECT_EQ(frame->data[0][64 + 5], 16 + 5);
    EXPECT_EQ(frame->data[0][128 + 15], 32 + 15);
    av_frame_free(&frame);
}

TEST(MacUtilsText, Utf8TextAndSystemVersion)
{
    EXPECT_EQ(MacUtils::ConvertToUTF8StdString(nullptr), "");
    EXPECT_EQ(MacUtils::ConvertToUTF8StdString(u8"caf\u00e9"), "caf\xc3\xa9");
    // The 99 is a marker that shows whether minor was written, since 0 is a valid minor version. A
    // null pointer skips the third part.
    unsigned major = 0, minor = 99;
    GetSystemVersion(&major, &minor, nullptr);
    EXPECT_GT(major, 0u);
    EXPECT_NE(minor, 99u);
}
