// Cursor position, window rectangles and the global mouse listener against the test X server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include "Platforms/MacOS/Utils/CaptureWindowRectProvider.h"
#include "Platforms/MacOS/Utils/GlobalEventListener.h"
#include "Platforms/MacOS/Utils/MacUtils.h"
#include "Utils/CommonUtils.h"
#include "tests/host/x11/FixtureWindow.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

using namespace Tolbek::Vistrel;
using testing_x11::FixtureWindow;

namespace {

// Each test gets its own X connection for sending input, apart from whatever connection the tested
// code uses.
class PlatformUtilsX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps references to argc and argv, so they are static and outlive it.
        // Only one instance may exist in a process, hence the check; it is left alive for later
        // suites.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    void SetUp() override
    {
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after the assertion in SetUp has failed, when the display is still
        // null.
        if (m_display)
            XCloseDisplay(m_display);
    }
    void MovePointer(int x, int y)
    {
        // Screen -1 means the one the pointer is on. XSync waits until the server has handled the
        // motion, so a query over another connection already sees the new position.
        XTestFakeMotionEvent(m_display, -1, x, y, 0);
        XSync(m_display, False);
    }
    Display* m_display = nullptr;
};

struct Click {
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    QPoint position;
    // Needed to compare whole vectors of clicks in one expectation.
    bool operator==(Click const& o) const
    {
        return type == o.type && button == o.button && buttons == o.buttons && position == o.position;
    }
};

// GoogleTest uses this operator to print clicks when a comparison fails.
std::ostream& operator<<(std::ostream& out, Click const& c)
{
    return out << "{" << c.type << " " << c.button << " (" << c.position.x() << "," << c.position.y() << ")}";
}

class RecordingListener : public Tolbek::Utils::GlobalEventListener {
public:
    // The events belong to no widget, so the local position must equal the global one. The check
    // runs inside the handler, while the event still exists.
    static QPoint Checked(QMouseEvent* e)
    {
        EXPECT_EQ(e->pos(), e->globalPos());
        return e->globalPos();
    }
    // Presses and releases go into one vector, which keeps their relative order testable.
    void OnMousePressed(QMouseEvent* e) override { clicks.push_back({e->type(), e->button(), e->buttons(), Checked(e)}); }
    void OnMouseReleased(QMouseEvent* e) override { clicks.push_back({e->type(), e->button(), e->buttons(), Checked(e)}); }
    std::vector<Click> clicks;
};

} // namespace

TEST_F(PlatformUtilsX11, CursorPositionIsTheRootPosition)
{
    // Root coordinates already grow downwards from the top left, so the expected point is the one
    // sent, without a flip. Both entry points must agree on it.
    for (auto [x, y] : {std::pair{100, 700}, std::pair{1919, 1079}, std::pair{5, 1}}) {
        MovePointer(x, y);
        EXPECT_EQ(MacUtils::CursorPosition(), QPoint(x, y));
        EXPECT_EQ(CommonUtils::CursorPosition(), QPoint(x, y));
    }
}

TEST_F(PlatformUtilsX11, WindowRectangleFollowsTheWindowUntilItIsGone)
{
    long long id = 0;
    {
        // The inner scope ends the fixture's life, and with it the window, while the id is kept
        // for the checks after it.
        FixtureWindow fixture(100, 50, 640, 480, 0x808080, "rect fixture");
        ASSERT_TRUE(fixture.ok());
        id = static_cast<long long>(fixture.id());
        // The provider is made before the move, so the second rectangle proves that it asks the
        // server on each call instead of keeping the first answer.
        auto provider = std::make_shared<CaptureWindowRectProvider>(id);
        EXPECT_TRUE(MacUtils::WindowIDIsValid(id));
        EXPECT_EQ(provider->GetCaptureQRect(), QRect(100, 50, 640, 480));
        ASSERT_TRUE(fixture.Move(300, 200));
        EXPECT_EQ(provider->GetCaptureQRect(), QRect(300, 200, 640, 480));
        Tolbek::Core::Property tree = provider->GetCaptureRect();
        EXPECT_EQ(tree.GetName(), "root_id");
        // Paths start below the root, so they leave out root_id.
        EXPECT_EQ(tree.ChildByPath("capture_area/left_top/x").GetInt64(), 300);
        EXPECT_EQ(tree.ChildByPath("capture_area/left_top/y").GetInt64(), 200);
        EXPECT_EQ(tree.ChildByPath("capture_area/size/width").GetInt64(), 640);
        EXPECT_EQ(tree.ChildByPath("capture_area/size/height").GetInt64(), 480);
    }
    // A provider can be built on a dead id: it doesn't throw but reports a zero rectangle, and its
    // tree still has the usual paths, filled with 0.
    CaptureWindowRectProvider gone(id);
    EXPECT_FALSE(MacUtils::WindowIDIsValid(id));
    EXPECT_EQ(gone.GetCaptureQRect(), QRect(0, 0, 0, 0));
    CGRect r = MacUtils::GetWindowRect(id);
    EXPECT_EQ(r.x + r.y + r.width + r.height, 0.0);
    Tolbek::Core::Property tree = gone.GetCaptureRect();
    EXPECT_EQ(tree.ChildByPath("capture_area/size/width").GetInt64(), 0);
    EXPECT_EQ(tree.ChildByPath("capture_area/left_top/x").GetInt64(), 0);
}

TEST_F(PlatformUtilsX11, ListenerHearsLeftRightMiddleAtTheCursor)
{
    RecordingListener listener;
    ASSERT_TRUE(listener.IsListening());
    auto click = [&](int x, int y, int button) {
        MovePointer(x, y);
        XTestFakeButtonEvent(m_display, button, True, 0);
        XTestFakeButtonEvent(m_display, button, False, 0);
        XSync(m_display, False);
        // Each click is handled before the pointer moves on, as a user's would be.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The loop waits for two more records, a press and a release: the fourth click takes the
        // count from 6 to 8. After ten seconds it gives up without failing, and the comparison at
        // the end shows what is missing.
        size_t before = listener.clicks.size();
        while (listener.clicks.size() < before + 2 && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    // X numbers the buttons 1 left, 2 middle and 3 right; 4 and 5 are the vertical wheel.
    click(200, 300, 1);
    click(400, 500, 3);
    click(600, 700, 2);
    click(800, 900, 9);  // a further button counts as the middle one
    // The wheel and keys are never reported.
    XTestFakeButtonEvent(m_display, 4, True, 0);
    XTestFakeButtonEvent(m_display, 4, False, 0);
    XTestFakeButtonEvent(m_display, 5, True, 0);
    XTestFakeButtonEvent(m_display, 5, False, 0);
    // Key codes depend on the server's keyboard map, so the code is looked up from the key's name.
    KeyCode key = XKeysymToKeycode(m_display, XStringToKeysym("space"));
    XTestFakeKeyEvent(m_display, key, True, 0);
    XTestFakeKeyEvent(m_display, key, False, 0);
    XSync(m_display, False);
    // There is no event to wait for when nothing should come, so a few rounds of event handling
    // give a stray report the chance to show up.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    using C = Click;
    const auto P = QEvent::MouseButtonPress, R = QEvent::MouseButtonRelease;
    // A release still lists its own button in buttons, unlike Qt's own release events, where the
    // released button is already gone from that set.
    const std::vector<Click> expected{
        C{P, Qt::LeftButton, Qt::LeftButton, {200, 300}},     C{R, Qt::LeftButton, Qt::LeftButton, {200, 300}},
        C{P, Qt::RightButton, Qt::RightButton, {400, 500}},   C{R, Qt::RightButton, Qt::RightButton, {400, 500}},
        C{P, Qt::MiddleButton, Qt::MiddleButton, {600, 700}}, C{R, Qt::MiddleButton, Qt::MiddleButton, {600, 700}},
        C{P, Qt::MiddleButton, Qt::MiddleButton, {800, 900}}, C{R, Qt::MiddleButton, Qt::MiddleButton, {800, 900}},
    };
    EXPECT_EQ(listener.clicks, expected);
}

TEST(PlatformUtilsNoServer, ListenerWithoutXInputStaysSilent)
{
    // A display that does not exist: the listener is built and destroyed without complaint.
    char const* saved = getenv("DISPLAY");
    // setenv may invalidate the pointer from getenv, so the text is copied first; afterwards the
    // pointer only tells whether the variable existed.
    std::string keep = saved ? saved : "";
    setenv("DISPLAY", ":9999", 1);
    {
        // The inner scope destroys the listener before DISPLAY is restored, so its destructor also
        // runs without a server.
        Tolbek::Utils::GlobalEventListener listener;
        EXPECT_FALSE(listener.IsListening());
    }
    // A variable that was absent is removed again, not set to an empty string, so later tests see
    // the same environment.
    if (saved)
        setenv("DISPLAY", keep.c_str(), 1);
    else
        unsetenv("DISPLAY");
}
