// The main window's form on Qt's offscreen platform: every named object with its type, the menus
// with their actions in order, and a second retranslation that changes only texts.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include "GuiTestEnvironment.h"
#include "ui_VLMainWindow.h"

using namespace Tolbek::Vistrel::Testing;

namespace {

// Fixture whose tests each get a fresh QMainWindow with the form built into it and never show it,
// so all checks read the state setupUi leaves or what a test changes by hand.
class VLMainWindowForm : public ::testing::Test
{
protected:
    // Runs once, before the first fixture object is made. That order matters because window is a
    // plain member and Qt needs its application object before any widget is constructed.
    static void SetUpTestSuite() { GuiTestEnvironment::Start(GuiTestEnvironment::OFFSCREEN); }
    void SetUp() override { form.setupUi(&window); }

    // The window owns the widgets that setupUi makes and form only points at them, so the pointers
    // in form hold no longer than window lives.
    QMainWindow window;
    Ui_VLMainWindow form;
};

TEST_F(VLMainWindowForm, EveryNamedObjectExistsWithItsType)
{
    struct Named
    {
        char const* name;
        // Compared with the name in the object's own meta-object, namespace included. A plain
        // QSpinBox in place of a Tolbek::Gui::ClampingSpinBox therefore fails, although one could
        // stand in for the other in code.
        char const* className;
    };
    Named const table[] = {
        {"centralWidget", "QWidget"},           {"menuBar", "QMenuBar"},
        {"defaultMainWidget", "QWidget"},       {"capturingMainWidget", "QWidget"},
        {"captureAreaGroupBox", "QGroupBox"},   {"selectAreaPushButton", "QPushButton"},
        {"presetComboBox", "QComboBox"},        {"areaPreciseSettings", "QFrame"},
        {"widthSpinBox", "Tolbek::Gui::ClampingSpinBox"}, {"xLabel", "QLabel"},
        {"heigthSpinBox", "Tolbek::Gui::ClampingSpinBox"}, {"recordingSourceGroupBox", "QGroupBox"},
        {"audioCheckBox", "QCheckBox"},         {"audioSettingsFrame", "QFrame"},
        {"audioDevicesComboBox", "QComboBox"},  {"labelVolumeIcon_2", "QLabel"},
        {"volumeSlider", "QSlider"},            {"startRecordingPushButton", "QPushButton"},
        {"durationGroupBox", "QGroupBox"},      {"durationLabel", "QLabel"},
        {"durationValue", "QLabel"},            {"audioVolumeGroupBox", "QGroupBox"},
        {"audioVolumeLabel", "QLabel"},         {"labelVolumeIcon_1", "QLabel"},
        {"capturingVolumeSlider", "QSlider"},   {"deleteVideoPushButton", "QPushButton"},
        {"pauseCapturingPushButton", "QPushButton"}, {"stopCapturingPushButton", "QPushButton"},
        {"menuFile", "QMenu"},                  {"menuEffects", "QMenu"},
        {"menuWindow", "QMenu"},                {"menuHelp", "QMenu"},
        {"menuMacOSMenu", "QMenu"},
    };
    for (Named const& row : table) {
        // findChild searches the whole tree below the window, so a row passes at any depth. It
        // gives null for an unknown name, and the ASSERT ends the test before the next line would
        // dereference that.
        QObject* object = window.findChild<QObject*>(row.name);
        ASSERT_NE(object, nullptr) << row.name;
        EXPECT_STREQ(object->metaObject()->className(), row.className) << row.name;
    }
    EXPECT_EQ(window.objectName(), "VLMainWindow");
    EXPECT_EQ(window.windowTitle(), "Tolbek Vistrel");
    EXPECT_EQ(window.menuBar(), form.menuBar);
    // Both panels stand side by side until the window hides one.
    EXPECT_FALSE(form.defaultMainWidget->isHidden());
    // isHidden tells whether the panel itself was hidden. isVisible would be of no use here, being
    // false for every child of a window not yet shown.
    EXPECT_FALSE(form.capturingMainWidget->isHidden());
    // VLMainWindowModes builds on these numbers: 597 as the least width when idle, and 133 plus
    // the menu bar as the window's height.
    EXPECT_EQ(form.defaultMainWidget->minimumSize(), QSize(597, 133));
    EXPECT_EQ(form.capturingMainWidget->maximumSize(), QSize(597, 133));
    EXPECT_EQ(form.widthSpinBox->value(), 640);
    EXPECT_EQ(form.heigthSpinBox->value(), 480);
    EXPECT_EQ(form.widthSpinBox->minimum(), 16);
    EXPECT_EQ(form.volumeSlider->value(), 50);
    // The form's own text carries milliseconds, while a countdown in the main window writes
    // "00:00:00". The two differ in width, which matters to tests that compare layouts.
    EXPECT_EQ(form.durationValue->text(), "00:00:00.000");
    EXPECT_EQ(form.deleteVideoPushButton->text(), "Cancel");
    EXPECT_EQ(form.presetComboBox->font().family(), "Verdana");
    EXPECT_EQ(form.durationValue->font().pointSize(), 15);
}

TEST_F(VLMainWindowForm, MenusHoldTheirActionsInOrder)
{
    struct Menu
    {
        char const* title;
        // Separators take a position like any action. In Capture they stand at 2 and 4, which puts
        // actionClose_Window at 6, the index by which the main window's tests fetch it.
        std::vector<std::string> actions;  // "-" for a separator
    };
    std::vector<Menu> const table = {
        {"MacOSMenu",
         {"actionAbout_Tolbek_Vistrel", "actionPreferences", "-", "actionCheck_for_Updates", "-",
          "actionHide_Tolbek_Vistrel", "actionHide_Others", "-", "actionQuit_Tolbek_Vistrel"}},
        {"Capture",
         {"actionStart_Recording", "actionStop_Recording", "-", "actionOpen_Captured_File", "-",
          "actionSelect_an_area_to_capture", "actionClose_Window"}},
        {"Effects", {"actionShow_cursor", "actionUse_mouse_click_sound", "actionHighlight_clicks", "actionHighligtht_cursor"}},
        {"Window", {"actionMinimize", "actionZoom", "-", "actionBring_All_to_Front"}},
        {"Help", {"actionTolbek_Vistrel_Help"}},
    };
    QList<QAction*> const menus = form.menuBar->actions();
    // Has to be an ASSERT, since the loop indexes menus with the positions of table.
    ASSERT_EQ(menus.size(), int(table.size()));
    for (size_t i = 0; i < table.size(); ++i) {
        QMenu* menu = menus[int(i)]->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->title().toStdString(), table[i].title);
        std::vector<std::string> names;
        for (QAction* action : menu->actions())
            names.push_back(action->isSeparator() ? "-" : action->objectName().toStdString());
        EXPECT_EQ(names, table[i].actions) << table[i].title;
    }
    // Compared with its leading space, which belongs to the text; the next line has one at both
    // ends.
    EXPECT_EQ(form.actionAbout_Tolbek_Vistrel->text(), " About Tolbek Vistrel");
    EXPECT_EQ(form.actionPreferences->text(), " Preferences... ");
    EXPECT_EQ(form.actionQuit_Tolbek_Vistrel->iconText(), "Quit Tolbek Vistrel");
    EXPECT_EQ(form.actionQuit_Tolbek_Vistrel->priority(), QAction::HighPriority);
    EXPECT_FALSE(form.actionStop_Recording->isEnabled());
    EXPECT_TRUE(form.actionShow_cursor->isCheckable());
    EXPECT_FALSE(form.actionShow_cursor->isChecked());
}

// setupUi has already translated the form once. The values set first differ from the ones it built
// (width 640, volume 50), so a retranslation that rebuilt state would show.
TEST_F(VLMainWindowForm, ASecondRetranslationChangesOnlyTexts)
{
    form.widthSpinBox->setValue(1000);
    form.volumeSlider->setValue(12);
    form.audioCheckBox->setChecked(false);
    form.actionShow_cursor->setChecked(true);
    form.actionStart_Recording->setEnabled(false);
    form.pauseCapturingPushButton->setText("Resume");
    form.retranslateUi(&window);
    EXPECT_EQ(form.widthSpinBox->value(), 1000);
    EXPECT_EQ(form.volumeSlider->value(), 12);
    EXPECT_FALSE(form.audioCheckBox->isChecked());
    EXPECT_TRUE(form.actionShow_cursor->isChecked());
    EXPECT_FALSE(form.actionStart_Recording->isEnabled());
    // The button's text is one of the translated ones, so "Resume" is lost. Whoever retranslates
    // during a pause has to set it again afterwards.
    EXPECT_EQ(form.pauseCapturingPushButton->text(), "Pause");

    // setupUi names only a window that has no name yet: the fixture's became "VLMainWindow", this
    // one keeps its own.
    QMainWindow named;
    named.setObjectName("kept");
    Ui_VLMainWindow other;
    other.setupUi(&named);
    EXPECT_EQ(named.objectName(), "kept");
}

}  // namespace
