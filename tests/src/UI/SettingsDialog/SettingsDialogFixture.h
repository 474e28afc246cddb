#pragma once

// The settings dialog over fake settings, a fake application controller with the program's own hot-key
// manager, the built catalogues and a recording dialog presenter.

#include "UI/SettingsDialog/SettingsDialog.h"

#include "FakeAppController.h"
#include "FakeSettings.h"
#include "GuiTestEnvironment.h"
#include "RecordingPresenter.h"

#include "UI/MainWindow/GlobalHotkeyManager.h"
#include "sdk/gui/HotkeyRecordButton.h"
#include "sdk/gui/LookAndFeelManager.h"
#include "sdk/gui/SettingsManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

// Whether the widget is shown on its page (pages of other tabs are hidden as a whole).
inline bool Shown(QWidget* widget)
{
    return widget && !widget->isHidden();
}

// The catalogues the program loads that the build ships.
inline std::list<std::string> ShippedCatalogues()
{
    return {"qt", "Vistrel", "tbguiqt"};
}

class SettingsDialogFixture : public ::testing::Test
{
public:
    // Starts the application object once, with a settings manager whose store lies in a temporary folder.
    static void StartApplication(GuiTestEnvironment::Platform platform)
    {
        static QTemporaryDir store;
        Tolbek::Gui::Application& app = GuiTestEnvironment::Start(platform);
        if (!app.GetSettingsManager()) {
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());
            app.SetSettingsManager(
                boost::make_shared<Tolbek::Gui::SettingsManager>("vistrel-settings-dialog-test", "Tolbek"));
        }
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        general = controller.fakeUserSettings->general;
        general->defaultProjectsFolder = folder.path() + "/";
        general->projectsFolder = general->defaultProjectsFolder;
        hotkeys.reset(new GlobalHotkeyManager(&controller));
        controller.hotkeyManager = hotkeys.get();
        lookAndFeel = boost::make_shared<Tolbek::Gui::LookAndFeelManager>(VISTREL_APP_RESOURCES_DIR, ShippedCatalogues());
        lookAndFeel->Select("en", "LightVL");
        controller.lookAndFeel = lookAndFeel;
        dialog.reset(new SettingsDialog(general, lookAndFeel, &controller, nullptr));
    }

    void TearDown() override
    {
        dialog.reset();
        hotkeys.reset();
        lookAndFeel.reset();
    }

    template <class T>
    T* Find(char const* name) const
    {
        T* child = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(nullptr, child) << name;
        return child;
    }
    QComboBox* Combo(char const* name) const { return Find<QComboBox>(name); }
    QSpinBox* Spin(char const* name) const { return Find<QSpinBox>(name); }
    QCheckBox* Check(char const* name) const { return Find<QCheckBox>(name); }
    QLabel* Label(char const* name) const { return Find<QLabel>(name); }
    Tolbek::Gui::HotkeyRecordButton* StartStopField() const
    {
        return Find<Tolbek::Gui::HotkeyRecordButton>("hotkeyStartStopCapture");
    }
    Tolbek::Gui::HotkeyRecordButton* PauseResumeField() const
    {
        return Find<Tolbek::Gui::HotkeyRecordButton>("hotkeyPauseResumeCapture");
    }
    QLabel* InvalidHotkeyLabel() const { return Label("labelInvalidHotkeyCombination"); }
    void ClickButton(char const* name) const { Find<QPushButton>(name)->click(); }

    void Show()
    {
        dialog->show();
        GuiTestEnvironment::WaitFor([this] { return dialog->isVisible(); });
    }

    // Whether the dialog stayed open after OK.
    bool IsOpen() const { return dialog->isVisible(); }

    static QKeySequence Keys(char const* text) { return QKeySequence::fromString(text, QKeySequence::PortableText); }

    QTemporaryDir folder;
    FakeAppController controller;
    boost::shared_ptr<FakeGeneralSettingsController> general;
    std::unique_ptr<GlobalHotkeyManager> hotkeys;
    boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> lookAndFeel;
    RecordingPresenter presenter;
    std::unique_ptr<SettingsDialog> dialog;
};

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek
