#include "Core/CaptureSource/VideoCaptureSourceWithCursor.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "Core/CaptureSource/Cursor/CursorMovementCaptureSource.h"
#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "tests/support/core/CaptureSourceDoubles.h"

namespace Tolbek {
namespace Vistrel {
namespace {

using namespace std::chrono_literals;
using namespace Testing;

// A solid cursor image of one B, G, R, A colour.
QImage SolidCursor(int width, int height, std::uint32_t argb)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(argb);
    return image;
}

Core::Property Settings(bool hide, bool highlight, bool clicks, std::string const& color = "#9ABDDE")
{
    Core::Property root(Keys::ROOT_ID);
    root.SetChild(Keys::VIDEO).SetChildT(Keys::FRAME_RATE, 30.0);
    Core::Property& cursor = root.SetChild(Keys::CURSOR);
    cursor.SetChildT(Keys::HIDE_CURSOR, hide);
    cursor.SetChildT(Keys::HIGHLIGHT_CURSOR, highlight);
    cursor.SetChildT(Keys::HIGHLIGHT_CLICKS, clicks);
    cursor.SetChildT(Keys::HIGHLIGHT_CURSOR_COLOR, color);
    return root;
}

// The overlay over a test screen at (1000, 500) and a real cursor tracker fed by the test.
struct Overlay
{
    explicit Overlay(QRect rect = QRect(1000, 500, 200, 100))
    {
        screen = new TestScreenSource(rect);
        tracker = new CursorMovementCaptureSource(
            [this](SystemCursor& out) {
                out = cursor;
                return true;
            },
            [this]() {
                ++positionReads;
                return pointer;
            });
        overlay = new VideoCaptureSourceWithCursor(screen, tracker);
    }

    void Start(Core::Property const& settings)
    {
        overlay->SetSettings(settings);
        overlay->StartCapture();
    }

    void SetCursor(QImage const& image, QPoint hotSpot)
    {
        cursor.picture = image;
        cursor.size = image.size();
        cursor.hotSpot = hotSpot;
        cursor.visible = true;
    }

    void Press(Qt::MouseButton button, QPoint global)
    {
        QMouseEvent event(QEvent::MouseButtonPress, global, global, global, button, button, Qt::NoModifier);
        overlay->GetEventListener().OnMousePressed(&event);
    }

    boost::intrusive_ptr<Proc::IDataVideo> Draw(boost::intrusive_ptr<Proc::IDataVideo> const& frame)
    {
        screen->Queue(frame);
        return overlay->Read();
    }

