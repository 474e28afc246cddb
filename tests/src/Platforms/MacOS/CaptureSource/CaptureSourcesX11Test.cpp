// The display and window sources and their lists against the test X server.
#include <gtest/gtest.h>

#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "Platforms/MacOS/CaptureSource/MacScreenCaptureSource.h"
#include "Platforms/MacOS/CaptureSource/MacWindowCaptureSource.h"
#include "sdk/core/Exception.h"
#include "tests/host/x11/FixtureWindow.h"
#include "tests/support/core/SourceRules.h"

#include <X11/Xlib.h>


#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace Tolbek::Vistrel;
using testing_x11::FixtureWindow;

namespace {

// Runs the display and window sources against windows on the test X server and checks their lists,
// pixels, time stamps and what happens when a window closes or capture stops. A source gets a
// settings tree first, then StartCapture, then Reads until StopCapture. The window source reports
// through the counter defined here, which keeps closed-window events apart from others and deletes
// itself on its last Release. Its counts are atomic because one test polls them while another
// thread reads frames.
class EventCounter : public ICaptureEventHandler {
public:
    long AddRef() const override { return m_refCount.AddRefImpl(); }
    long GetRefCount() const override { return m_refCount.GetRefCountImpl(); }
    long Release() const override
    {
        // The result is kept in a local because m_refCount is gone once the object has deleted
        // itself.
        long left = m_refCount.ReleaseImpl();
        if (left == 0)
            delete this;
        return left;
    }
    void ProcessCaptureEvent(ICaptureEvent const& event) override
    {
        if (event.GetCaptureEventCode() == CAPTURED_WINDOW_CLOSED)
            ++closed;
        else
            ++other;
    }
    std::atomic<int> closed{0};
    std::atomic<int> other{0};

private:
    Tolbek::RefCountImpl m_refCount;
};

// Builds the settings for a display capture. The size goes in twice, with the corner under the
// global area and alone under the capture area; as both are equal, one frame pixel stands for one
// screen pixel.
Tolbek::Core::Property ScreenTree(long long id, int x, int y, int w, int h, double rate)
{
    Tolbek::Core::Property tree(Keys::ROOT_ID);
    tree.SetChildT<long long>(Keys::DEVICE_TYPE, SCREEN);
    tree.SetChildT<long long>(Keys::DEVICE_ID, id);
    Tolbek::Core::Property& global = tree.SetChild(Keys::CAPTURE_AREA_GLOBAL);
    global.SetChild(Keys::LEFT_TOP).SetChildT<long long>(Keys::X, x);
    global.SetChild(Keys::LEFT_TOP).SetChildT<long long>(Keys::Y, y);
    global.SetChild(Keys::SIZE).SetChildT<long long>(Keys::WIDTH, w);
    global.SetChild(Keys::SIZE).SetChildT<long long>(Keys::HEIGHT, h);
    Tolbek::Core::Property& size = tree.SetChild(Keys::CAPTURE_AREA).SetChild(Keys::SIZE);
    size.SetChildT<long long>(Keys::WIDTH, w);
    size.SetChildT<long long>(Keys::HEIGHT, h);
    tree.SetChild(Keys::VIDEO).SetChildT<double>(Keys::FRAME_RATE, rate);
    return tree;
}

// Compares a pixel stored as blue, green, red with a colour written 0xRRGGBB: 0x20a0e0 must lie in
// memory as e0, a0, 20.
void ExpectBgr(const uint8_t* p, unsigned rgb)
{
    EXPECT_EQ(p[0], rgb & 0xff);
    EXPECT_EQ(p[1], (rgb >> 8) & 0xff);
    EXPECT_EQ(p[2], (rgb >> 16) & 0xff);
}

// For window frames, whose fourth byte must be 255; display frames go through ExpectBgr because
// that byte is just padding there.
void ExpectBgra(const uint8_t* p, unsigned rgb)
{
    ExpectBgr(p, rgb);
    EXPECT_EQ(p[3], 255);
}

} // namespace

TEST(DisplayListX11, TheTestMonitor)
{
    Tolbek::Core::Property list = MacScreenCaptureSource::GetAvaliableDevices();
    EXPECT_EQ(list.GetName(), "root_id");
    ASSERT_EQ(list.Count(), 1u);
    Tolbek::Core::Property const& d = list[0ul];
    std::vector<std::string> names;
    for (auto const& child : d)
        names.push_back(child.GetName());
    // Comparing whole vectors fixes the order of the children as well as their names, so an added
    // or moved entry fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"device_type", "device_id", "title", "screen_type", "capture_area",
                                                "screen_scale"}));
    EXPECT_EQ(d["device_type"].GetInt64(), 1);
    EXPECT_EQ(d["device_id"].GetInt64(), MacScreenCaptureSource::GetCurrentDisplayID());
    EXPECT_NE(d["device_id"].GetInt64(), 0);
    EXPECT_EQ(d["title"].GetString(), "Monitor");
    EXPECT_EQ(d["screen_type"].GetInt64(), 0);
    EXPECT_EQ(d.ChildByPath("capture_area/left_top/x").GetInt64(), 0);
    EXPECT_EQ(d.ChildByPath("capture_area/left_top/y").GetInt64(), 0);
    EXPECT_EQ(d.ChildByPath("capture_area/size/width").GetInt64(), 1920);
    EXPECT_EQ(d.ChildByPath("capture_area/size/height").GetInt64(), 1080);
    EXPECT_EQ(d["screen_scale"].GetDouble(), 1.0);
}

TEST(DisplaySourceX11, FramesCarryTheFixturePixels)
{
    FixtureWindow fixture(400, 300, 200, 100, 0x20a0e0, "display fixture", true);
    ASSERT_TRUE(fixture.ok());
    boost::intrusive_ptr<MacScreenCaptureSource> source(new MacScreenCaptureSource());
    // The area leaves a margin of 10 pixels around the fixture: its corner at 400, 300 lands at
    // 10, 10 in the frame, and its last pixel at column 209, row 109.
    source->SetSettings(ScreenTree(MacScreenCaptureSource::GetCurrentDisplayID(), 390, 290, 220, 120, 25.0));
    source->StartCapture();
    // The compositor paints the new window a moment later: read until it shows (two seconds at most).
    long long grabs = 0;
    for (int i = 0; i < 50; ++i) {
        auto frame = source->Read();
        ASSERT_TRUE(frame);
        // Waiting grabs count too, as the bound at the end runs from the start of capture: one
        // here and three below make 4 * 40000 = 160000 microseconds at least.
        ++grabs;
        // Looks at the window's bottom right pixel. GetRowLength counts pixels, not bytes, hence
        // the factor 4 over the whole offset.
        const uint8_t* p = frame->GetData().Data() + (109 * frame->GetRowLength() + 209) * 4;
        if (p[0] == 0xe0 && p[1] == 0xa0 && p[2] == 0x20)
            break;
    }
    // Taken after the waiting loop, so the first frame below must already be later than the grabs
    // made there.
    long long previous = source->GetPosition();
    for (int i = 0; i < 3; ++i) {
        auto frame = source->Read();
        ASSERT_TRUE(frame);
        ++grabs;
        ASSERT_EQ(frame->GetWidth(), 220);
        ASSERT_EQ(frame->GetHeight(), 120);
        const uint8_t* data = frame->GetData().Data();
        const int row = frame->GetRowLength() * 4;
        ExpectBgr(data + 10 * row + 10 * 4, 0x20a0e0);
        ExpectBgr(data + 109 * row + 209 * 4, 0x20a0e0);
        // The frame is the server's grab itself (no copy): every pixel of the window is there. Its
        // fourth bytes are the server's padding; the pictures count as opaque.
        for (int y = 10; y < 110; ++y)
            for (int x = 10; x < 210; ++x) {
                const uint8_t* p = data + y * row + x * 4;
                ASSERT_TRUE(p[0] == 0xe0 && p[1] == 0xa0 && p[2] == 0x20) << x << "," << y;
            }
        EXPECT_GT(frame->GetTimeStamp(), previous);
        previous = frame->GetTimeStamp();
    }
    // 25 frames a second: grab k is never taken before k periods of 40 ms from the start, however
    // late the ones before it came.
    EXPECT_GE(previous, grabs * 40000) << "time stamps in microseconds, after " << grabs << " grabs";
    source->StopCapture();
}

TEST(WindowListX11, HoldsTheFixtureButNotOurOwnWindows)
{
    FixtureWindow fixture(120, 140, 300, 200, 0x445566, u8"Fixture \u00e9t\u00e9");
    ASSERT_TRUE(fixture.ok());
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window own = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 50, 50, 0, 0, 0);
    XStoreName(display, own, "own window");
    XMapWindow(display, own);
    // Xlib buffers requests; this sends them and waits until the server has handled them. Without
    // it the window might not exist yet, and its absence from the list would prove nothing.
    XSync(display, False);

    Tolbek::Core::Property list = MacWindowCaptureSource::GetAvaliableDevices();
    bool found = false;
    for (auto const& entry : list) {
        // Stands before the id filter so that it is checked for every entry, not just for the
        // fixture's.
        EXPECT_NE(entry["device_id"].GetInt64(), static_cast<long long>(own)) << "our own window is listed";
        if (entry["device_id"].GetInt64() != static_cast<long long>(fixture.id()))
            continue;
        found = true;
        EXPECT_EQ(entry["device_type"].GetInt64(), 2);
        // The title joins the program's name and the window's own title in brackets; the accents
        // show that UTF-8 text comes through whole.
        EXPECT_EQ(entry["title"].GetString(), u8"vfixture - [Fixture \u00e9t\u00e9]");
        EXPECT_FALSE(entry["system_window"].GetBool());
    }
    // An empty list would pass the loop without a single check, so finding the fixture is tested
    // apart.
    EXPECT_TRUE(found);
    EXPECT_EQ(MacWindowCaptureSource::GetWindowPID(static_cast<long long>(fixture.id())), fixture.pid());
    XDestroyWindow(display, own);
    XCloseDisplay(display);
}

TEST(WindowSourceX11, FollowsTheWindowAndReportsItsDisappearance)
{
    boost::intrusive_ptr<EventCounter> events(new EventCounter);
    boost::intrusive_ptr<MacWindowCaptureSource> source(new MacWindowCaptureSource(events));
    // Outlives the block below, because the id is needed again once the fixture's destructor has
    // taken the window away.
    long long id = 0;
    {
        FixtureWindow fixture(500, 400, 160, 90, 0xc04080, "window fixture");
        ASSERT_TRUE(fixture.ok());
        id = static_cast<long long>(fixture.id());
        Tolbek::Core::Property tree(Keys::ROOT_ID);
        tree.SetChildT<long long>(Keys::DEVICE_ID, id);
        tree.SetChild(Keys::VIDEO).SetChildT<double>(Keys::FRAME_RATE, 50.0);
        source->SetSettings(tree);
        // The format is known as soon as the settings are in, before capture starts.
        auto codec = source->GetFormatCodec();
        EXPECT_EQ(codec->GetWidth(), 160);
        EXPECT_EQ(codec->GetHeight(), 90);
        EXPECT_EQ(source->GetCapturingRect(), QRect(500, 400, 160, 90));
        ASSERT_TRUE(fixture.Move(520, 410));
        // No new settings were given after the move, so the source has to ask the server for the
        // position instead of keeping the one from SetSettings.
        EXPECT_EQ(source->GetCapturingRect(), QRect(520, 410, 160, 90));

        source->StartCapture();
        auto frame = source->Read();
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->GetWidth(), 160);
        ASSERT_EQ(frame->GetHeight(), 90);
        // Column 80, row 45 is the middle of the 160 by 90 window.
        ExpectBgra(frame->GetData().Data() + (45 * frame->GetRowLength() + 80) * 4, 0xc04080);
        EXPECT_GT(frame->GetTimeStamp(), 0);
        EXPECT_EQ(events->closed.load(), 0);
    }
    // The fixture is gone: the first Read raises event 3 (once), and each hands out a black frame
    // of the last size.
    for (int i = 1; i <= 2; ++i) {
        auto frame = source->Read();
        ASSERT_TRUE(frame);
        // Checked in both rounds: the first Read brings the count to 1, and the second must leave
        // it there.
        EXPECT_EQ(events->closed.load(), 1);
        ASSERT_EQ(frame->GetWidth(), 160);
        ASSERT_EQ(frame->GetHeight(), 90);
        Tolbek::Blob data = frame->GetData();
        size_t nonZero = 0;
        // Counts over the whole blob, so the fourth byte of a blank pixel is 0 as well, unlike the
        // 255 of a live window frame.
        for (size_t b = 0; b < data.Size(); ++b)
            nonZero += data.Data()[b] != 0;
        EXPECT_EQ(nonZero, 0u) << "the blank frame is zeroed";
    }
    EXPECT_EQ(events->other.load(), 0);
    EXPECT_EQ(source->GetAverageNumReadsPerSecond(), -1.0);
    // With the window gone there is no position to report, and the rectangle is empty instead of
    // the last one known.
    EXPECT_EQ(source->GetCapturingRect(), QRect(0, 0, 0, 0));
    // Written out instead of using EXPECT_THROW because the description is compared too;
    // ADD_FAILURE covers a call that returns normally.
    try {
        MacWindowCaptureSource::GetWindowPID(id);
        ADD_FAILURE() << "no exception";
    } catch (Tolbek::Exception const& e) {
        EXPECT_EQ(Tolbek::GetDescription(e), "Invalid window id");
    }
    source->StopCapture();
    // A closed window still gives blank frames, but a stopped source gives none, so a reading loop
    // can end on the empty result.
    EXPECT_FALSE(source->Read());
}

// A window closed while its frames are being read, at any moment of a Read: the source reports
// the closed window and goes on with blank frames; it never fails the recording.
TEST(WindowSourceX11, AWindowClosedDuringAReadIsReportedClosedNotFailed)
{
    // The close falls at a different point of a Read from round to round, so many rounds are
    // needed to meet the narrow moments.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        boost::intrusive_ptr<EventCounter> events(new EventCounter);
        boost::intrusive_ptr<MacWindowCaptureSource> source(new MacWindowCaptureSource(events));
        FixtureWindow fixture(200, 200, 64, 48, 0x40c080, "closing window fixture");
        ASSERT_TRUE(fixture.ok());
        Tolbek::Core::Property tree(Keys::ROOT_ID);
        tree.SetChildT<long long>(Keys::DEVICE_ID, static_cast<long long>(fixture.id()));
        tree.SetChild(Keys::VIDEO).SetChildT<double>(Keys::FRAME_RATE, 1e6);   // no pause between Reads
        source->SetSettings(tree);
        source->StartCapture();
        std::atomic<int> frames{0};
        // Written by the reader thread and looked at after join, which is why it needs no lock.
        std::string failure;
        std::thread reader([&] {
            // An exception that left the thread function would end the whole test program, so its
            // text is carried out in failure.
            try {
                while (events->closed.load() == 0 && source->Read())
                    ++frames;
            } catch (Tolbek::Exception const& e) {
                failure = Tolbek::GetDescription(e);
            } catch (std::exception const& e) {
                failure = e.what();
            }
        });
        // Closed after a few frames, with the reader in the middle of its next Read (or not).
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits for 2, 3 or 4 frames in turn, to vary the moment of closing. The deadline matters
        // when the reader has already stopped on an exception: the count would then stand still
        // and this loop would not end.
        while (frames.load() < 2 + round % 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        fixture.Close();
        // The reader ends by itself once a Read has raised the closed event. Nothing between its
        // start and this join may leave the test early, since destroying a thread that is still
        // joinable terminates the program.
        reader.join();
        ASSERT_EQ(failure, "") << "Read failed instead of reporting the closed window";
        EXPECT_EQ(events->closed.load(), 1);
        EXPECT_EQ(events->other.load(), 0);
        // The reader may have stopped on the very Read that raised the event, so one more is made
        // here to show that frames go on afterwards.
        auto frame = source->Read();
        ASSERT_TRUE(frame) << "blank frames follow the closed window";
        source->StopCapture();
    }
}

TEST(WindowSourceX11, ReadReturnsOnceStopped)
{
    FixtureWindow fixture(300, 300, 64, 48, 0x2080c0, "stopped window fixture");
    ASSERT_TRUE(fixture.ok());
    // The periods are 20 ms and 2 s; at the slower rate a stop has to wake a Read that is waiting
    // for its next turn.
    for (double rate : {50.0, 0.5}) {   // grabbing, and asleep between two grabs
        // The fixture stays open for both rates, so no closed event is expected and no handler is
        // passed.
        boost::intrusive_ptr<MacWindowCaptureSource> source(new MacWindowCaptureSource(nullptr));
        Tolbek::Core::Property tree(Keys::ROOT_ID);
        tree.SetChildT<long long>(Keys::DEVICE_ID, static_cast<long long>(fixture.id()));
        tree.SetChild(Keys::VIDEO).SetChildT<double>(Keys::FRAME_RATE, rate);
        source->SetSettings(tree);
        // StartCapture is not called here; the source is handed over with just its settings made.
        // EXPECT lets the second rate run even if the first one fails.
        EXPECT_TRUE(Tolbek::Vistrel::Testing::ReadReturnsOnceStopped(*source)) << rate;
    }
}
