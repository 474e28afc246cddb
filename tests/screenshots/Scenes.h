#pragma once

// Scenes for the screenshot runner (vistrel_screenshots, started by scripts/screenshots.sh). Each
// scene builds and shows windows in a named state; the runner lets them settle, saves the X root
// window as build/screenshots/<name>.png and tears the scene down. A file <Name>Scenes.cpp in this
// folder registers its scenes:
//
//     VISTREL_SCENE("main-idle")
//     {
//         auto* window = scene.Own(new QWidget());   // deleted when the scene ends
//         window->show();
//     }
//
// Inside the body, `scene` is the SceneContext below. Show windows without blocking (show(), not
// exec()); a modal alert is shown with AlertBox::show() or open().

#include "FakeAppController.h"
#include "GuiTestEnvironment.h"

#include "sdk/gui/LookAndFeelManager.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

class SceneContext
{
public:
    SceneContext();
    ~SceneContext();  // deletes what the scene owns, last owned first
    SceneContext(SceneContext const&) = delete;
    SceneContext& operator=(SceneContext const&) = delete;

    // Takes a window or any other QObject; it is deleted when the scene ends (unless deleted before).
    template <class T>
    T* Own(T* object)
    {
        QPointer<QObject> guard(object);
        m_cleanups.push_back([guard] { delete guard.data(); });
        return object;
    }
    // Keeps any object alive until the scene ends.
    template <class T>
    T* Keep(std::shared_ptr<T> const& object)
    {
        m_cleanups.push_back([object] {});
        return object.get();
    }
    // Runs when the scene ends, before the owned objects are deleted (last added first).
    void AtEnd(std::function<void()> action) { m_atEnd.push_back(std::move(action)); }

    // A recording application controller the windows of the scene may use.
    FakeAppController controller;
    // How long the runner lets the scene settle before the grab, in milliseconds.
    int settleMs = 600;

    void End();

private:
    std::vector<std::function<void()>> m_cleanups;
    std::vector<std::function<void()>> m_atEnd;
    bool m_ended = false;
};

struct SceneDefinition
{
    std::string name;
    std::string file;
    std::function<void(SceneContext& scene)> build;
};

// Every registered scene, in registration order.
std::vector<SceneDefinition>& RegisteredScenes();

struct SceneRegistration
{
    SceneRegistration(std::string const& name, char const* file, std::function<void(SceneContext&)> build)
    {
        RegisteredScenes().push_back({name, file, std::move(build)});
    }
};

// The application folder's resources as the build lays them out (build/Vistrel.app/Contents/Resources).
std::string ResourcesFolder();

// Shows the scene as the program does in a language ("en", "de", "fr"): the language's catalogues
// installed, the look's style sheet on the application, the language names of the core's catalogue;
// the controller reports the language. Undone when the scene ends.
Tolbek::Gui::LookAndFeelManager& UseLook(SceneContext& scene, std::string const& language);

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek

#define VISTREL_SCENE_CAT2(a, b) a##b
#define VISTREL_SCENE_CAT(a, b) VISTREL_SCENE_CAT2(a, b)
#define VISTREL_SCENE(name)                                                                                  \
    static void VISTREL_SCENE_CAT(vistrelScene_, __LINE__)(::Tolbek::Vistrel::Testing::SceneContext & scene); \
    static ::Tolbek::Vistrel::Testing::SceneRegistration VISTREL_SCENE_CAT(vistrelSceneRegistration_,        \
                                                                           __LINE__)(                         \
        name, __FILE__, &VISTREL_SCENE_CAT(vistrelScene_, __LINE__));                                         \
    static void VISTREL_SCENE_CAT(vistrelScene_, __LINE__)(::Tolbek::Vistrel::Testing::SceneContext & scene)