    boost::intrusive_ptr<TestScreenSource> screen;
    boost::intrusive_ptr<CursorMovementCaptureSource> tracker;
    boost::intrusive_ptr<VideoCaptureSourceWithCursor> overlay;
    SystemCursor cursor;
    QPoint pointer;
    int positionReads = 0;
};

std::uint32_t PixelOf(TestFrame const& frame, int x, int y)
{
    std::uint32_t value;
    std::memcpy(&value, frame.Pixel(x, y), 4);
    return value;
}

TEST(VideoCaptureSourceWithCursorTest, DrawsTheCursorWithItsHotSpotAtTheTrackedPosition)
{
    Overlay o;
    o.Start(Settings(false, false, false));
    // An 8 x 6 opaque red cursor whose hot spot is (2, 3); the pointer at (1040, 530) is frame
    // pixel (40, 30), so the image covers x 38..45 and y 27..32.
    o.SetCursor(SolidCursor(8, 6, 0xFFFF0000u), QPoint(2, 3));
    o.pointer = QPoint(1040, 530);
    boost::intrusive_ptr<TestFrame> frame = TestFrame::Make(200, 100, 0xFF102030u);
    ASSERT_EQ(frame, o.Draw(frame));
    for (int y = 20; y < 40; ++y)
        for (int x = 30; x < 55; ++x) {
            bool const inside = x >= 38 && x <= 45 && y >= 27 && y <= 32;
            EXPECT_EQ(inside ? 0xFFFF0000u : 0xFF102030u, PixelOf(*frame, x, y)) << x << "," << y;
        }
}

TEST(VideoCaptureSourceWithCursorTest, BlendsCursorPixelsWithStraightAlpha)
{
    struct Case
    {
        std::uint32_t cursor;   // ARGB, straight alpha
        std::uint32_t frame;    // ARGB
        std::uint32_t expected;
    };
    Case const cases[] = {
        {0xFF00FF00u, 0xFFFFFFFFu, 0xFF00FF00u},   // opaque replaces exactly
        {0x00123456u, 0x80FFFFFFu, 0x80FFFFFFu},   // transparent leaves the pixel, its alpha too
        {0x80FF0000u, 0xFFFFFFFFu, 0xFFFF7F7Fu},   // half red over white: red stays full, others halve
        {0x80FF0000u, 0xFF000000u, 0xFF800000u},   // half red over black
        {0x40FFFFFFu, 0xFF000000u, 0xFF404040u},
    };
    for (Case const& c : cases) {
        Overlay o;
        o.Start(Settings(false, false, false));
        o.SetCursor(SolidCursor(1, 1, c.cursor), QPoint(0, 0));
        o.pointer = QPoint(1005, 505);
        boost::intrusive_ptr<TestFrame> frame = TestFrame::Make(20, 20, c.frame);
        o.Draw(frame);
        EXPECT_EQ(c.expected, PixelOf(*frame, 5, 5)) << std::hex << c.cursor << " over " << c.frame;
    }
}

TEST(VideoCaptureSourceWithCursorTest, HighlightPictureHoldsTheColourWithStraightAlpha)
{
    Overlay o;
    o.Start(Settings(false, true, false, "#9ABDDE"));
    VideoCaptureSourceWithCursor::HighlightImage const& image = o.overlay->GetHighlightImage();
    auto at = [&image](int x, int y) { return image.data() + (y * 60 + x) * 4; };
    // Centre: the colour at alpha 200; 15 pixels out: alpha 200 * (1 - 0.5^3) = 175; the edge rows
    // and columns are fully transparent.
    EXPECT_EQ(222, at(30, 30)[0]);
    EXPECT_EQ(189, at(30, 30)[1]);
    EXPECT_EQ(154, at(30, 30)[2]);
    EXPECT_EQ(200, at(30, 30)[3]);
    EXPECT_EQ(222, at(45, 30)[0]);
    EXPECT_EQ(175, at(45, 30)[3]);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(0, at(i, 0)[3]);
        EXPECT_EQ(0, at(0, i)[3]);
    }

