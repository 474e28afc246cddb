// The X11 layer against a real X server ($DISPLAY, the test environment's 1920x1080 screen).
#include <gtest/gtest.h>

#include "host/x11/Cursor.h"
#include "host/x11/Displays.h"
#include "host/x11/MouseButtons.h"
#include "host/x11/ScreenGrabber.h"
#include "host/x11/Windows.h"
#include "tests/host/x11/FixtureWindow.h"
#include "tests/support/core/WaitUntil.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace host::x11;
using testing_x11::FixtureWindow;

namespace {

// The test's own connection, for its own windows and for XTest input.
class X11Test : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests may use m_display
    // without checking it.
    void SetUp() override {
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr) << "these tests need an X server in $DISPLAY";
    }
    // TearDown runs even when SetUp failed, with m_display still null, hence the check. Closing
    // the connection also makes the server destroy the windows a test left behind on it.
    void TearDown() override {
        if (m_display) XCloseDisplay(m_display);
    }
    // Makes a window that belongs to this process, unlike the FixtureWindow ones, so tests can
    // tell own windows from foreign ones. The caller may destroy it; otherwise it goes with the
    // connection. Only CWBackPixel is in the value mask, so override_redirect keeps the server's
    // default, which is False as well.
    Window OwnWindow(int x, int y, int w, int h, unsigned long colour) {
        XSetWindowAttributes a{};
        a.background_pixel = colour;
        a.override_redirect = False;
        Window window = XCreateWindow(m_display, DefaultRootWindow(m_display), x, y, w, h, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWBackPixel, &a);
        XStoreName(m_display, window, "own test window");
        XMapRaised(m_display, window);
        // XSync returns once the server has handled the requests, but a window manager or
        // compositor reacts in its own time; the short sleep is for them.
        XSync(m_display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return window;
    }
    void MovePointer(int x, int y) {
        // Screen -1 means the screen the pointer is on, and x and y are absolute positions there.
        // The XSync makes sure that the server has taken the motion before the caller asks other
        // connections about it.
        XTestFakeMotionEvent(m_display, -1, x, y, 0);
        XSync(m_display, False);
    }
    // Checks one pixel stored as the bytes blue, green, red, alpha, while rgb is written 0xRRGGBB:
    // 0x3366cc must be found as cc 66 33 ff. The stride counts bytes and may exceed width * 4; x
    // and y count from the buffer's corner, not the screen's.
    static void ExpectPixel(const std::vector<uint8_t>& buffer, size_t stride, int x, int y, unsigned rgb) {
        const uint8_t* p = &buffer[y * stride + x * 4];
        EXPECT_EQ(p[0], rgb & 0xff) << "blue at " << x << "," << y;
        EXPECT_EQ(p[1], (rgb >> 8) & 0xff) << "green at " << x << "," << y;
        EXPECT_EQ(p[2], (rgb >> 16) & 0xff) << "red at " << x << "," << y;
        EXPECT_EQ(p[3], 255) << "alpha at " << x << "," << y;
    }
    Display* m_display = nullptr;
};

// The compositor paints a newly mapped window a moment later: waits until the probe pixel of `area`
// shows the colour (or ten seconds pass).
void WaitForColour(const Rect& area, int x, int y, unsigned rgb) {
    ScreenGrabber grabber;
    std::vector<uint8_t> buffer(static_cast<size_t>(area.width) * area.height * 4);
    // The bytes B, G, R, A read as one little-endian 32-bit number give 0xAARRGGBB, so 0x3366cc is
    // awaited as 0xff3366cc. The probe position x, y is relative to the area.
    const uint32_t want = 0xff000000u | rgb;
    // 500 rounds of 20 ms make the ten seconds. Running out of time is not a failure here: the
    // function just returns, and the caller's own pixel checks then report the wrong colour.
    for (int i = 0; i < 500; ++i) {
        if (grabber.Grab(area, buffer.data(), area.width * 4, nullptr) == GrabStatus::Ok &&
            reinterpret_cast<const uint32_t*>(buffer.data())[y * area.width + x] == want)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool Contains(const std::vector<WindowInfo>& list, unsigned long id) {
    for (const auto& w : list)
        if (w.id == id) return true;
    return false;
}

}  // namespace

// Properties of a window, as a window manager or a compositor sets them, read back on the test's
// own connection: each format's items, the count asked for, and nothing for a missing property or
// one of another type.
TEST_F(X11Test, PropertiesAreReadAsTheirItemsOfTheTypeAskedFor) {
    Window const window = OwnWindow(10, 10, 40, 40, 0x336699);
    // False lets the server create the atom if it does not exist yet.
    Atom const name = XInternAtom(m_display, "VISTREL_TEST_PROPERTY", False);
    // Xlib passes items of format 32 as C longs, even where a long has 64 bits, and items of
    // format 16 as shorts. The arrays must have these types, or XChangeProperty would read the
    // wrong elements. The negative values show that the sign survives the reading.
    long const four[] = {1, 2, 30, -4};
    short const twoShorts[] = {-7, 9};
    unsigned char const text[] = "abc";
    // The fields from type to count say how the property is written, asked and maxItems how it is
    // read, items and readFormat what must come back. With another type asked for, nothing is read
    // and the format is 0, though the property is stored with format 8.
    struct Case {
        const char* what;
        Atom type;
        int format;
        const unsigned char* data;
        int count;
        Atom asked;
        long maxItems;
        std::vector<long> items;
        int readFormat;
    } const cases[] = {
        {"cardinals", XA_CARDINAL, 32, reinterpret_cast<const unsigned char*>(four), 4, XA_CARDINAL, 1L << 20,
         {1, 2, 30, -4}, 32},
        {"the first two cardinals", XA_CARDINAL, 32, reinterpret_cast<const unsigned char*>(four), 4, XA_CARDINAL, 2,
         {1, 2}, 32},
        {"16-bit items", XA_INTEGER, 16, reinterpret_cast<const unsigned char*>(twoShorts), 2, XA_INTEGER, 1L << 20,
         {-7, 9}, 16},
        {"bytes", XA_STRING, 8, text, 3, XA_STRING, 1L << 20, {'a', 'b', 'c'}, 8},
        {"another type", XA_STRING, 8, text, 3, XA_CARDINAL, 1L << 20, {}, 0},
        {"any type", XA_STRING, 8, text, 3, AnyPropertyType, 1L << 20, {'a', 'b', 'c'}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // PropModeReplace drops the former type, format and data, so one property name serves all
        // cases and none sees what the case before it wrote.
        XChangeProperty(m_display, window, name, c.type, c.format, PropModeReplace, c.data, c.count);
        XSync(m_display, False);
        // Starting values that no case expects: an output left unwritten by ReadProperty fails the
        // checks below.
        int format = -1;
        Atom actual = None;
        EXPECT_EQ(c.items, ReadProperty(m_display, window, "VISTREL_TEST_PROPERTY", c.asked, c.maxItems, &format,
                                        &actual));
        EXPECT_EQ(c.readFormat, format);
        EXPECT_EQ(c.type, actual) << "the property's own type, also when another was asked for";
    }
    XDeleteProperty(m_display, window, name);
    XSync(m_display, False);
    int format = -1;
    // Set to a real type on purpose, so that the None expected below must have been written by the
    // call.
    Atom actual = XA_STRING;
    EXPECT_TRUE(ReadProperty(m_display, window, "VISTREL_TEST_PROPERTY", AnyPropertyType, 1L << 20, &format, &actual)
                    .empty());
    EXPECT_EQ(0, format);
    EXPECT_EQ(Atom(None), actual) << "a missing property has no type";
    // This name is not interned by the test, unlike the one above: an unknown atom must end in an
    // empty result too, here with the optional arguments left out.
    EXPECT_TRUE(ReadProperty(m_display, window, "VISTREL_NO_SUCH_ATOM_EVER", XA_CARDINAL).empty());
    XDestroyWindow(m_display, window);
    XSync(m_display, False);
}

TEST_F(X11Test, MonitorListHasTheTestScreen) {
    auto monitors = ListMonitors();
    // Fatal, because the checks below index the first entry, which an empty list would not have.
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_EQ(monitors[0].x, 0);
    EXPECT_EQ(monitors[0].y, 0);
    EXPECT_EQ(monitors[0].width, 1920);
    EXPECT_EQ(monitors[0].height, 1080);
    EXPECT_EQ(monitors[0].name, "") << "the virtual screen has no EDID";
    EXPECT_NE(monitors[0].id, 0u);
    // The main monitor is looked up by a separate call; both must use the same id for the same
    // screen.
    EXPECT_EQ(MainMonitorId(), monitors[0].id);
}

TEST_F(X11Test, GrabCarriesTheWindowsPixelsWithAlpha255) {
    // The area used below starts 10 pixels left of and above the fixture, so the fixture fills x
    // 10 to 169 (10 + 160 - 1) and y 10 to 129 (10 + 120 - 1) within it.
    FixtureWindow fixture(300, 200, 160, 120, 0x3366cc, "grab fixture", true);
    ASSERT_TRUE(fixture.ok());
    // Waits for the fixture's last pixel, at its bottom right, before anything is compared.
    WaitForColour({290, 190, 180, 140}, 169, 129, 0x3366cc);
    // Both ways of fetching pixels must give the same result, so the whole check runs once with
    // shared memory and once with it turned off.
    for (bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "shared memory" : "GetImage");
        ScreenGrabber grabber;
        if (!shm) grabber.DisableSharedMemory();
        EXPECT_EQ(grabber.UsesSharedMemory(), shm);
        const Rect area{290, 190, 180, 140};
        // Rows are 752 bytes apart, though 180 pixels fill only 720. A grab that packed its rows
        // without minding the stride would put the later rows in the wrong place.
        const size_t stride = area.width * 4 + 32;
        // Filled with zeros, so each alpha of 255 found below must have been written by the grab.
        std::vector<uint8_t> buffer(stride * area.height, 0);
        for (int round = 0; round < 2; ++round) {  // the second grab reuses the segment
            std::string error;
            ASSERT_EQ(grabber.Grab(area, buffer.data(), stride, &error), GrabStatus::Ok) << error;
            ExpectPixel(buffer, stride, 10, 10, 0x3366cc);     // the fixture's top-left pixel
            ExpectPixel(buffer, stride, 169, 129, 0x3366cc);   // its bottom-right pixel
            ExpectPixel(buffer, stride, 80, 60, 0x3366cc);
            // Alpha is checked over the whole area, the surroundings of the fixture included,
            // while the padding after each row is left out.
            for (int y = 0; y < area.height; ++y)
                for (int x = 0; x < area.width; ++x) ASSERT_EQ(buffer[y * stride + x * 4 + 3], 255);
        }
    }
}

// Grabs handed out as shared segments: the pixels are the window's, each grab held has its own
// segment, a released one is used again, a full pool, an area off the screen and a grabber gone
// before its grabs leave the caller to copy, or simply work.
TEST_F(X11Test, SharedGrabsComeFromAPoolOfSegments) {
    FixtureWindow fixture(300, 200, 160, 120, 0x3366cc, "shared fixture", true);
    ASSERT_TRUE(fixture.ok());
    WaitForColour({290, 190, 180, 140}, 169, 129, 0x3366cc);
    const Rect area{290, 190, 180, 140};
    // Held by pointer so that the test can destroy the grabber while its grabs are still in use.
    auto grabber = std::make_unique<ScreenGrabber>();
    std::vector<SharedGrab> held;
    // Takes as many grabs as the pool has segments and keeps each in `held`, which is what keeps
    // its segment from being handed out again.
    for (int i = 0; i < ScreenGrabber::kSharedSegments; ++i) {
        SharedGrab grab;
        std::string error;
        ASSERT_EQ(grabber->GrabShared(area, &grab, &error), GrabStatus::Ok) << error;
        ASSERT_EQ(grab.width, area.width);
        ASSERT_EQ(grab.height, area.height);
        for (const SharedGrab& other : held) ASSERT_NE(other.data, grab.data) << "each held grab has its own segment";
        // Runs over the fixture's own pixels only, x 10 to 169 and y 10 to 129. What lies around
        // it is not known to the test.
        for (int y = 10; y < 130; ++y)
            for (int x = 10; x < 170; ++x) {
                const uint8_t* p = grab.data + y * grab.stride + x * 4;
                ASSERT_TRUE(p[0] == 0xcc && p[1] == 0x66 && p[2] == 0x33) << x << "," << y;
            }
        held.push_back(grab);
    }
    SharedGrab more;
    EXPECT_EQ(grabber->GrabShared(area, &more, nullptr), GrabStatus::Unsupported) << "the pool is used up";
    // Only the address is kept, to be compared later; it must not be read through after the grab
    // is released.
    const uint8_t* released = held.back().data;
    // This drops the last copy of that grab, since the loop's own `grab` ended with its round, and
    // so gives the segment back.
    held.pop_back();
    ASSERT_EQ(grabber->GrabShared(area, &more, nullptr), GrabStatus::Ok);
    EXPECT_EQ(more.data, released) << "a released segment is used again";
    EXPECT_EQ(grabber->GrabShared({1900, 1060, 40, 40}, &more, nullptr), GrabStatus::Unsupported)
        << "an area reaching off the screen";
    grabber.reset();   // the grabs outlive their grabber
    // Reads pixel (80, 80), inside the fixture, after the grabber is gone: the memory must stay
    // mapped for as long as a grab refers to it. The first byte is the blue of 0x3366cc.
    EXPECT_EQ(held.front().data[80 * held.front().stride + 80 * 4], 0xcc);
    held.clear();
}

TEST_F(X11Test, OutsideTheRootIsBlack) {
    // The fixture fills the last 40 by 40 pixels of the 1920x1080 screen. The area grabbed below
    // starts in its middle, so only its first 20 columns and 20 rows are on the screen.
    FixtureWindow corner(1880, 1040, 40, 40, 0x00ff00, "corner", true);
    ASSERT_TRUE(corner.ok());
    WaitForColour({1900, 1060, 20, 20}, 19, 19, 0x00ff00);
    ScreenGrabber grabber;
    const Rect area{1900, 1060, 40, 40};
    const size_t stride = area.width * 4;
    // Neither black nor green, so the black expected outside the screen must have been written and
    // not merely left over.
    std::vector<uint8_t> buffer(stride * area.height, 0x77);
    ASSERT_EQ(grabber.Grab(area, buffer.data(), stride, nullptr), GrabStatus::Ok);
    ExpectPixel(buffer, stride, 0, 0, 0x00ff00);
    ExpectPixel(buffer, stride, 19, 19, 0x00ff00);
    // Column 20 of the area is screen column 1920, the first one outside; 19 above is the last one
    // inside. The next check does the same for the rows.
    ExpectPixel(buffer, stride, 20, 0, 0x000000);
    ExpectPixel(buffer, stride, 0, 20, 0x000000);
    ExpectPixel(buffer, stride, 39, 39, 0x000000);

    const Rect away{-500, -500, 100, 100};  // wholly off the screen
    std::vector<uint8_t> off(100 * 4 * 100, 0x77);
    // An area with no pixel on the screen is still a successful grab: black, with alpha 255 as
    // everywhere else.
    ASSERT_EQ(grabber.Grab(away, off.data(), 400, nullptr), GrabStatus::Ok);
    ExpectPixel(off, 400, 50, 50, 0);
}

TEST_F(X11Test, PointerPositionFollowsXTestMotion) {
    // Besides a point in the middle, both extreme corners are tried; 1919, 1079 is the last pixel,
    // one less than the size.
    for (auto [x, y] : {std::pair{321, 654}, std::pair{0, 0}, std::pair{1919, 1079}}) {
        MovePointer(x, y);
        int px = -1, py = -1;
        ASSERT_TRUE(PointerPosition(&px, &py));
        EXPECT_EQ(px, x);
        EXPECT_EQ(py, y);
    }
}

TEST_F(X11Test, CursorImageWithHotSpotCachedBySerial) {
    // A 16x16 cursor: a filled 6x4 block at (2, 3), hot spot (3, 5), red on transparent.
    Window window = OwnWindow(600, 400, 100, 100, 0xffffff);
    // A cursor is built from two bitmaps of depth 1: the mask says which pixels are drawn, the
    // source whether they take the foreground colour (1) or the background colour (0).
    Pixmap source = XCreatePixmap(m_display, window, 16, 16, 1);
    Pixmap mask = XCreatePixmap(m_display, window, 16, 16, 1);
    GC gc = XCreateGC(m_display, source, 0, nullptr);
    // The contents of a new pixmap are undefined, so both are cleared before the block is drawn.
    XSetForeground(m_display, gc, 0);
    XFillRectangle(m_display, source, gc, 0, 0, 16, 16);
    XFillRectangle(m_display, mask, gc, 0, 0, 16, 16);
    XSetForeground(m_display, gc, 1);
    // The same block goes into both bitmaps, so each drawn pixel has the foreground colour, red,
    // and the black background colour does not show.
    XFillRectangle(m_display, source, gc, 2, 3, 6, 4);
    XFillRectangle(m_display, mask, gc, 2, 3, 6, 4);
    XColor red{}, black{};
    red.red = 0xffff;
    red.flags = black.flags = DoRed | DoGreen | DoBlue;
    Cursor cursor = XCreatePixmapCursor(m_display, source, mask, &red, &black, 3, 5);
    XDefineCursor(m_display, window, cursor);
    // The pointer first rests outside the window, over the root, so that `before` holds the serial
    // of some other cursor.
    MovePointer(10, 10);
    CursorReader reader;
    CursorImage before;
    ASSERT_TRUE(reader.Current(&before));
    // This point is inside the window, which covers x 600 to 699 and y 400 to 499, so its cursor
    // takes effect.
    MovePointer(650, 450);
    // The server tells of the new cursor a moment later.
    CursorImage image;
    ASSERT_TRUE(Tolbek::Vistrel::Testing::WaitUntil([&] { return reader.Current(&image) && image.serial != before.serial; }));
    ASSERT_EQ(image.width, 16);
    ASSERT_EQ(image.height, 16);
    EXPECT_EQ(image.xhot, 3);
    EXPECT_EQ(image.yhot, 5);
    EXPECT_NE(image.serial, before.serial);
    // Index 4 * 16 + 3 is x 3, y 4, inside the block that covers x 2 to 7 and y 3 to 6. The value
    // is 0xAARRGGBB.
    EXPECT_EQ(image.argb[4 * 16 + 3], 0xffff0000u) << "inside the block: opaque red";
    EXPECT_EQ(image.argb[0], 0u) << "outside: transparent";
    EXPECT_TRUE(reader.IsVisible());

    // Counted only now, after the waiting, so that the fetches made on the way here do not matter.
    int fetches = reader.FetchCount();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(reader.Current(&image));
    EXPECT_EQ(reader.FetchCount(), fetches) << "an unchanged cursor is not fetched again";

    MovePointer(10, 10);  // back over the root: another cursor
    ASSERT_TRUE(Tolbek::Vistrel::Testing::WaitUntil([&] { return reader.Current(&image) && image.serial == before.serial; }));
    // Coming back to a cursor already seen costs exactly one more fetch, however often the wait
    // above asked for it.
    EXPECT_EQ(reader.FetchCount(), fetches + 1);
    EXPECT_EQ(image.serial, before.serial);

    XFreeCursor(m_display, cursor);
    XFreeGC(m_display, gc);
    XFreePixmap(m_display, source);
    XFreePixmap(m_display, mask);
    XDestroyWindow(m_display, window);
    XSync(m_display, False);
}

TEST_F(X11Test, WindowListFrontToBackWithoutOurOwnWindows) {
    // Created first, so the next fixture, which overlaps it, lies above it. The title has one
    // letter beyond ASCII and one sign beyond Latin-1, so it arrives whole only if it is read as
    // UTF-8.
    FixtureWindow lower(100, 100, 300, 200, 0xff0000, u8"Fixture l\u00f6wer \u2603");
    ASSERT_TRUE(lower.ok());
    FixtureWindow upper(150, 150, 200, 100, 0x0000ff, "Fixture upper");
    ASSERT_TRUE(upper.ok());
    Window own = OwnWindow(500, 500, 50, 50, 0x00ff00);
    FixtureWindow menu(700, 700, 30, 30, 0x00ff00, "menu", true);  // override-redirect
    ASSERT_TRUE(menu.ok());

    auto windows = ListWindows();
    // -1 stands for not found; the checks after the loop stop the test before such a value is used
    // as an index.
    int upperAt = -1, lowerAt = -1;
    for (size_t i = 0; i < windows.size(); ++i) {
        if (windows[i].id == upper.id()) upperAt = static_cast<int>(i);
        if (windows[i].id == lower.id()) lowerAt = static_cast<int>(i);
    }
    ASSERT_GE(upperAt, 0);
    ASSERT_GE(lowerAt, 0);
    EXPECT_LT(upperAt, lowerAt) << "front to back";
    EXPECT_FALSE(Contains(windows, own)) << "this process's windows are left out";
    EXPECT_FALSE(Contains(windows, menu.id())) << "override-redirect windows are left out";

    const WindowInfo& info = windows[lowerAt];
    EXPECT_EQ(info.title, u8"Fixture l\u00f6wer \u2603");
    EXPECT_EQ(info.pid, lower.pid());
    EXPECT_EQ(info.ownerName, "vfixture");
    EXPECT_EQ(info.bounds, (Rect{100, 100, 300, 200}));

    // The upper fixture covers part of the lower one, but runs as another process, so the result
    // holds the window asked for and nothing else.
    auto stack = WindowAndOwnWindowsAbove(lower.id());
    ASSERT_EQ(stack.size(), 1u) << "the window above belongs to another process";
    EXPECT_EQ(stack[0].id, lower.id());
    XDestroyWindow(m_display, own);
}

TEST_F(X11Test, VanishedWindowIsReported) {
    // Both are declared outside the block, because the id is used again after the fixture's window
    // is gone.
    unsigned long id = 0;
    int pid = -1;
    {
        FixtureWindow fixture(50, 60, 70, 80, 0x123456, "short-lived");
        ASSERT_TRUE(fixture.ok());
        id = fixture.id();
        pid = fixture.pid();
        Rect bounds;
        ASSERT_TRUE(WindowBounds(id, &bounds));
        EXPECT_EQ(bounds, (Rect{50, 60, 70, 80}));
        EXPECT_TRUE(WindowExists(id));
        EXPECT_EQ(WindowPid(id), pid);
        // The bounds must follow a move: position 400, 300 is new and the size 70 by 80 is
        // unchanged.
        ASSERT_TRUE(fixture.Move(400, 300));
        ASSERT_TRUE(WindowBounds(id, &bounds));
        EXPECT_EQ(bounds, (Rect{400, 300, 70, 80}));
    }
    // From here on the id names no window. The server answers requests on such an id with an
    // error, and Xlib's default error handler ends the process, so the test also shows that these
    // calls cope with it.
    Rect bounds{1, 2, 3, 4};
    EXPECT_FALSE(WindowBounds(id, &bounds));
    EXPECT_FALSE(WindowExists(id));
    // Starts as true, so the false expected below must come from the call.
    bool exists = true;
    EXPECT_EQ(WindowPid(id, &exists), -1);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(WindowAndOwnWindowsAbove(id).empty());
    WindowGrabber grabber;
    Image image;
    EXPECT_EQ(grabber.Grab(id, &image, nullptr), GrabStatus::Failed);
}

TEST_F(X11Test, WindowImageShowsTheWindowEvenWhereCovered) {
    FixtureWindow fixture(200, 200, 120, 90, 0xcc8844, "covered");
    ASSERT_TRUE(fixture.ok());
    // Covers the fixture from its pixel (50, 30) on. The probe at (5, 5) is therefore in the open,
    // and the one at (100, 80), screen position 300, 280, is under the cover.
    FixtureWindow cover(250, 230, 200, 200, 0x00ff00, "cover");
    ASSERT_TRUE(cover.ok());
    WindowGrabber grabber;
    Image image;
    std::string error;
    ASSERT_EQ(grabber.Grab(fixture.id(), &image, &error), GrabStatus::Ok) << error;
    ASSERT_EQ(image.width, 120);
    ASSERT_EQ(image.height, 90);
    ExpectPixel(image.bgra, image.stride(), 5, 5, 0xcc8844);
    ExpectPixel(image.bgra, image.stride(), 100, 80, 0xcc8844);  // under the cover
}

TEST_F(X11Test, XInputClicksLeftRightMiddleWithoutWheelOrKeys) {
    MouseButtonWatcher watcher;
    ASSERT_TRUE(watcher.IsActive());
    ASSERT_GE(watcher.Fd(), 0);
    // Done before the recording starts: what the watcher has received up to the Dispatch below is
    // thrown away by seen.clear(), so the list begins with the first click.
    MovePointer(900, 500);
    std::vector<std::pair<MouseButton, bool>> seen;
    auto collect = [&](MouseButton b, bool pressed) { seen.emplace_back(b, pressed); };
    watcher.Dispatch(collect);
    seen.clear();
    // X numbers the buttons 1 left, 2 middle, 3 right and 4 to 7 for the wheel. Of the eight
    // pressed here, only 1, 3, 2 and 9 may be reported, in this order, each as press and release:
    // eight events.
    for (int button : {1, 3, 2, 4, 5, 6, 7, 9}) {
        XTestFakeButtonEvent(m_display, button, True, 0);
        XTestFakeButtonEvent(m_display, button, False, 0);
    }
    KeyCode key = XKeysymToKeycode(m_display, XStringToKeysym("a"));
    XTestFakeKeyEvent(m_display, key, True, 0);
    XTestFakeKeyEvent(m_display, key, False, 0);
    XSync(m_display, False);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen.size() < 8 && std::chrono::steady_clock::now() < deadline)
        if (watcher.WaitReadable(100)) watcher.Dispatch(collect);
    // The loop above stops at the eighth event. This pause and a last Dispatch give an unwanted
    // extra event, such as one from the key, time to arrive and spoil the comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    watcher.Dispatch(collect);
    const std::vector<std::pair<MouseButton, bool>> expected{
        {MouseButton::Left, true},    {MouseButton::Left, false},   {MouseButton::Right, true},
        {MouseButton::Right, false},  {MouseButton::Middle, true},  {MouseButton::Middle, false},
        {MouseButton::Other, true},   {MouseButton::Other, false}};
    EXPECT_EQ(seen, expected);
}

// A private X server of its own, for what the shared test server cannot show.
class PrivateServer {
public:
    // Starts Xvfb on a free display number from 83 to 98 and connects to it. The screen is given
    // as width x height x depth. On failure no exception is thrown; ok() is false, so a test must
    // check it first.
    explicit PrivateServer(const char* screen) {
        for (int n = 83; n < 99 && m_name.empty(); ++n) {
            struct stat st;
            // A number counts as free when neither its socket nor its lock file exists.
            if (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0 &&
                stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) != 0)
                m_name = ":" + std::to_string(n);
        }
        if (m_name.empty()) return;
        m_pid = fork();
        if (m_pid == 0) {
            execlp("Xvfb", "Xvfb", m_name.c_str(), "-screen", "0", screen, "-nolisten", "tcp", nullptr);
            // Reached only if execlp failed. _exit leaves at once, without running the exit
            // handlers and flushing the output buffers the child copied from the test process.
            _exit(127);
        }
        // The server needs a moment before it accepts connections, so opening is tried up to 400
        // times, 50 ms apart: about twenty seconds.
        for (int i = 0; i < 400 && !m_display; ++i) {
            m_display = XOpenDisplay(m_name.c_str());
            if (!m_display) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~PrivateServer() { Stop(); }
    // Ends the server (the test's own connection to it is closed first).
    void Stop() {
        // The connection is closed while the server still runs, because Xlib's default answer to a
        // lost connection is to end the process.
        if (m_display) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status;
            // Waiting collects the child and makes sure that the server is gone when Stop returns.
            // Resetting m_pid makes a second call, as from the destructor after a test has called
            // Stop, do nothing.
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }
    // A window of one pixel value at (x, y), mapped and drawn.
    void Window(int x, int y, int w, int h, unsigned long pixel) {
        // Inside this class the method's name hides Xlib's type Window, hence the ::Window below.
        // The pixel value is in the screen's own format and is not converted.
        XSetWindowAttributes a{};
        a.background_pixel = pixel;
        a.override_redirect = True;
        ::Window window = XCreateWindow(m_display, DefaultRootWindow(m_display), x, y, w, h, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
        XMapWindow(m_display, window);
        XSync(m_display, False);
    }
    const char* name() const { return m_name.c_str(); }
    bool ok() const { return m_display != nullptr; }
    Display* display() const { return m_display; }

private:
    std::string m_name;
    // Stays -1 if no display number was free; Stop signals only a process id above zero.
    pid_t m_pid = -1;
    Display* m_display = nullptr;
};

// Screens of other depths: 16 bits become BGRA; a palette screen is refused with a clear error.
TEST(X11OtherDepths, ConvertedOrRefused) {
    {
        PrivateServer server("320x240x16");
        ASSERT_TRUE(server.ok());
        // In 5-6-5 the top five bits are red and the middle six green. A full channel must become
        // 255: merely shifting 31 up by three bits would give 248 and fail the check below.
        server.Window(10, 10, 50, 50, 0xF800);  // pure red in 5-6-5
        server.Window(60, 10, 50, 50, 0x07E0);  // pure green
        ScreenGrabber grabber(server.name());
        std::vector<uint8_t> buffer(120 * 60 * 4);
        std::string error;
        ASSERT_EQ(grabber.Grab({0, 0, 120, 60}, buffer.data(), 480, &error), GrabStatus::Ok) << error;
        // Pixel (30, 30) is in the red window, which covers x 10 to 59; (80, 30) below is in the
        // green one, x 60 to 109. A row has 120 pixels.
        const uint8_t* red = &buffer[(30 * 120 + 30) * 4];
        EXPECT_EQ((std::vector<int>{red[0], red[1], red[2], red[3]}), (std::vector<int>{0, 0, 255, 255}));
        const uint8_t* green = &buffer[(30 * 120 + 80) * 4];
        EXPECT_EQ((std::vector<int>{green[0], green[1], green[2], green[3]}), (std::vector<int>{0, 255, 0, 255}));
    }
    {
        // With 8 bits a pixel value is an index into a colour table and not a colour itself.
        PrivateServer server("320x240x8");
        ASSERT_TRUE(server.ok());
        ScreenGrabber grabber(server.name());
        std::vector<uint8_t> buffer(64 * 64 * 4);
        std::string error;
        EXPECT_EQ(grabber.Grab({0, 0, 64, 64}, buffer.data(), 256, &error), GrabStatus::Unsupported);
        EXPECT_NE(error.find("Unsupported screen"), std::string::npos) << error;
    }
}

// A private server that the test stops: every service reports failure and the process lives on.
TEST(X11ServerGone, ServicesReportFailureInsteadOfEndingTheProcess) {
    PrivateServer server("320x240x24");
    ASSERT_TRUE(server.ok());
    // Each service gets its name from the private server, so stopping that one leaves the shared
    // test server alone.
    ScreenGrabber grabber(server.name());
    ASSERT_TRUE(grabber.IsConnected());
    CursorReader cursor(server.name());
    MouseButtonWatcher buttons(server.name());
    std::vector<uint8_t> buffer(100 * 100 * 4);
    // The grab and the cursor must work first; otherwise the failures after Stop would prove
    // nothing.
    ASSERT_EQ(grabber.Grab({0, 0, 100, 100}, buffer.data(), 400, nullptr), GrabStatus::Ok);
    CursorImage image;
    EXPECT_TRUE(cursor.Current(&image));

    server.Stop();
    std::string error;
    // Losing the server would by default make Xlib end the process. Coming back with DisplayGone
    // and an error text shows that the grabber handles it.
    EXPECT_EQ(grabber.Grab({0, 0, 100, 100}, buffer.data(), 400, &error), GrabStatus::DisplayGone);
    EXPECT_FALSE(error.empty());
    // A repeated call must give the same answer, also without a string for the error.
    EXPECT_EQ(grabber.Grab({0, 0, 100, 100}, buffer.data(), 400, nullptr), GrabStatus::DisplayGone);
    EXPECT_FALSE(grabber.IsConnected());
    // The result of the first call after the loss is left open; from the second one on, no events
    // may be reported. No callback is passed, as none is expected to be needed.
    buttons.Dispatch(nullptr);
    EXPECT_EQ(buttons.Dispatch(nullptr), 0);
    EXPECT_FALSE(cursor.Current(&image));
}
