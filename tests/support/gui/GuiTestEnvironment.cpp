/*
 * Keeps one application object per process, with the platform it was started on, in two file-level
 * variables. The timed waits all go through WaitFor, which serves Qt events between asks and
 * throws again what the application object caught. The screen grabs first pass through SyncX, a
 * round trip to the X server followed by ProcessEvents, so they too can throw such an exception.
 */
#include "GuiTestEnvironment.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include "tests/support/core/ServeEventsUntil.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

namespace {

Tolbek::Gui::Application* g_app = nullptr;
GuiTestEnvironment::Platform g_platform = GuiTestEnvironment::OFFSCREEN;

}  // namespace

Tolbek::Gui::Application& GuiTestEnvironment::Start(Platform platform)
{
    if (g_app) {
        if (platform != g_platform)
            throw std::logic_error("GuiTestEnvironment: the application runs on another platform");
        return *g_app;
    }
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first; it replaces any inherited value.
    qputenv("QT_QPA_PLATFORM", platform == OFFSCREEN ? "offscreen" : "xcb");
    // Qt keeps references to argc and argv for the application's whole life, so they are static.
    static int argc = 1;
    static char name[] = "vistrel-test";
    static char* argv[] = {name, nullptr};
    g_platform = platform;
    g_app = new Tolbek::Gui::Application(argc, argv);
    return *g_app;
}

Tolbek::Gui::Application* GuiTestEnvironment::App()
{
    return g_app;
}

bool GuiTestEnvironment::HasDisplay()
{
    char const* display = std::getenv("DISPLAY");
    return display && *display;
}

namespace {

void RethrowCaught()
{
    if (g_app) {
        if (std::exception_ptr caught = g_app->TakeCaughtException())
            std::rethrow_exception(caught);
    }
}

}  // namespace

bool GuiTestEnvironment::WaitFor(std::function<bool()> const& condition, int timeoutMs)
{
    // A condition that holds at the first ask returns without serving events, so an exception
    // caught earlier stays with the application until a later wait or ProcessEvents.
    return WaitUntilServing(condition, std::chrono::milliseconds(timeoutMs), [] {
        ServeEvents();
        RethrowCaught();
    });
}

void GuiTestEnvironment::ProcessEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    RethrowCaught();
}

void GuiTestEnvironment::SyncX()
{
    if (!QX11Info::isPlatformX11())
        return;
    xcb_connection_t* connection = QX11Info::connection();
    // The server handles one connection's requests in order, so this reply means the earlier ones
    // are done. The reply is the caller's to free, and a null one is harmless.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    ProcessEvents();
}

bool GuiTestEnvironment::WaitForExposed(QWidget* window, int timeoutMs)
{
    bool const ok = WaitFor(
        [window] {
            // windowHandle() is null until the widget has a native window, hence the check before
            // isExposed().
            return window && window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
        },
        timeoutMs);
    if (ok) {
        window->repaint();
        SyncX();
    }
    return ok;
}

bool GuiTestEnvironment::WaitForActive(QWidget* window, int timeoutMs)
{
    return WaitFor([window] { return window && window->isActiveWindow(); }, timeoutMs);
}

QImage GuiTestEnvironment::GrabScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !QX11Info::isPlatformX11())
        return QImage();
    SyncX();
    return screen->grabWindow(0).toImage();
}

QColor GuiTestEnvironment::ScreenPixel(QPoint const& point)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !QX11Info::isPlatformX11())
        return QColor();
    SyncX();
    QImage const pixel = screen->grabWindow(0, point.x(), point.y(), 1, 1).toImage();
    // The grab is one pixel wide and high, so a point such as (300, 200) is read at (0, 0) of the
    // image.
    return pixel.isNull() ? QColor() : pixel.pixelColor(0, 0);
}

bool GuiTestEnvironment::TrayAvailable(int timeoutMs)
{
    return WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, timeoutMs);
}

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek
