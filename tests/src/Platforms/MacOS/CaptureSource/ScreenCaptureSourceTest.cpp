// The display capture source over an image source fed by the test, and the window list's rules.
#include <gtest/gtest.h>

#include <functional>

#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "Core/Base/VistrelException.h"
#include "Platforms/MacOS/CaptureSource/MacScreenCaptureSource.h"
#include "Platforms/MacOS/CaptureSource/MacWindowCaptureSource.h"
#include "sdk/conf/FormatCodec.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/core/SourceRules.h"

using namespace Tolbek::Vistrel;

namespace {

// Hands out frames of one colour (B, G, R = grab number, 0x22, 0x33; alpha 255), or fails on demand.
class FedImages : public host::x11::IScreenImageSource {
public:
    // Stands in for the screen: the source calls it for a picture and it fills the buffer it is
    // given, row by row. The outcome is steered through the public fields, which a test sets
    // between reads.
    host::x11::GrabStatus Grab(host::x11::Rect const& area, uint8_t* dst, size_t stride, std::string* error) override
    {
        // Noted before the status is looked at, so a failing grab leaves its area here as well.
        lastArea = area;
        if (status != host::x11::GrabStatus::Ok) {
            // The caller may pass no place for the text.
            if (error)
                *error = "fed failure";
            // Leaves before the counter moves, so a failed grab uses up no number: after grab 1
            // and a failure, the next good picture is number 2.
            return status;
        }
        // The number is taken before the hook runs, and the pixels are written after it. Whatever
        // the hook does, such as stopping the source, therefore happens in the middle of this
        // grab, and the picture still carries its own number.
        int n = ++grabs;
        if (duringGrab)
            duringGrab();
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                // Rows are `stride` bytes apart, which may be more than the width times 4.
                uint8_t* p = dst + y * stride + x * 4;
                // Only the low byte is kept, so the colour tells grabs apart up to number 255 and
                // starts again at 0 with 256.
                p[0] = static_cast<uint8_t>(n);
                p[1] = 0x22;
                p[2] = 0x33;
                p[3] = 255;
            }
        return host::x11::GrabStatus::Ok;
    }
    // Good grabs so far. Atomic, so that it can be read while another thread is inside Grab.
    std::atomic<int> grabs{0};
    std::function<void()> duringGrab;
    host::x11::GrabStatus status = host::x11::GrabStatus::Ok;
    host::x11::Rect lastArea;
};

// Describes one screen area twice: by its place on the whole desktop, which the grabs use, and in
// its own coordinates, starting at 0, 0 with the same size.
Tolbek::Core::Property DeviceTree(int x, int y, int width, int height, double frameRate)
{
    Tolbek::Core::Property tree(Keys::ROOT_ID);
    tree.SetChildT<long long>(Keys::DEVICE_TYPE, SCREEN);
    tree.SetChildT<long long>(Keys::DEVICE_ID, 7);
    Tolbek::Core::Property& global = tree.SetChild(Keys::CAPTURE_AREA_GLOBAL);
    global.SetChild(Keys::LEFT_TOP).SetChildT<long long>(Keys::X, x);
    global.SetChild(Keys::LEFT_TOP).SetChildT<long long>(Keys::Y, y);
    global.SetChild(Keys::SIZE).SetChildT<long long>(Keys::WIDTH, width);
    global.SetChild(Keys::SIZE).SetChildT<long long>(Keys::HEIGHT, height);
    Tolbek::Core::Property& area = tree.SetChild(Keys::CAPTURE_AREA);
    area.SetChild(Keys::LEFT_TOP).SetChildT<long long>(Keys::X, 0);
    area.SetChild(Keys::LEFT_TOP).SetChildT<long long>(Keys::Y, 0);
    area.SetChild(Keys::SIZE).SetChildT<long long>(Keys::WIDTH, width);
    area.SetChild(Keys::SIZE).SetChildT<long long>(Keys::HEIGHT, height);
    tree.SetChild(Keys::VIDEO).SetChildT<double>(Keys::FRAME_RATE, frameRate);
    return tree;
}

// The order of the members matters: `source` is built from `images`, so `images` has to be
// declared first. Both hold the same object, which lets a test change the pictures while the
// source is using them.
struct Source {
    std::shared_ptr<FedImages> images = std::make_shared<FedImages>();
    boost::intrusive_ptr<MacScreenCaptureSource> source{new MacScreenCaptureSource(images)};
};

} // namespace

TEST(ScreenCaptureSource, FramesCarryTheGrabbedPixelsAndStamps)
{
    Source s;
    s.source->SetSettings(DeviceTree(10, 20, 64, 48, 50.0));
    EXPECT_FALSE(s.source->Read()) << "not capturing";
    s.source->StartCapture();
    ASSERT_TRUE(s.source->IsCapturing());
    long long previous = 0;
    for (int i = 1; i <= 5; ++i) {
        auto frame = s.source->Read();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->GetWidth(), 64);
        EXPECT_EQ(frame->GetHeight(), 48);
        // The last pixel of the picture, row 47 and column 63 of 64 x 48. The row length counts
        // pixels, hence the 4 bytes around the whole sum. A wrong stride or size shows here sooner
        // than at the first pixel.
        const uint8_t* p = frame->GetData().Data() + (47 * frame->GetRowLength() + 63) * 4;
        // One grab for each frame read, so the fifth frame carries a 5.
        EXPECT_EQ(p[0], i);
        EXPECT_EQ(p[1], 0x22);
        EXPECT_EQ(p[2], 0x33);
        EXPECT_EQ(p[3], 255);
        // Stamped in microseconds from the start, one period (20 ms) apart or so.
        EXPECT_GT(frame->GetTimeStamp(), previous);
        // Frame i is due i periods after the start, the first at 20 ms and not at once. The 5 ms
        // are slack for the timer: frame 1 must be stamped at 15000 or later.
        EXPECT_GE(frame->GetTimeStamp(), i * 20000 - 5000);
        previous = frame->GetTimeStamp();
        EXPECT_EQ(s.source->GetPosition(), frame->GetTimeStamp());
    }
    // The grab area is the place on the desktop, not the area starting at 0, 0.
    EXPECT_EQ(s.images->lastArea, (host::x11::Rect{10, 20, 64, 48}));
    EXPECT_EQ(s.source->GetCapturingRect(), QRect(10, 20, 64, 48));
    double rate = s.source->GetAverageNumReadsPerSecond();
    // A wide band around the 50 frames asked for, half to one and a half times, so that a busy
    // machine does not fail the test.
    EXPECT_GT(rate, 25.0);
    EXPECT_LT(rate, 75.0);
    s.source->StopCapture();
    EXPECT_FALSE(s.source->Read());
    // The stop clears the position and the start time, so nothing of this recording is left to be
    // mistaken for the next one's.
    EXPECT_EQ(s.source->GetPosition(), 0);
    EXPECT_FALSE(s.source->GetCaptureStartTime());
}

TEST(ScreenCaptureSource, ReadAsleepWhenStoppedReturnsNullWithoutGrabbing)
{
    Source s;
    s.source->SetSettings(DeviceTree(0, 0, 16, 16, 0.05));  // a twenty-second period
    s.source->StartCapture();
    std::thread stopper([&] {
        // Gives the Read below time to fall asleep waiting for its first frame, due only after 20
        // s.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s.source->StopCapture();
    });
    auto begin = std::chrono::steady_clock::now();
    auto frame = s.source->Read();
    auto waited = std::chrono::steady_clock::now() - begin;
    stopper.join();
    EXPECT_FALSE(frame);
    EXPECT_EQ(s.images->grabs.load(), 0);
    // Half of the period: a sleep that ran its full 20 s could not pass, while a slow machine
    // still has plenty of room.
    EXPECT_LT(waited, std::chrono::seconds(10)) << "the stop ends the pacing sleep";
}

// A stop that comes while a grab is under way keeps that picture: it was taken before the stop and
// is the recording's last one.
TEST(ScreenCaptureSource, GrabUnderWayAtTheStopIsTheLastFrame)
{
    Source s;
    s.source->SetSettings(DeviceTree(0, 0, 16, 16, 100.0));
    s.source->StartCapture();
    auto first = s.source->Read();
    ASSERT_TRUE(first);
    // The stop is called from inside the source's own Read, on the same thread. If Read held a
    // plain lock during the grab that the stop needs too, this would hang.
    s.images->duringGrab = [&] { s.source->StopCapture(); };
    auto last = s.source->Read();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->GetData().Data()[0], 2) << "the second grab's pixels";
    EXPECT_GT(last->GetTimeStamp(), first->GetTimeStamp());
    // The recording is over after that last picture, so this Read returns null without a third
    // grab.
    EXPECT_FALSE(s.source->Read());
    EXPECT_EQ(s.images->grabs.load(), 2);
}

// A grab the server answers late (30 ms here) is stamped when it came back, not when it was asked.
TEST(ScreenCaptureSource, AGrabAnsweredLateIsStampedWhenItCameBack)
{
    Source s;
    s.source->SetSettings(DeviceTree(0, 0, 16, 16, 50.0));
    s.source->StartCapture();
    ASSERT_TRUE(s.source->Read());
    // Set only after the first frame, so just the second grab is slow. At 50 frames a second that
    // one is due at 40 ms and comes back at 70 ms at the earliest.
    s.images->duringGrab = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
    auto late = s.source->Read();
    ASSERT_TRUE(late);
    EXPECT_GE(late->GetTimeStamp(), 40000 + 30000) << "due at 40 ms, answered 30 ms later";
    EXPECT_EQ(s.source->GetPosition(), late->GetTimeStamp());
    s.source->StopCapture();
}

TEST(ScreenCaptureSource, ReadReturnsOnceStopped)
{
    // At a fast and at a slow pace: the stop ends a grab loop and a pacing sleep alike.
    for (double rate : {50.0, 0.5}) {
        // A new source for each rate, so the second round does not start from one already stopped.
        // The periods are 20 ms and 2 s.
        Source s;
        s.source->SetSettings(DeviceTree(0, 0, 16, 16, rate));
        EXPECT_TRUE(Tolbek::Vistrel::Testing::ReadReturnsOnceStopped(*s.source)) << rate;
    }
}

TEST(ScreenCaptureSource, FailedGrabThrowsAndCountsNothing)
{
    for (auto status : {host::x11::GrabStatus::DisplayGone, host::x11::GrabStatus::Failed,
                        host::x11::GrabStatus::Unsupported}) {
        Source s;
        // At 1000 frames a second the wait before each grab is about 1 ms, which keeps the three
        // rounds short.
        s.source->SetSettings(DeviceTree(0, 0, 8, 8, 1000.0));
        s.source->StartCapture();
        ASSERT_TRUE(s.source->Read());
        s.images->status = status;
        try {
            s.source->Read();
            ADD_FAILURE() << "no exception";
        } catch (VistrelException const& e) {
            // The error carries two texts: a general one from the source and, under another tag,
            // the one the grab gave. get_error_info returns null for a tag that is absent, so each
            // pointer is checked before it is used.
            const std::string* description = boost::get_error_info<ErrDescription>(e);
            ASSERT_TRUE(description);
            EXPECT_EQ(*description, "Failed to make screenshot");
            const std::string* detail = boost::get_error_info<Tolbek::TagDescription>(e);
            ASSERT_TRUE(detail);
            EXPECT_EQ(*detail, "fed failure");
        }
        s.images->status = host::x11::GrabStatus::Ok;
        // One failed grab does not end the capture: the next Read delivers again without a new
        // start.
        auto frame = s.source->Read();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->GetData().Data()[0], 2) << "the failed grab is not counted";
    }
}

TEST(ScreenCaptureSource, NoPositiveFrameRateThrowsInsteadOfWaitingForever)
{
    Source s;
    s.source->SetSettings(DeviceTree(0, 0, 8, 8, 0.0));
    s.source->StartCapture();
    // A rate of 0 has no finite period to wait for. The start still goes through; it is Read that
    // refuses, before it grabs anything.
    EXPECT_THROW(s.source->Read(), VistrelException);
    EXPECT_EQ(s.images->grabs.load(), 0);
}

TEST(ScreenCaptureSource, StartTimeMovedEarlierShiftsTheStamps)
{
    Source s;
    s.source->SetSettings(DeviceTree(0, 0, 8, 8, 2.0));   // a grab every 500 ms
    s.source->StartCapture();
    // An origin 5 s before the source's own start, shared with a source that started earlier:
    // ten grabs behind.
    SteadyTime const earlier = s.source->GetCaptureStartTime() + SteadyTime::Duration(-5000000000LL);
    // Durations are given in nanoseconds and stamps in microseconds, so the 5 s are -5000000000
    // above and 5000000 below.
    s.source->SetCaptureStartTime(earlier);
    auto frame = s.source->Read();
    ASSERT_TRUE(frame);
    EXPECT_GE(frame->GetTimeStamp(), 5000000) << "counted from the earlier origin";
    // Behind its frame count, the source grabs more often than its rate until it catches up, but
    // never in a burst: at most twice its rate. Four grabs at twice the rate take 1 s, at the rate
    // 2 s; the stamps tell which.
    long long previous = frame->GetTimeStamp();
    long long const first = previous;
    for (int i = 0; i < 4; ++i) {
        auto next = s.source->Read();
        ASSERT_TRUE(next);
        // Twice the rate of 2 a second means 250 ms between grabs; 1 ms is allowed for rounding
        // and timer error.
        EXPECT_GE(next->GetTimeStamp() - previous, 250000 - 1000) << "no faster than twice the rate";
        previous = next->GetTimeStamp();
    }
    // The limit of 1.75 s lies between the two cases: four steps take about 1 s while catching up
    // and 2 s at the plain rate.
    EXPECT_LT(previous - first, 2000000 - 250000) << "faster than the rate while behind";
    s.source->StopCapture();
}

TEST(ScreenCaptureSource, FormatStatisticAndDefaults)
{
    Source s;
    s.source->SetSettings(DeviceTree(0, 0, 1280, 720, 29.97));
    auto codec = s.source->GetFormatCodec();
    ASSERT_TRUE(codec);
    EXPECT_EQ(codec->GetWidth(), 1280);
    EXPECT_EQ(codec->GetHeight(), 720);
    // The fraction is cut off, not rounded: 29.97 is announced as 29, where rounding would give
    // 30.
    EXPECT_EQ(codec->GetFrameRate(), 29.0);
    EXPECT_EQ(codec->GetPixelFormat(), AV_PIX_FMT_BGRA);
    Tolbek::Core::Property stats = s.source->GetStatistic();
    ASSERT_EQ(stats.Count(), 1u);
    EXPECT_EQ(stats[0ul].GetName(), "GetStatistic");
    EXPECT_EQ(s.source->GetDeviceType(), SCREEN);
    EXPECT_EQ(s.source->GetDuration(), 0);
    EXPECT_FALSE(s.source->GetSeekResult());
}

TEST(WindowList, WindowTypesAndTitles)
{
    // The type depends on owner and title together. For "Window Server", a title with "Menubar" in
    // it, or "Cursor", gives 2 and the other titles here give 1; the match is case-sensitive, as
    // "menubar" shows. An empty title gives 2 for "Dock" and "Finder" but 0 for "xterm", and
    // "Finder" with a title gives 0.
    struct Case {
        const char* owner;
        const char* window;
        int type;
    } cases[] = {
        {"SystemUIServer", "anything", 2}, {"Window Server", "Menubar", 2},   {"Window Server", "The Menubar x", 2},
        {"Window Server", "Cursor", 2},    {"Window Server", "menubar", 1},   {"Window Server", "Backstop", 1},
        {"Dock", "", 2},                   {"Finder", "", 2},                 {"Finder", "Documents", 0},
        {"xterm", "", 0},                  {"vfixture", "title", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MacWindowCaptureSource::GetWindowType(c.owner, c.window), c.type) << c.owner << " / " << c.window;
    // Without a window title the owner stands alone, with no dash and no empty brackets.
    EXPECT_EQ(MacWindowCaptureSource::MakeWindowTitle("xterm", ""), "xterm");
    EXPECT_EQ(MacWindowCaptureSource::MakeWindowTitle("editor", u8"r\u00e9sum\u00e9.txt"),
              u8"editor - [r\u00e9sum\u00e9.txt]") << "titles stay UTF-8";
}
