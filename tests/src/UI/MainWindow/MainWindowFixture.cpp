/*
 * Prepares what a main window reads when it is built, and takes the window down before its
 * settings store. The constructor starts the X11 application, gives it a store in a temporary
 * folder and writes an application folder with the standard sizes. A test may then save an area,
 * and must call Create before it looks up a child widget. The helpers go through the same store as
 * the window, so they set what it will load and see what it has saved.
 */
#include "MainWindowFixture.h"

#include <QDir>
#include <QFile>

#include <boost/make_shared.hpp>

#include "Utils/CommonUtils.h"
#include "sdk/gui/SettingsManager.h"

namespace Tolbek {
namespace Vistrel {
namespace Testing {

namespace {

// The key "root_id" repeats on purpose: the entries form a list, and a reader that kept one value
// per key would lose rows. Screen type 1 puts a size among the standard rows, 2 among the wide
// ones.
char const* const STANDARD_SIZES = R"({
    "root_id": {"device_type": 1, "title": "640x480", "screen_type": 1,
                "capture_area": {"left_top": {"x": 0, "y": 0}, "size": {"width": 640, "height": 480}}},
    "root_id": {"device_type": 1, "title": "800x600", "screen_type": 1,
                "capture_area": {"left_top": {"x": 0, "y": 0}, "size": {"width": 800, "height": 600}}},
    "root_id": {"device_type": 1, "title": "1280x720", "screen_type": 2,
                "capture_area": {"left_top": {"x": 0, "y": 0}, "size": {"width": 1280, "height": 720}}},
    "root_id": {"device_type": 1, "title": "1920x1080", "screen_type": 2,
                "capture_area": {"left_top": {"x": 0, "y": 0}, "size": {"width": 1920, "height": 1080}}}
})";

}  // namespace

MainWindowTest::MainWindowTest() : settingsProvider(new FakeCaptureSourceSettingsProvider())
{
    Tolbek::Gui::Application& app = GuiTestEnvironment::Start(GuiTestEnvironment::X11);
    app.SetSettingsManager(boost::make_shared<Tolbek::Gui::SettingsManager>(folder.filePath("settings.ini")));
    QString const resources = folder.filePath("Vistrel.app/Contents/Resources");
    QDir().mkpath(resources);
    // The folder must lie under the bundle path given to the controller below, at
    // Contents/Resources.
    QFile sizes(resources + "/standard_providers_utf-8.json");
    sizes.open(QIODevice::WriteOnly);
    sizes.write(STANDARD_SIZES);
    // Closing flushes the sizes to disk before a window reads them.
    sizes.close();
    controller.bundlePath = folder.filePath("Vistrel.app");
    controller.trayMenu = &tray;
}

MainWindowTest::~MainWindowTest()
{
    // Members would be destroyed only after this body, so the window is deleted here, while its
    // settings store still exists.
    window.reset();
    Tolbek::Gui::Application& app = GuiTestEnvironment::Start(GuiTestEnvironment::X11);
    // The application outlives the fixture, so it must not keep a store whose folder is about to
    // be removed.
    app.SetSettingsManager(boost::shared_ptr<Tolbek::Gui::ISettingsManager>());
}

VLMainWindow& MainWindowTest::Create()
{
    // The new window is built before an earlier one is deleted. A test that wants one at a time
    // resets `window` first.
    window.reset(new VLMainWindow(settingsProvider, &controller));
    return *window;
}

void MainWindowTest::SaveArea(int x, int y, int width, int height)
{
    Tolbek::Gui::ISettingsManager& settings = *GuiTestEnvironment::App()->GetSettingsManager();
    settings.SetInt("user_x_id", x);
    settings.SetInt("user_y_id", y);
    settings.SetInt("user_width_id", width);
    settings.SetInt("user_height_id", height);
}

int MainWindowTest::Saved(std::string const& key, int fallback) const
{
    return GuiTestEnvironment::App()->GetSettingsManager()->GetInt(key, fallback);
}

QRect MainWindowTest::Area(Tolbek::Core::Property const& provider, bool global)
{
    // A type with nothing stored gives a null rectangle instead of a conversion of absent fields.
    if (provider.Count() == 0)
        return QRect();
    return global ? CommonUtils::IPropertyToQRectGlobal(provider) : CommonUtils::IPropertyToQRect(provider);
}

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek
