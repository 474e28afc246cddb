// Runs the registered scenes (or those named on the command line) under the test X server and saves
// a PNG of the screen for each.
//
//     vistrel_screenshots [--out <folder>] [--list] [scene...]

#include "Scenes.h"

#include "sdk/gui/DialogPresenter.h"
#include "sdk/gui/LocalizationManager.h"
#include "sdk/gui/Screens.h"
#include "sdk/gui/Utils.h"
#include "sdk/media/CoreManager.h"

#include <boost/make_shared.hpp>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <exception>
#include <set>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

SceneContext::SceneContext() {}

SceneContext::~SceneContext()
{
    // Does nothing if the runner has already called End. It matters when something other than a
    // std::exception leaves the scene's body and passes RunScene's catch.
    End();
}

void SceneContext::End()
{
    if (m_ended)
        return;
    // Set before the loops, so an End reached from inside one of the actions returns at once
    // instead of running both lists again.
    m_ended = true;
    for (auto it = m_atEnd.rbegin(); it != m_atEnd.rend(); ++it)
        (*it)();
    // Keep adds an empty action whose capture holds the object. Running it releases nothing: the
    // object goes when m_cleanups itself is destroyed, so a kept object outlives the windows
    // deleted in this loop.
    for (auto it = m_cleanups.rbegin(); it != m_cleanups.rend(); ++it)
        (*it)();
}

std::vector<SceneDefinition>& RegisteredScenes()
{
    // Built on the first call. Scenes register from static initialisers in several source files,
    // whose order is not fixed, so a plain global vector might not exist yet when the first one
    // registers.
    static std::vector<SceneDefinition> scenes;
    return scenes;
}

std::string ResourcesFolder()
{
    // cleanPath removes the ".." as text: "/b/shots/../Vistrel.app/Contents/Resources" becomes
    // "/b/Vistrel.app/Contents/Resources".
    return QDir::cleanPath(QString(VISTREL_SCREENSHOTS_DIR) + "/../Vistrel.app/Contents/Resources").toStdString();
}

Tolbek::Gui::LookAndFeelManager& UseLook(SceneContext& scene, std::string const& language)
{
    auto lookAndFeel = boost::make_shared<Tolbek::Gui::LookAndFeelManager>(
        ResourcesFolder(), std::list<std::string>{"qt", "Vistrel", "tbguiqt"});
    lookAndFeel->Select(language, "LightVL");
    // Released with the scene: its catalogues go with it.
    scene.Keep(std::shared_ptr<Tolbek::Gui::LookAndFeelManager>(lookAndFeel.get(), [lookAndFeel](void*) {}));
    Tolbek::Core::LocalizationManager& localization = Tolbek::Core::GetLocalizationManager();
    localization.SetLocalizationPath(lookAndFeel->GetLocalesFolder());
    localization.LoadDomain(Tolbek::Core::CoreManager::MESSAGE_DOMAIN);

    QString const previousSheet = qApp->styleSheet();
    qApp->setStyleSheet(Tolbek::Gui::Utf8ToQString(lookAndFeel->GetUnitedStylesheet()));
    // The old sheet is captured by value. If a scene calls this twice, going from sheet A to B to
    // C, the reverse order of AtEnd restores B and then A.
    scene.AtEnd([previousSheet] { qApp->setStyleSheet(previousSheet); });
    scene.controller.lookAndFeel = lookAndFeel;
    return *lookAndFeel;
}

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek

using namespace Tolbek::Vistrel::Testing;

namespace {

// Processes events for a while: windows map, lay out, paint, and the compositor draws them.
void Settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // Keeps polling until the time is up even when no event is pending, because replies from the X
    // server may arrive late.
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
    }
    GuiTestEnvironment::SyncX();
}

// Returns false if the scene's body throws a std::exception or its picture can't be saved. The
// screen is cleared in both cases, so the next scene can still run.
bool RunScene(SceneDefinition const& definition, QString const& folder)
{
    bool ok = true;
    {
        SceneContext scene;
        try {
            definition.build(scene);
        } catch (std::exception const& e) {
            std::fprintf(stderr, "scene %s failed: %s\n", definition.name.c_str(), e.what());
            ok = false;
        }
        if (ok) {
            // Read after the body has run, so a scene can set its own settleMs. With the default,
            // a scene takes at least 600 + 200 = 800 ms before the grab, plus the waits for
            // exposure.
            Settle(scene.settleMs);
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->isVisible())
                    GuiTestEnvironment::WaitForExposed(window, 3000);
            }
            Settle(200);
            QImage const image = GuiTestEnvironment::GrabScreen();
            QString const path = QDir(folder).filePath(QString::fromStdString(definition.name) + ".png");
            if (image.isNull() || !image.save(path)) {
                std::fprintf(stderr, "scene %s: cannot save %s\n", definition.name.c_str(), qPrintable(path));
                ok = false;
            } else {
                std::printf("%s\n", qPrintable(path));
            }
        }
        scene.End();
    }
    // Whatever the scene left open goes too, so the next scene starts on an empty screen.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        window->hide();
        // Deleting at once could also destroy a child window that is still in the list being
        // walked. A deferred delete is dropped if the parent takes the child first.
        window->deleteLater();
    }
    // No event loop is running here, and processEvents alone would leave these deletions pending,
    // so they are sent by their type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Tolbek::Gui::SetScreens(nullptr);
    Tolbek::Gui::SetDialogPresenter(nullptr);
    Settle(100);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QString folder = VISTREL_SCREENSHOTS_DIR;
    bool list = false;
    std::set<std::string> wanted;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        // Takes the next argument as well. Without one, "--out" falls through and is treated as a
        // scene name.
        if (arg == "--out" && i + 1 < argc)
            folder = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--list")
            list = true;
        else
            wanted.insert(arg);
    }
    // Handled before the display check, so the list can be printed without an X server.
    if (list) {
        for (SceneDefinition const& scene : RegisteredScenes())
            std::printf("%s\t%s\n", scene.name.c_str(), scene.file.c_str());
        return 0;
    }
    if (!GuiTestEnvironment::HasDisplay()) {
        std::fprintf(stderr, "vistrel_screenshots: no X display (run it through scripts/screenshots.sh)\n");
        return 2;
    }
    GuiTestEnvironment::Start(GuiTestEnvironment::X11);
    QDir().mkpath(folder);

    int failures = 0;
    std::set<std::string> found;
    for (SceneDefinition const& scene : RegisteredScenes()) {
        if (!wanted.empty() && !wanted.count(scene.name))
            continue;
        found.insert(scene.name);
        if (!RunScene(scene, folder))
            ++failures;
    }
    // A mistyped name counts as a failure, otherwise a run that matched no scene would exit with
    // 0.
    for (std::string const& name : wanted) {
        if (!found.count(name)) {
            std::fprintf(stderr, "vistrel_screenshots: no scene named %s\n", name.c_str());
            ++failures;
        }
    }
    // The count is reduced to 1 because an exit status keeps only its low 8 bits: 256 failures
    // would read as success.
    return failures ? 1 : 0;
}
