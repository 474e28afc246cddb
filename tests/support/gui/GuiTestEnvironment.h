#pragma once

// The application object and the waits of a widget test. Widget-logic tests run on Qt's offscreen
// platform; tests of real windows (overlays, grabs, the tray, focus, keys, the mouse) run on the test
// environment's X server (scripts/with-test-env.sh), with its compositor and tray.

#include "sdk/gui/Application.h"

#include <QImage>

#include <functional>

class QWidget;

namespace Tolbek {
namespace Vistrel {
namespace Testing {

class GuiTestEnvironment
{
public:
    enum Platform {
        OFFSCREEN,  // QT_QPA_PLATFORM=offscreen
        X11,        // the X server of DISPLAY (xcb)
    };

    // The process's application object, created on the first call on that platform and kept until the
    // process ends. A later call asking for the other platform throws std::logic_error: one test
    // executable uses one platform.
    static Tolbek::Gui::Application& Start(Platform platform);
    // The application object of the last Start, or null.
    static Tolbek::Gui::Application* App();

    // True when the test X server is there (DISPLAY set); real-window tests skip without it.
    static bool HasDisplay();

    // Processes Qt events until the condition holds (true) or the deadline passes (false, after one
    // last check): ServeEventsUntil (tests/support/core) with the milliseconds of older callers. An
    // exception that left an event handler or slot meanwhile (the application object catches those)
    // is thrown again here, so the test sees it.
    static bool WaitFor(std::function<bool()> const& condition, int timeoutMs = 5000);
    // Processes pending events once, with the same rethrow.
    static void ProcessEvents();
    // Waits until the window is shown, mapped and exposed, then until the X server has handled every
    // request so far, so its first paint has reached the screen.
    static bool WaitForExposed(QWidget* window, int timeoutMs = 5000);
    // Waits until the window is the active window.
    static bool WaitForActive(QWidget* window, int timeoutMs = 5000);
    // Round trip to the X server on the application's own connection, then processes the events it
    // brought. Nothing on the offscreen platform.
    static void SyncX();

    // The whole X root window as the compositor shows it (a null image on the offscreen platform).
    // The compositor draws a changed window a moment after it painted: wait for the pixels a test
    // needs with WaitFor(... ScreenPixel(point) == colour ...) rather than grabbing once.
    static QImage GrabScreen();
    // The colour of one pixel of the screen, in global coordinates.
    static QColor ScreenPixel(QPoint const& point);

    // Waits until a system tray is there (the test environment starts one with the X server).
    static bool TrayAvailable(int timeoutMs = 5000);
};

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek

// In a real-window test: skips it when there is no test X server.
#define VISTREL_REQUIRE_DISPLAY()                                                              \
    do {                                                                                       \
        if (!::Tolbek::Vistrel::Testing::GuiTestEnvironment::HasDisplay())                     \
            GTEST_SKIP() << "needs the test X server (run under scripts/with-test-env.sh)";    \
    } while (0)
