// The overlay and the click-sound mixer over the X server's real pointer, cursor and mouse buttons:
// a press made with XTest reaches both listeners and shows up in the frame and in the sound.
#include "Core/CaptureSource/AudioCaptureSourceWithEffects.h"
#include "Core/CaptureSource/VideoCaptureSourceWithCursor.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "Core/CaptureSource/Cursor/CursorMovementCaptureSource.h"
#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "tests/support/core/CaptureSourceDoubles.h"

// Xlib's macros (None, Bool, ...) come after every C++ header.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// A missing server feature skips the test, except in the test environment, which has them all.
#define SKIP_WITHOUT_SERVER_FEATURE(what)                                                             \
    do {                                                                                              \
        char const* env = std::getenv("VISTREL_TEST_ENV");                                            \
        if (env && std::string(env) == "1")                                                           \
            FAIL() << what << " in the test environment";                                             \
        GTEST_SKIP() << what;                                                                         \
    } while (false)

namespace Tolbek {
namespace Vistrel {
namespace {

using namespace Testing;

class ClickEffectsX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(nullptr, m_display) << "needs DISPLAY";
    }
    void TearDown() override
    {
        if (m_display) {
            XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
            XSync(m_display, False);
            XCloseDisplay(m_display);
        }
    }

    void MoveTo(int x, int y)
    {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
    }
    void Button(bool down)
    {
        XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
        XSync(m_display, False);
    }
    // Runs the event loop until done() holds (asked once per round) or ten seconds have passed.
    template <class Done>
    bool Wait(Done done)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            if (done())
                return true;
            if (timer.elapsed() >= 10000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    Display* m_display = nullptr;
};

TEST_F(ClickEffectsX11Test, PressDrawsTheRingAroundThePointerAndTheCursorOverIt)
{
    QRect const area(100, 200, 320, 240);
    boost::intrusive_ptr<TestScreenSource> screen(new TestScreenSource(area));
    boost::intrusive_ptr<CursorMovementCaptureSource> tracker(new CursorMovementCaptureSource());
    boost::intrusive_ptr<VideoCaptureSourceWithCursor> overlay(new VideoCaptureSourceWithCursor(screen, tracker));
    if (!overlay->GetEventListener().IsListening())
        SKIP_WITHOUT_SERVER_FEATURE("the X server reports no mouse buttons");

    Core::Property settings(Keys::ROOT_ID);
    settings.SetChild(Keys::VIDEO).SetChildT(Keys::FRAME_RATE, 30.0);
    Core::Property& cursor = settings.SetChild(Keys::CURSOR);
    cursor.SetChildT(Keys::HIDE_CURSOR, false);
    cursor.SetChildT(Keys::HIGHLIGHT_CURSOR, false);
    cursor.SetChildT(Keys::HIGHLIGHT_CLICKS, true);
    cursor.SetChildT(Keys::HIGHLIGHT_CURSOR_COLOR, std::string("#9ABDDE"));
    overlay->SetSettings(settings);
    overlay->StartCapture();

    MoveTo(250, 300);   // frame pixel (150, 100)
    Button(true);
    ASSERT_TRUE(Wait([&] { return overlay->GetEventListener().GetLastClickData().color != nullptr; }));
    Button(false);
    VideoCaptureSourceWithCursor::LastClickData const click = overlay->GetEventListener().GetLastClickData();
    EXPECT_EQ(QPoint(250, 300), click.position);
    EXPECT_EQ(leftClickHighlightColor, click.color);

    // The frame is drawn 120 ms after the press, on the overlay's own clock.
    long long const ms = 120;
    SteadyTime const now = click.time + SteadyTime::Duration(ms * 1000000);
    overlay->SetClock([now] { return now; });
    boost::intrusive_ptr<TestFrame> frame = TestFrame::Make(area.width(), area.height(), 0xFF000000u);
    screen->Queue(frame);
    ASSERT_EQ(frame, overlay->Read());

    std::vector<QPoint> const& ring = VideoCaptureSourceWithCursor::FillCircleCoordFrames()[ms * 15 / 250];
    ASSERT_FALSE(ring.empty());
    for (QPoint const& p : ring) {
        std::uint8_t const* pixel = frame->Pixel(150 + p.x(), 100 + p.y());
        EXPECT_EQ(0, pixel[0]);
        EXPECT_EQ(0, pixel[1]);
        EXPECT_EQ(255, pixel[2]);
    }
    // The server's cursor is drawn with its hot spot on the pointer.
    ICursorManager::Cursor const shape = tracker->GetCursorForNumber(0);
    ASSERT_FALSE(shape.image.isNull());
    QPoint const hot = shape.hotSpot;
    int drawn = 0;
    for (int y = 0; y < shape.image.height(); ++y)
        for (int x = 0; x < shape.image.width(); ++x)
            if (qAlpha(shape.image.pixel(x, y)) == 255) {
                std::uint8_t const* pixel = frame->Pixel(150 - hot.x() + x, 100 - hot.y() + y);
                QRgb const expected = shape.image.pixel(x, y);
                EXPECT_EQ(qBlue(expected), pixel[0]);
                EXPECT_EQ(qRed(expected), pixel[2]);
                ++drawn;
            }
    EXPECT_GT(drawn, 0);
}

TEST_F(ClickEffectsX11Test, PressAndReleaseMixTheirSounds)
{
    boost::intrusive_ptr<TestMicrophone> microphone(new TestMicrophone());
    boost::intrusive_ptr<AudioCaptureSourceWithEffects> mixer(
        new AudioCaptureSourceWithEffects(microphone, [](long long) { return 1.0f; }));
    if (!mixer->GetEventListener().IsListening())
        SKIP_WITHOUT_SERVER_FEATURE("the X server reports no mouse buttons");
    Core::Property settings(Keys::ROOT_ID);
    settings.SetChildT(Keys::DEVICE_ID, 1LL);
    settings.SetChild(Keys::AUDIO).SetChildT(Keys::QUALITY_ID, 2LL);
    settings.SetChild(Keys::CURSOR).SetChildT(Keys::USE_CLICK_SOUNDS, true);
    mixer->SetSettings(settings);
    mixer->SetClickSounds(std::vector<short>(50, 1000), std::vector<short>(50, 2000));
    mixer->StartCapture();

    Button(true);
    Button(false);
    // Buffers stamped well after the click: the down sound starts at the first sample of a buffer,
    // the up sound follows once the release has come in, no earlier than the down sound's end.
    long long stamp = 1000000;
    std::vector<std::int16_t> track;
    auto upSamples = [&track] { return std::count(track.begin(), track.end(), std::int16_t(2000)); };
    ASSERT_TRUE(Wait([&] {
        microphone->Queue(new TestAudio(stamp, std::vector<std::int16_t>(100, 0), 1));
        stamp += 100000;
        std::vector<std::int16_t> const samples = static_cast<TestAudio*>(mixer->Read().get())->Samples();
        track.insert(track.end(), samples.begin(), samples.end());
        return upSamples() == 50;
    }));
    std::size_t const down = std::find(track.begin(), track.end(), std::int16_t(1000)) - track.begin();
    std::size_t const up = std::find(track.begin(), track.end(), std::int16_t(2000)) - track.begin();
    ASSERT_LE(down + 50, track.size());
    EXPECT_EQ(0u, down % 100);   // at the start of the first buffer read after the press came in
    EXPECT_EQ(std::vector<std::int16_t>(50, 1000), std::vector<std::int16_t>(track.begin() + down, track.begin() + down + 50));
    EXPECT_GE(up, down + 50);
    EXPECT_EQ(std::vector<std::int16_t>(50, 2000), std::vector<std::int16_t>(track.begin() + up, track.begin() + up + 50));
}

} // namespace
} // namespace Vistrel
} // namespace Tolbek
