// The main window in its modes (idle and recording also in German and French), each menu open, and the
// status items in both presentations.

#include "Scenes.h"

#include "Settings/CaptureSourceSettingsProvider.h"
#include "UI/MainWindow/VLMainWindow.h"
#include "UI/Menus/CaptureTrayMenu.h"
#include "sdk/gui/Screens.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <boost/make_shared.hpp>

using namespace Tolbek::Vistrel;
using namespace Tolbek::Vistrel::Testing;

namespace {

// The application folder the build lays out beside the screenshots.
QString BundlePath()
{
    return QStringLiteral(VISTREL_SCREENSHOTS_DIR "/../Vistrel.app");
}

// A main window over the scene's controller, its status items kept until the scene ends.
VLMainWindow* MainWindow(SceneContext& scene, CaptureTrayMenu::Presentation presentation = CaptureTrayMenu::STRIP)
{
    auto* tray = scene.Keep(std::make_shared<CaptureTrayMenu>(presentation));
    tray->m_stopCallback = [] {};
    scene.controller.trayMenu = tray;
    scene.controller.bundlePath = BundlePath();
    auto* window = scene.Own(new VLMainWindow(boost::make_shared<CaptureSourceSettingsProvider>(), &scene.controller));
    scene.AtEnd([tray] { tray->Hide(); });
    return window;
}

// Recording for a minute and 23 seconds on a clock of the scene's own.
VLMainWindow* Recording(SceneContext& scene, bool paused)
{
    VLMainWindow* window = MainWindow(scene);
    SteadyTime const origin = SteadyTime::Now();
    auto elapsed = std::make_shared<long long>(0);
    scene.Keep(elapsed);
    window->SetDurationClock([origin, elapsed] { return origin + SteadyTime::Duration(*elapsed * 1000000); });
    window->show();
    scene.controller.capturing = true;
    window->SetMainWindowMode(MAIN_WINDOW_MODE_COUNTDOWN);
    window->SetMainWindowMode(MAIN_WINDOW_MODE_CAPTURING);
    *elapsed = 83000;
    if (paused) {
        scene.controller.paused = true;
        window->OnPause();
    }
    AbstractCaptureTrayMenu& tray = scene.controller.GetCaptureTrayMenu();
    tray.SetCaptureState(paused ? AbstractCaptureTrayMenu::PAUSED : AbstractCaptureTrayMenu::RECORDING);
    tray.Show();
    scene.settleMs = 900;  // a tick of the duration clock
    return window;
}

// Opens the menu at place `menu` of the window's bar once the window shows.
void OpenMenu(SceneContext& scene, int menu)
{
    VLMainWindow* window = MainWindow(scene);
    window->show();
    QTimer::singleShot(300, window, [window, menu] {
        QAction* action = window->menuBar()->actions().value(menu);
        if (action)
            window->menuBar()->setActiveAction(action);
    });
    scene.settleMs = 900;
}

}  // namespace

VISTREL_SCENE("main-idle")
{
    MainWindow(scene)->show();
}

// The window in each language, as the program shows it (catalogues and style sheet), idle and recording.
static bool const mainLanguageScenes = [] {
    for (char const* language : {"de", "fr"}) {
        std::string const code = language;
        SceneRegistration("main-idle-" + code, __FILE__, [code](SceneContext& scene) {
            UseLook(scene, code);
            MainWindow(scene)->show();
        });
        SceneRegistration("main-recording-" + code, __FILE__, [code](SceneContext& scene) {
            UseLook(scene, code);
            Recording(scene, false);
        });
        SceneRegistration("main-paused-" + code, __FILE__, [code](SceneContext& scene) {
            UseLook(scene, code);
            Recording(scene, true);
        });
    }
    return true;
}();

VISTREL_SCENE("main-countdown")
{
    VLMainWindow* window = MainWindow(scene);
    window->show();
    window->SetMainWindowMode(MAIN_WINDOW_MODE_COUNTDOWN);
}

VISTREL_SCENE("main-recording")
{
    Recording(scene, false);
}

VISTREL_SCENE("main-paused")
{
    Recording(scene, true);
}

VISTREL_SCENE("main-menu-application")
{
    OpenMenu(scene, 0);
}

VISTREL_SCENE("main-menu-capture")
{
    OpenMenu(scene, 1);
}

VISTREL_SCENE("main-menu-effects")
{
    OpenMenu(scene, 2);
}

VISTREL_SCENE("main-menu-window")
{
    OpenMenu(scene, 3);
}

VISTREL_SCENE("main-menu-help")
{
    OpenMenu(scene, 4);
}

VISTREL_SCENE("main-status-tray")
{
    auto* tray = scene.Keep(std::make_shared<CaptureTrayMenu>(CaptureTrayMenu::TRAY_ICONS));
    tray->SetText("00:01:23");
    tray->Show();
    scene.AtEnd([tray] { tray->Hide(); });
    scene.settleMs = 1200;
}

VISTREL_SCENE("main-status-strip")
{
    auto* tray = scene.Keep(std::make_shared<CaptureTrayMenu>(CaptureTrayMenu::STRIP));
    tray->SetText("00:01:23");
    tray->Show();
    scene.AtEnd([tray] { tray->Hide(); });
}

VISTREL_SCENE("main-status-strip-paused")
{
    auto* tray = scene.Keep(std::make_shared<CaptureTrayMenu>(CaptureTrayMenu::STRIP));
    tray->SetText("00:01:23");
    tray->SetCaptureState(AbstractCaptureTrayMenu::PAUSED);
    tray->Show();
    scene.AtEnd([tray] { tray->Hide(); });
}
