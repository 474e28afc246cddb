/*
 * Checks how a cursor tracker turns the window system's cursor picture and pointer position into
 * samples. The source reads both through callbacks, so each test edits the fields of a Tracker and
 * then calls Read() or GetCurrentCursorImage() to see the effect. Shape numbers build up inside
 * one source, so the order of reads matters within a test. The last test walks through the capture
 * states, from before the start to after the stop.
 */
#include "Core/CaptureSource/Cursor/CursorMovementCaptureSource.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"

namespace Tolbek {
namespace Vistrel {
namespace {

using namespace std::chrono_literals;

// Pixels as a window system might hand them out: rows longer than the picture (padding filled with
// junk), in a format of its own.
struct ForeignPicture
{
    // Needs a four-byte pixel format and bytesPerLine of at least width * 4; with less, the last
    // row would be written past the end of the buffer.
    ForeignPicture(int width, int height, int bytesPerLine, QImage::Format format, std::uint32_t value)
        : bytes(static_cast<std::size_t>(bytesPerLine) * height, 0xEE)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::memcpy(bytes.data() + y * bytesPerLine + x * 4, &value, 4);
        // QImage wraps this memory without copying it, so the image is valid only while bytes
        // lives and keeps its allocation.
        image = QImage(bytes.data(), width, height, bytesPerLine, format);
    }
    std::vector<uchar> bytes;
    QImage image;
};

// A source whose callbacks read this object's fields at call time. They capture this, so a Tracker
// must stay where it was built: a copy would share a source that still reads the first object.
struct Tracker
{
    Tracker()
    {
        source = new CursorMovementCaptureSource(
            [this](SystemCursor& out) {
                // Returning false, with out left untouched, stands for a system that has no cursor
                // at all, unlike a cursor that is merely not visible.
                if (!present)
                    return false;
                out = cursor;
                return true;
            },
            [this] { return position; });
    }
    boost::intrusive_ptr<CursorMovementCaptureSource> source;
    SystemCursor cursor;
    bool present = true;
    QPoint position;
};

TEST(CursorMovementCaptureSourceTest, ConvertsPicturesWithTheirOwnRowLengthAndFormatToStraightArgb)
{
    struct Case
    {
        char const* name;
        int width, height, bytesPerLine;
        QImage::Format format;
        std::uint32_t value;     // one pixel as stored in that format
        QSize size;              // the cursor's size in points
        std::uint32_t expected;  // ARGB, straight alpha
    };
    // In the premultiplied row, red is stored as 0x80 at alpha 0x80, so the straight value is 0x80
    // * 255 / 0x80 = 0xFF. In the last row 8 x 8 pixels cover 4 x 4 points, so the result must be
    // scaled down to 4 x 4.
    Case const cases[] = {
        {"straight, padded rows", 5, 3, 5 * 4 + 12, QImage::Format_ARGB32, 0x80FF0000u, QSize(5, 3), 0x80FF0000u},
        {"premultiplied, padded rows", 6, 4, 6 * 4 + 8, QImage::Format_ARGB32_Premultiplied, 0x80800000u,
         QSize(6, 4), 0x80FF0000u},
        {"byte order R, G, B, A", 3, 3, 3 * 4 + 4, QImage::Format_RGBA8888, 0xFF0000FFu /* bytes FF 00 00 FF */,
         QSize(3, 3), 0xFFFF0000u},
        {"twice the points", 8, 8, 8 * 4 + 4, QImage::Format_ARGB32, 0xFF00FF00u, QSize(4, 4), 0xFF00FF00u},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ForeignPicture picture(c.width, c.height, c.bytesPerLine, c.format, c.value);
        Tracker t;
        t.cursor.picture = picture.image;
        t.cursor.size = c.size;
        t.cursor.hotSpot = QPoint(1, 2);
        ICursorManager::Cursor const cursor = t.source->GetCurrentCursorImage();
        ASSERT_EQ(QImage::Format_ARGB32, cursor.image.format());
        ASSERT_EQ(c.size, cursor.image.size());
        // Rows come out tightly packed, whatever padding the input had.
        EXPECT_EQ(c.size.width() * 4, cursor.image.bytesPerLine());
        EXPECT_EQ(QPoint(1, 2), cursor.hotSpot);
        for (int y = 0; y < c.size.height(); ++y)
            for (int x = 0; x < c.size.width(); ++x) {
                QRgb const pixel = cursor.image.pixel(x, y);
                EXPECT_EQ(qAlpha(c.expected), qAlpha(pixel)) << x << "," << y;
                // Colours may be off by one because undoing premultiplication rounds; alpha needs
                // no such step and must match exactly.
                EXPECT_NEAR(qRed(c.expected), qRed(pixel), 1) << x << "," << y;
                EXPECT_NEAR(qGreen(c.expected), qGreen(pixel), 1) << x << "," << y;
                EXPECT_NEAR(qBlue(c.expected), qBlue(pixel), 1) << x << "," << y;
            }
        // The image owns its pixels: the window system's buffer may change or go away.
        std::fill(picture.bytes.begin(), picture.bytes.end(), 0);
        // Every expected alpha is nonzero, so an image still sharing the zeroed buffer would fail
        // here.
        EXPECT_EQ(qAlpha(c.expected), qAlpha(cursor.image.pixel(0, 0)));
    }
}

TEST(CursorMovementCaptureSourceTest, SamplesPositionAndShapeNumbers)
{
    Tracker t;
    ForeignPicture arrow(4, 4, 32, QImage::Format_ARGB32_Premultiplied, 0xFF000000u);
    ForeignPicture hand(4, 4, 20, QImage::Format_ARGB32, 0xFFFFFFFFu);
    t.cursor.picture = arrow.image;
    t.cursor.size = QSize(4, 4);
    t.position = QPoint(-15, 700);

    boost::intrusive_ptr<IDataCursorMovement> first = t.source->Read();
    ASSERT_TRUE(first);
    EXPECT_EQ(QPoint(-15, 700), first->GetPosition());
    EXPECT_EQ(0, first->GetShape());

    // The same pixels from another buffer with another row length are the same shape.
    ForeignPicture arrowAgain(4, 4, 16, QImage::Format_ARGB32, 0xFF000000u);
    // Opaque black is the same word with and without premultiplication, so only the row length and
    // the format tag differ from the first arrow.
    t.cursor.picture = arrowAgain.image;
    EXPECT_EQ(0, t.source->Read()->GetShape());

    t.cursor.picture = hand.image;
    EXPECT_EQ(1, t.source->Read()->GetShape());

    // Hidden: a transparent image of the cursor's size, numbered like any other.
    t.cursor.visible = false;
    boost::intrusive_ptr<IDataCursorMovement> hidden = t.source->Read();
    EXPECT_EQ(2, hidden->GetShape());
    ICursorManager::Cursor const transparent = t.source->GetCursorForNumber(2);
    ASSERT_EQ(QSize(4, 4), transparent.image.size());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(0u, transparent.image.pixel(x, y));

    // No cursor at all: a null image.
    t.present = false;
    // The number given to the missing cursor is not fixed here; it only has to lead back to a null
    // image with a zero hot spot.
    boost::intrusive_ptr<IDataCursorMovement> none = t.source->Read();
    EXPECT_TRUE(t.source->GetCursorForNumber(none->GetShape()).image.isNull());
    EXPECT_EQ(QPoint(0, 0), t.source->GetCursorForNumber(none->GetShape()).hotSpot);
}

TEST(CursorMovementCaptureSourceTest, StampsSamplesFromTheCaptureStart)
{
    Tracker t;
    t.cursor.size = QSize(2, 2);
    EXPECT_EQ(0, t.source->GetPosition());
    EXPECT_EQ(0, t.source->Read()->GetTimeStamp());
    EXPECT_EQ(40, t.source->Read()->GetDuration());   // the default 25 frames per second
    EXPECT_FALSE(t.source->GetCaptureStartTime());

    t.source->StartCapture();
    EXPECT_TRUE(t.source->IsCapturing());
    std::this_thread::sleep_for(20ms);
    long long const stamp = t.source->Read()->GetTimeStamp();
    // Stamps are in microseconds, durations in milliseconds. The 20 ms sleep gives at least 20000;
    // the upper bound also catches a stamp in nanoseconds, which would be 20000000 or more.
    EXPECT_GE(stamp, 20000);
    EXPECT_LT(stamp, 20000000);

    // A common origin set later counts from there.
    SteadyTime const origin = SteadyTime::Now();
    t.source->SetCaptureStartTime(origin);
    // The new origin is later than the capture start, so the stamp drops although time has moved
    // on.
    EXPECT_LT(t.source->Read()->GetTimeStamp(), stamp);

    struct Case
    {
        Core::Property rate;
        long long duration;
    };
    // The duration is 1000 / rate cut to whole milliseconds: 30 gives 33. Zero, negative and
    // absent rates give 0, so settings without a rate do not fall back to the default 40.
    Case const cases[] = {
        {Core::Property(Keys::FRAME_RATE, 30.0), 33},
        {Core::Property(Keys::FRAME_RATE, 25.0), 40},
        {Core::Property(Keys::FRAME_RATE, 0.0), 0},
        {Core::Property(Keys::FRAME_RATE, -5.0), 0},
        {Core::Property("other"), 0},
    };
    for (Case const& c : cases) {
        Core::Property settings(Keys::ROOT_ID);
        settings.SetChild(Keys::VIDEO).Add(c.rate);
        t.source->SetSettings(settings);
        EXPECT_EQ(c.duration, t.source->Read()->GetDuration()) << c.rate.GetName();
    }

    // Pausing still counts as capturing; only stopping ends it, and that also clears the start
    // time, even one set from outside.
    t.source->PauseCapture();
    EXPECT_TRUE(t.source->IsCapturing());
    t.source->StopCapture();
    EXPECT_FALSE(t.source->IsCapturing());
    EXPECT_FALSE(t.source->GetCaptureStartTime());
    EXPECT_EQ(0, t.source->GetPosition());
    EXPECT_EQ(MOUSE_MOVEMENT, t.source->GetDeviceType());
    EXPECT_EQ(-1.0, t.source->GetAverageNumReadsPerSecond());
    EXPECT_EQ(nullptr, t.source->GetFormatCodecBase());
}

} // namespace
} // namespace Vistrel
} // namespace Tolbek