    // A later invalid colour keeps the picture; a valid one replaces its colour but not its alpha.
    o.overlay->SetSettings(Settings(false, true, false, "#FF0000"));
    o.overlay->SetSettings(Settings(false, true, false, "no colour"));
    EXPECT_EQ(0, at(30, 30)[0]);
    EXPECT_EQ(0, at(30, 30)[1]);
    EXPECT_EQ(255, at(30, 30)[2]);
    EXPECT_EQ(200, at(30, 30)[3]);
}

TEST(VideoCaptureSourceWithCursorTest, DrawsTheHighlightUnderThePointer)
{
    Overlay o;
    o.Start(Settings(false, true, false, "#FF0000"));
    o.cursor = SystemCursor();   // no cursor image: only the highlight shows
    o.pointer = QPoint(1100, 550);
    boost::intrusive_ptr<TestFrame> frame = TestFrame::Make(200, 100, 0xFF000000u);
    o.Draw(frame);
    // Pure red at alpha 200 over black gives red 200 at the centre; alpha 175 gives 175.
    EXPECT_EQ(0xFFC80000u, PixelOf(*frame, 100, 50));
    EXPECT_EQ(0xFFAF0000u, PixelOf(*frame, 115, 50));
    // Nothing at 30 pixels and beyond.
    EXPECT_EQ(0xFF000000u, PixelOf(*frame, 130, 50));
    EXPECT_EQ(0xFF000000u, PixelOf(*frame, 70, 50));
    EXPECT_EQ(0xFF000000u, PixelOf(*frame, 100, 20));
}

TEST(VideoCaptureSourceWithCursorTest, RingFramesGrowFromRadiusEight)
{
    std::vector<std::vector<QPoint>> const& frames = VideoCaptureSourceWithCursor::FillCircleCoordFrames();
    ASSERT_EQ(15u, frames.size());
    EXPECT_TRUE(frames[0].empty());
    EXPECT_TRUE(frames[1].empty());
    EXPECT_TRUE(frames[2].empty());
    EXPECT_EQ(64u, frames[3].size());
    EXPECT_EQ(200u, frames[14].size());
    for (std::size_t i = 3; i < frames.size(); ++i) {
        int const radius = static_cast<int>(i + 1) * 2;
        for (QPoint const& p : frames[i])
            EXPECT_NEAR(radius, std::sqrt(double(p.x() * p.x() + p.y() * p.y())), 0.75) << "frame " << i;
    }
}

TEST(VideoCaptureSourceWithCursorTest, DrawsARingInTheButtonColourAfterAPress)
{
    struct Case
    {
        Qt::MouseButton button;
        std::uint32_t color;   // ARGB as the frame holds it (alpha kept from the frame)
    };
    Case const cases[] = {
        {Qt::LeftButton, 0xFFFF0000u},
        {Qt::RightButton, 0xFF0000FFu},
        {Qt::MiddleButton, 0xFF00FF00u},
    };
    for (Case const& c : cases) {
        Overlay o;
        o.Start(Settings(false, false, true));
        o.cursor = SystemCursor();
        o.pointer = QPoint(1150, 560);   // the pointer has moved on; the ring stays at the press
        o.Press(c.button, QPoint(1050, 540));
        // The frame is drawn 100 ms after the press, on the overlay's own clock.
        long long const ms = 100;
        SteadyTime const now = o.overlay->GetEventListener().GetLastClickData().time +
                               SteadyTime::Duration(ms * 1000000);
        o.overlay->SetClock([now] { return now; });
        std::size_t const index = static_cast<std::size_t>(ms * 15 / 250);

        boost::intrusive_ptr<TestFrame> frame = TestFrame::Make(200, 100, 0xFF000000u);
        o.Draw(frame);
        std::vector<QPoint> const& ring = VideoCaptureSourceWithCursor::FillCircleCoordFrames()[index];
        ASSERT_FALSE(ring.empty());
        for (QPoint const& p : ring)
            EXPECT_EQ(c.color, PixelOf(*frame, 50 + p.x(), 40 + p.y()));
        EXPECT_EQ(0xFF000000u, PixelOf(*frame, 50, 40));

        // A quarter of a second after the press the ring is gone.
        SteadyTime const later = now + SteadyTime::Duration((260 - ms) * 1000000);
        o.overlay->SetClock([later] { return later; });
        boost::intrusive_ptr<TestFrame> next = TestFrame::Make(200, 100, 0xFF000000u);
        o.Draw(next);
        for (QPoint const& p : ring)
            EXPECT_EQ(0xFF000000u, PixelOf(*next, 50 + p.x(), 40 + p.y()));
    }
}

// Every drawing near or past each edge of a frame whose buffer has padding columns and rows (or is
// shorter than its row count says) stays inside the picture; the padding and the guards before
// and after the buffer keep their canaries, and the part of the drawing inside the picture shows.
TEST(VideoCaptureSourceWithCursorTest, ClipsEveryDrawingToThePicture)
{
    struct Case
    {
        char const* name;
        int width, height, rowLength, rowCount;
        int shortBy;            // bytes the buffer lacks of rowLength * rowCount * 4
        QPoint pointer;         // frame pixel of the pointer (and of the press)
        QPoint visible;         // a frame pixel the cursor must cover, or (-1, -1)
    };
    Case const cases[] = {
        {"inside", 64, 48, 80, 56, 0, QPoint(30, 20), QPoint(30, 20)},
        {"top left outside", 64, 48, 80, 56, 0, QPoint(-10, -12), QPoint(0, 0)},
        {"right edge", 64, 48, 80, 56, 0, QPoint(60, 20), QPoint(63, 20)},
        {"bottom edge", 64, 48, 80, 56, 0, QPoint(30, 46), QPoint(30, 47)},
        {"bottom right corner", 64, 48, 80, 56, 0, QPoint(62, 46), QPoint(63, 47)},
        {"far beyond the right", 64, 48, 80, 56, 0, QPoint(200, 20), QPoint(-1, -1)},
        {"far above", 64, 48, 80, 56, 0, QPoint(30, -100), QPoint(-1, -1)},
        {"no padding", 64, 48, 64, 48, 0, QPoint(63, 47), QPoint(63, 47)},
        {"buffer shorter than its rows", 64, 48, 64, 48, 64 * 4 * 10, QPoint(30, 36), QPoint(30, 37)},
        {"one pixel", 1, 1, 1, 1, 0, QPoint(0, 0), QPoint(0, 0)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Overlay o(QRect(1000, 500, c.width, c.height));
        o.Start(Settings(false, true, true, "#00FF00"));
        // A 32 x 32 opaque cursor with its hot spot in the middle, over the highlight, with a ring of
        // the press at the same point.
        o.SetCursor(SolidCursor(32, 32, 0xFFFFFFFFu), QPoint(16, 16));
        o.pointer = QPoint(1000, 500) + c.pointer;
        o.Press(Qt::LeftButton, o.pointer);
        // Drawn 240 ms after the press, on the overlay's own clock: the largest ring (radius 30).
        SteadyTime const now = o.overlay->GetEventListener().GetLastClickData().time +
                               SteadyTime::Duration(240 * 1000000LL);
        o.overlay->SetClock([now] { return now; });

        std::size_t const bytes = static_cast<std::size_t>(c.rowLength) * c.rowCount * 4 - c.shortBy;
        boost::intrusive_ptr<TestFrame> frame(new TestFrame(c.width, c.height, c.rowLength, c.rowCount, bytes, 0xFF000000u));
        o.Draw(frame);
        EXPECT_EQ(std::vector<long long>(), frame->DamagedCanaries());
        if (c.visible.x() >= 0) {
            EXPECT_EQ(0xFFFFFFFFu, PixelOf(*frame, c.visible.x(), c.visible.y()));
        }
    }
}

TEST(VideoCaptureSourceWithCursorTest, HiddenCursorPassesFramesUnchanged)
{
    Overlay o;
    o.Start(Settings(true, true, true));
    o.SetCursor(SolidCursor(8, 8, 0xFFFFFFFFu), QPoint(0, 0));
    o.pointer = QPoint(1050, 540);
    o.Press(Qt::LeftButton, QPoint(1050, 540));
    std::this_thread::sleep_for(100ms);
    boost::intrusive_ptr<TestFrame> frame = TestFrame::Make(200, 100, 0xFF102030u);
    ASSERT_EQ(frame, o.Draw(frame));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(0xFF102030u, PixelOf(*frame, x, y)) << x << "," << y;
    EXPECT_EQ(0, o.positionReads);   // the tracker is not even read
}

TEST(VideoCaptureSourceWithCursorTest, ForwardsControlAndEndsWithTheVideoSource)
{
    Overlay o;
    o.Start(Settings(false, false, false));
    EXPECT_TRUE(o.overlay->IsCapturing());
    EXPECT_TRUE(o.tracker->IsCapturing());
    EXPECT_EQ(SCREEN, o.overlay->GetDeviceType());
    EXPECT_DOUBLE_EQ(29.5, o.overlay->GetAverageNumReadsPerSecond());
    EXPECT_EQ(QRect(1000, 500, 200, 100), o.overlay->GetCapturingRect());
    EXPECT_TRUE(o.screen->m_settings.ChildExists(Keys::CURSOR));

    SteadyTime const origin = SteadyTime::Now();
    o.overlay->SetCaptureStartTime(origin);
    EXPECT_EQ(0, (o.tracker->GetCaptureStartTime() - origin).Nanoseconds());

    // No frame: null, and so is every read once the video source stops.
    EXPECT_EQ(nullptr, o.overlay->Read());
    o.screen->Queue(TestFrame::Make(4, 4));
    o.overlay->StopCapture();
    EXPECT_FALSE(o.tracker->IsCapturing());
    EXPECT_EQ(nullptr, o.overlay->Read());
}

} // namespace
} // namespace Vistrel
} // namespace Tolbek
