// The player: idle on a frame of a recording, with the preset tree open, converting, and the preset
// editor.

#include "Scenes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QFileInfo>
#include <QTemporaryDir>

#include <boost/make_shared.hpp>

#include "../src/UI/MediaPlayer/PlayerFixtures.h"
#include "Settings/ConvertationSettingsController.h"
#include "UI/MediaPlayer/MediaPlayer.h"
#include "UI/MediaPlayer/OutputFailure.h"
#include "sdk/gui/Dialogs.h"
#include "sdk/gui/PresetDialog.h"
#include "sdk/gui/PresetNames.h"
#include "sdk/gui/PresetTreeWidget.h"
#include "sdk/gui/Screens.h"
#include "sdk/gui/Utils.h"

using Tolbek::Vistrel::Testing::GuiTestEnvironment;
using Tolbek::Vistrel::Testing::SceneContext;

namespace {

// Searches the window's child widgets at all depths by object name and type. The result is null
// when no child matches both, and callers use it unchecked, so the names must be those the player
// gives its widgets.
template <class T>
T* Child(QWidget* window, char const* name)
{
    return window->findChild<T*>(QString::fromLatin1(name));
}

boost::shared_ptr<Tolbek::Vistrel::ConvertationSettingsController> Presets()
{
    auto presets = boost::make_shared<Tolbek::Vistrel::ConvertationSettingsController>();
    presets->LoadSettings(Tolbek::Vistrel::Testing::ResourcesFolder());
    return presets;
}

// A player on a fresh recording of that length, in the middle of the screen.
MediaPlayer* ShowPlayer(SceneContext& scene, double seconds)
{
    // Kept before the player is owned: cleanups run last first, so the player is deleted while the
    // folder of its recording still exists.
    auto* folder = scene.Keep(std::make_shared<QTemporaryDir>());
    boost::shared_ptr<Tolbek::Vistrel::IProject> project =
        PlayerFixtures::MakeProject(folder->path(), PlayerFixtures::CLIP_MP4, seconds);
    auto* player = scene.Own(new MediaPlayer(&scene.controller));
    // End actions run before owned objects are deleted, so a conversion still running is stopped
    // on a live player.
    scene.AtEnd([player] { player->StopConversion(); });
    if (project)
        player->SetMediaProject(project);
    player->SetConvertationSettingsController(Presets());
    QRect const screen = Tolbek::Gui::Screens().AvailableGeometry();
    // The offset is half of 800 by 520, so a window of that size would be centred. On a 1920 by
    // 1080 area at the origin the centre is (959, 539) and the player goes to (559, 279).
    player->move(screen.center() - QPoint(400, 260));
    player->show();
    GuiTestEnvironment::WaitForExposed(player);
    return player;
}

// Plays until the picture is up, then pauses on it.
void ShowAFrame(MediaPlayer* player)
{
    player->Play();
    // Playback time moves only while events are handled, hence a wait with a condition. If 600 is
    // not reached within the limit of 5000, the scene goes on and pauses wherever the player is.
    GuiTestEnvironment::WaitFor([player] { return player->Media().CurrentTime() >= 600; }, 5000);
    player->Pause();
    // The condition is never true, so this uses up its whole limit of 300 and gives the paused
    // picture time to be drawn.
    GuiTestEnvironment::WaitFor([] { return false; }, 300);
}

}  // namespace

VISTREL_SCENE("player-idle")
{
    MediaPlayer* player = ShowPlayer(scene, 3.0);
    ShowAFrame(player);
}

// In each language, with the look, converting on: every button and the preset list with their whole texts.
static bool const playerLanguageScenes = [] {
    for (char const* language : {"de", "fr"}) {
        std::string const code = language;
        // The temporary is gone after this statement, but its constructor has already added the
        // scene to the registered list. The builder runs long after the loop, so it holds its own
        // copy of the language code.
        Tolbek::Vistrel::Testing::SceneRegistration("player-idle-" + code, __FILE__, [code](SceneContext& scene) {
            Tolbek::Vistrel::Testing::UseLook(scene, code);
            MediaPlayer* player = ShowPlayer(scene, 3.0);
            ShowAFrame(player);
            Child<QCheckBox>(player, "convertToCheckBox")->setChecked(true);
        });
    }
    return true;
}();

