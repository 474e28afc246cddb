// The main window beside the capture area under a window manager that draws title bars and borders:
// the whole frame stays outside the area. ctest runs the cases in a test environment of their own with
// openbox (VISTREL_WINDOW_MANAGER=openbox), whose marks on the screen never reach other tests.

#include <QX11Info>

#include "MainWindowFixture.h"

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace Tolbek::Vistrel;
using namespace Tolbek::Vistrel::Testing;

namespace {

bool WindowManagerRuns()
{
    Display* display = QX11Info::display();
    Atom const check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool const found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &remaining, &data) == Success &&
                       type == XA_WINDOW && count == 1;
    if (data)
        XFree(data);
    return found;
}

// The rectangle the window takes on the screen with everything the window manager put around it: the
// child of the root window that holds it.
QRect OnScreenFrame(QWidget* widget)
{
    Display* display = QX11Info::display();
    Window const root = DefaultRootWindow(display);
    Window current = Window(widget->winId());
    for (;;) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, current, &rootReturn, &parent, &children, &count))
            return QRect();
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        current = parent;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, current, &attributes))
        return QRect();
    return QRect(attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
                 attributes.height + 2 * attributes.border_width);
}

class VLMainWindowFrame : public MainWindowTest
{
protected:
    void SetUp() override
    {
        VISTREL_REQUIRE_DISPLAY();
        ASSERT_TRUE(WindowManagerRuns())
            << "needs a window manager: VISTREL_WINDOW_MANAGER=openbox scripts/with-test-env.sh (ctest runs it so)";
    }
};

TEST_F(VLMainWindowFrame, TheTitleBarAndBordersStayOutsideTheArea)
{
    struct Case
    {
        char const* name;
        QRect area;
        bool beforeShow;  // placed before the window manager framed the window (as at a start)
    };
    std::vector<Case> const table = {
        {"below, at the first placement", QRect(600, 200, 640, 480), true},
        {"below", QRect(600, 200, 640, 480), false},
        {"right", QRect(100, 300, 640, 780), false},
        {"left", QRect(1100, 300, 820, 780), false},
        {"above", QRect(0, 500, 1920, 580), false},
    };
    for (Case const& row : table) {
        SCOPED_TRACE(row.name);
        Create();
        if (row.beforeShow)
            window->PlaceBesideArea(row.area);
        window->show();
        ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(window.get()));
        // The frame is known once openbox has taken the window.
        ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return OnScreenFrame(window.get()).height() > window->height(); }));
        if (!row.beforeShow)
            window->PlaceBesideArea(row.area);
        QRect frame;
        bool const placed = GuiTestEnvironment::WaitFor([&] {
            GuiTestEnvironment::SyncX();
            frame = OnScreenFrame(window.get());
            return frame.topLeft() == window->CalculateWindowPosition(row.area);
        });
        EXPECT_TRUE(placed) << "frame at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                            << frame.height();
        EXPECT_FALSE(frame.intersects(row.area))
            << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(frame));
        // The frame is more than the window itself: its title bar counts.
        EXPECT_GT(frame.height(), window->height());
        window.reset();
    }
}

}  // namespace
