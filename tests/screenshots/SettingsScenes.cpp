// The settings dialog: each tab in English, German and French, and the hot-key tab with a collision
// and a combination without a modifier.

#include "Scenes.h"

#include "UI/MainWindow/GlobalHotkeyManager.h"
#include "UI/SettingsDialog/SettingsDialog.h"
#include "sdk/gui/HotkeyRecordButton.h"
#include "sdk/gui/LocalizationManager.h"
#include "sdk/gui/LookAndFeelManager.h"
#include "sdk/gui/Utils.h"
#include "sdk/media/CoreManager.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTabWidget>

#include <boost/make_shared.hpp>

using namespace Tolbek::Vistrel;
using namespace Tolbek::Vistrel::Testing;

namespace {

// Builds the dialog as the program shows it: in the language, with the look's style sheet, the hot keys
// disabled while it is open.
SettingsDialog* ShowSettings(SceneContext& scene, std::string const& language, int tab)
{
    UseLook(scene, language);
    auto general = scene.controller.fakeUserSettings->general;
    general->defaultProjectsFolder = QDir::homePath() + "/Videos/Tolbek Vistrel/";
    general->projectsFolder = general->defaultProjectsFolder;
    general->frameSize = FRAME_SIZE_1280X720;
    auto hotkeys = std::make_shared<GlobalHotkeyManager>(&scene.controller);
    hotkeys->DisableHotkeys();
    scene.Keep(hotkeys);
    scene.controller.hotkeyManager = hotkeys.get();
    scene.AtEnd([hotkeys] { hotkeys->EnableHotkeys(); });

    auto* dialog = scene.Own(new SettingsDialog(general, scene.controller.lookAndFeel, &scene.controller, nullptr));
    dialog->findChild<QTabWidget*>("settingsTab")->setCurrentIndex(tab);
    dialog->move(60, 60);
    dialog->show();
    return dialog;
}

}  // namespace

VISTREL_SCENE("settings-general")
{
    ShowSettings(scene, "en", 0);
}

VISTREL_SCENE("settings-hotkeys")
{
    ShowSettings(scene, "en", 1);
}

VISTREL_SCENE("settings-video")
{
    ShowSettings(scene, "en", 2);
}

VISTREL_SCENE("settings-audio")
{
    ShowSettings(scene, "en", 3);
}

// Every tab in German and French.
static bool const languageScenes = [] {
    char const* const tabs[] = {"general", "hotkeys", "video", "audio"};
    for (char const* language : {"de", "fr"}) {
        for (int tab = 0; tab < 4; ++tab) {
            std::string const code = language;
            SceneRegistration(std::string("settings-") + tabs[tab] + "-" + code, __FILE__,
                              [code, tab](SceneContext& scene) { ShowSettings(scene, code, tab); });
        }
    }
    return true;
}();

// The dialog opened in English, a hot key with Shift, then German or French chosen in it: the key
// names in the fields follow.
static bool const switchedScenes = [] {
    for (char const* language : {"de", "fr"}) {
        std::string const code = language;
        SceneRegistration("settings-hotkeys-switched-to-" + code, __FILE__, [code](SceneContext& scene) {
            SettingsDialog* dialog = ShowSettings(scene, "en", 1);
            dialog->findChild<Tolbek::Gui::HotkeyRecordButton*>("hotkeyPauseResumeCapture")
                ->SetHotkey(QKeySequence("Ctrl+Shift+1"));
            QComboBox* languages = dialog->findChild<QComboBox*>("languageComboBox");
            languages->setCurrentIndex(languages->findData(QString::fromStdString(code)));
        });
    }
    return true;
}();

// The same combination for both hot keys: both fields are marked.
VISTREL_SCENE("settings-hotkeys-collision")
{
    SettingsDialog* dialog = ShowSettings(scene, "en", 1);
    auto* startStop = dialog->findChild<Tolbek::Gui::HotkeyRecordButton*>("hotkeyStartStopCapture");
    auto* pauseResume = dialog->findChild<Tolbek::Gui::HotkeyRecordButton*>("hotkeyPauseResumeCapture");
    pauseResume->SetHotkey(startStop->GetHotkey());
    emit pauseResume->RecordingSuccessfully(QKeySequence(), pauseResume->GetHotkey());
    emit pauseResume->RecordingStoped();
}

// A letter alone recorded: the field keeps it and the warning stays.
VISTREL_SCENE("settings-hotkeys-invalid")
{
    SettingsDialog* dialog = ShowSettings(scene, "en", 1);
    auto* pauseResume = dialog->findChild<Tolbek::Gui::HotkeyRecordButton*>("hotkeyPauseResumeCapture");
    pauseResume->SetHotkey(QKeySequence(Qt::Key_K));
    emit pauseResume->RecordingHotkeyChanged(pauseResume->GetHotkey());
    emit pauseResume->RecordingSuccessfully(QKeySequence(), pauseResume->GetHotkey());
    emit pauseResume->RecordingStoped();
}