VISTREL_SCENE("player-preset-tree")
{
    MediaPlayer* player = ShowPlayer(scene, 3.0);
    ShowAFrame(player);
    Child<QCheckBox>(player, "convertToCheckBox")->setChecked(true);
    player->PresetTree().SelectDisplayMode(Tolbek::Gui::PresetTreeWidget::DISPLAY_MODE_FORMAT);
    // Called by name through Qt's meta-object system, so the compiler does not check it: after a
    // rename the call would only fail at run time, and the result is not looked at here.
    QMetaObject::invokeMethod(player, "OnPresetSelected", Q_ARG(int, 0));
    Child<QComboBox>(player, "presetComboBox")->showPopup();
}

VISTREL_SCENE("player-converting")
{
    MediaPlayer* player = ShowPlayer(scene, 40.0);
    Child<QCheckBox>(player, "convertToCheckBox")->setChecked(true);
    QComboBox* presets = Child<QComboBox>(player, "presetComboBox");
    // An unknown preset id makes findData return -1, which would leave the box with no selection.
    presets->setCurrentIndex(presets->findData("mp4_h264_1080p"));  // long enough to be caught running
    Child<QPushButton>(player, "convertButton")->click();
    // The remaining time gets its text only once the conversion reports progress, so a filled
    // label means it is running. The short settle time below then lets the grab happen before the
    // 40 seconds of video are done.
    GuiTestEnvironment::WaitFor([player] { return !Child<QLabel>(player, "remainedTimeValue")->text().isEmpty(); }, 10000);
    scene.settleMs = 300;
}

VISTREL_SCENE("player-preset-dialog")
{
    MediaPlayer* player = ShowPlayer(scene, 2.0);
    boost::shared_ptr<Tolbek::Vistrel::ConvertationSettingsController> presets = Presets();
    // Keep takes a std::shared_ptr, but the controller is held by a boost one. A heap copy of the
    // boost pointer is therefore wrapped, with a deleter that restores its type. Being registered
    // before the dialog, it is released after the dialog is deleted.
    scene.Keep(std::shared_ptr<void>(new boost::shared_ptr<Tolbek::Vistrel::ConvertationSettingsController>(presets),
                                     [](void* p) { delete static_cast<boost::shared_ptr<Tolbek::Vistrel::ConvertationSettingsController>*>(p); }));
    Tolbek::Gui::PresetList offered;
    Tolbek::Gui::GetPresetsByTag(*presets->GetPresetStorage(), "video", offered);
    auto* dialog = scene.Own(new Tolbek::Gui::PresetDialog(presets->GetPresetStorage(), offered,
                                                           presets->GetConvertationPreset("mp4_h264_720p"), false, player));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    GuiTestEnvironment::WaitForExposed(dialog);
}

// The save and conversion alerts with their causes, in each language, beside the player, as the
// player shows them.
static bool const playerAlertScenes = [] {
    struct Alert
    {
        char const* name;
        char const* title;
        char const* text;
        OutputFailure::Cause cause;
    };
    static Alert const alerts[] = {
        {"save-disk-full", "Error!", "Access denied. Please choose another destination folder",
         OutputFailure::CAUSE_DISK_FULL},
        {"convert-disk-full", "Error during converting", "Conversion failed.", OutputFailure::CAUSE_DISK_FULL},
        {"convert-no-sound", "Error during converting", "Conversion failed.", OutputFailure::CAUSE_NO_SOUND},
    };
    for (char const* language : {"en", "de", "fr"}) {
        for (Alert const& alert : alerts) {
            std::string const code = language;
            // English scenes carry no suffix: "player-alert-save-disk-full" in English,
            // "player-alert-save-disk-full-de" in German.
            std::string const name = std::string("player-alert-") + alert.name + (code == "en" ? "" : "-" + code);
            Tolbek::Vistrel::Testing::SceneRegistration(name, __FILE__, [code, alert](SceneContext& scene) {
                Tolbek::Vistrel::Testing::UseLook(scene, code);
                MediaPlayer* player = ShowPlayer(scene, 2.0);
                auto* box = scene.Own(new Tolbek::Gui::AlertBox(
                    Tolbek::Gui::AlertBox::LEVEL_WARNING, QCoreApplication::translate("MediaPlayer", alert.title),
                    QCoreApplication::translate("MediaPlayer", alert.text), QMessageBox::NoButton, player));
                box->setIcon(QMessageBox::Critical);
                box->addButton("OK", QMessageBox::AcceptRole);
                box->setInformativeText(OutputFailure::Text(alert.cause, "/home/user/Videos/Vistrel"));
                box->setWindowModality(Qt::ApplicationModal);
                box->show();
                GuiTestEnvironment::WaitForExposed(box);
            });
        }
    }
    return true;
}();
