// The settings dialog's logic on Qt's offscreen platform: what a show restores, what OK writes, the
// folder check, the folder chooser, the hot-key checks and the interface language.

#include "SettingsDialogFixture.h"
#include "Settings/GeneralSettingsController.h"
#include "sdk/gui/SettingsManager.h"

#include "sdk/gui/Application.h"
#include "sdk/gui/GlobalHotkeyManager.h"
#include "sdk/gui/LocalizationManager.h"
#include "sdk/media/CoreManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>

using namespace Tolbek::Vistrel;
using namespace Tolbek::Vistrel::Testing;

namespace {

// Drives the settings dialog through its named child widgets and compares the outcome in the
// controls, in the ordered setter calls of the fake settings, in the hot-key manager and in the
// alerts and choosers the presenter recorded. Most of the parameterised suites derive from this
// class and take rows of a name plus lambdas or strings, so a new case is mostly a new row.
// Setting a widget from code does not send the signals of a user's action, so tests emit those by
// hand after the setter. Dialog, controller and hot-key manager are new for each test, but the
// application object, its settings store and the chosen language outlive a test, so tests that
// switch the language put English back.
class SettingsDialogTest : public SettingsDialogFixture
{
protected:
    // GoogleTest runs this once before the first test of a suite, and the derived suites inherit
    // it, so it runs again for each of them. That is harmless because StartApplication installs
    // the settings manager just once.
    static void SetUpTestSuite()
    {
        // No real key grabs here: those belong to the real-window test, which takes the X server's lock.
        unsetenv("DISPLAY");
        // Comes after the variable is removed, so that the application object already starts
        // without a display.
        StartApplication(GuiTestEnvironment::OFFSCREEN);
    }
};

// ---- Every show restores every control from the settings ----

struct RestoreCase
{
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // just letters, digits and underscores.
    char const* name;
    // Changes the fake settings between the first and the second show, bypassing the setters.
    std::function<void(FakeGeneralSettingsController&)> store;
    // Runs after the second show and looks at the controls through the fixture's finders.
    std::function<void(SettingsDialogTest&)> check;
};

// The fixture is a plain test class, so the parameter comes in through WithParamInterface instead
// of TestWithParam.
class SettingsRestoreTest : public SettingsDialogTest, public ::testing::WithParamInterface<RestoreCase>
{
};

TEST_P(SettingsRestoreTest, ShowRestoresTheControl)
{
    // A first show with other values, edits left with Cancel, then the stored values: the second show
    // must come from the settings alone.
    Show();
    // Index 4 of the list 60, 50, 30, 25, 15 is 15, which no row of this suite expects to see
    // afterwards.
    Combo("frameRateComboBox")->setCurrentIndex(4);
    Combo("frameSizeComboBox")->setCurrentIndex(7);
    Combo("audioQualityComboBox")->setCurrentIndex(5);
    // Inverts the stored value, so the edit differs from it whatever the fake starts with.
    Check("autoUpdateCheckCheckBox")->setChecked(!general->autoUpdateCheck);
    ClickButton("cancelPushButton");
    // An assertion that ends the test, because showing a dialog that is still visible gives no new
    // show event and the second Show would restore nothing.
    ASSERT_FALSE(dialog->isVisible());

    // The values arrive after the dialog was built and shown once, so a dialog that read its
    // settings just in the constructor or on the first show would fail here.
    GetParam().store(*general);
    Show();
    GetParam().check(*this);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SettingsDialog, SettingsRestoreTest, ::testing::Values(
    RestoreCase{"FolderEqualToTheDefault",
        [](FakeGeneralSettingsController&) {},
        [](SettingsDialogTest& t) {
            // The row stores nothing because SetUp already made both folders equal. The list must
            // then hold the folder once, not as a default and again as the current choice.
            QComboBox* folders = t.Combo("saveDirectoryComboBox");
            ASSERT_EQ(1, folders->count());
            EXPECT_EQ(t.general->defaultProjectsFolder, folders->currentText());
            EXPECT_EQ(t.general->defaultProjectsFolder, folders->currentData().toString());
        }},
    RestoreCase{"FolderOtherThanTheDefault",
        [](FakeGeneralSettingsController& g) { g.projectsFolder = "/srv/recordings/"; },
        [](SettingsDialogTest& t) {
            QComboBox* folders = t.Combo("saveDirectoryComboBox");
            // A separator counts as an item of a combo box: the default folder is item 0, the
            // separator item 1 and the stored folder item 2, which makes three.
            ASSERT_EQ(3, folders->count());
            EXPECT_EQ(t.general->defaultProjectsFolder, folders->itemData(0).toString());
            EXPECT_FALSE(folders->itemData(1).isValid()) << "a separator";
            EXPECT_EQ(2, folders->currentIndex());
            EXPECT_EQ("/srv/recordings/", folders->currentData().toString());
        }},
    RestoreCase{"ChecksOff",
        [](FakeGeneralSettingsController& g) { g.autoUpdateCheck = false; g.allowSendStatistics = false; },
        [](SettingsDialogTest& t) {
            // This row and the next store opposite values, so at least one of them differs from
            // what the fake starts with.
            EXPECT_FALSE(t.Check("autoUpdateCheckCheckBox")->isChecked());
            EXPECT_FALSE(t.Check("sendStatisticsCheckBox")->isChecked());
        }},
    RestoreCase{"ChecksOn",
        [](FakeGeneralSettingsController& g) { g.autoUpdateCheck = true; g.allowSendStatistics = true; },
        [](SettingsDialogTest& t) {
            EXPECT_TRUE(t.Check("autoUpdateCheckCheckBox")->isChecked());
            EXPECT_TRUE(t.Check("sendStatisticsCheckBox")->isChecked());
        }},
    RestoreCase{"CodecNotOfferedShowsH264",
        [](FakeGeneralSettingsController& g) { g.videoCodec = VIDEO_CODEC_MJPEG; },
        [](SettingsDialogTest& t) { EXPECT_EQ("H.264", t.Combo("videoCodecComboBox")->currentText()); }},
    RestoreCase{"CodecOutsideItsSetShowsH264",
        [](FakeGeneralSettingsController& g) { g.videoCodec = VideoCodecId(7); },
        [](SettingsDialogTest& t) { EXPECT_EQ(0, t.Combo("videoCodecComboBox")->currentIndex()); }},
    RestoreCase{"FrameRate25",
        [](FakeGeneralSettingsController& g) { g.frameRate = 25; },
        [](SettingsDialogTest& t) { EXPECT_EQ("25", t.Combo("frameRateComboBox")->currentText()); }},
    RestoreCase{"FrameRateTruncated",
        [](FakeGeneralSettingsController& g) { g.frameRate = 30.9; },
        [](SettingsDialogTest& t) { EXPECT_EQ("30", t.Combo("frameRateComboBox")->currentText()); }},
    RestoreCase{"FrameRateOutsideItsSetShowsTheDefault",
        [](FakeGeneralSettingsController& g) { g.frameRate = 24; },
        [](SettingsDialogTest& t) { EXPECT_EQ("30", t.Combo("frameRateComboBox")->currentText()); }},
    RestoreCase{"FrameRateHugeShowsTheDefault",
        [](FakeGeneralSettingsController& g) { g.frameRate = 1e300; },
        [](SettingsDialogTest& t) { EXPECT_EQ("30", t.Combo("frameRateComboBox")->currentText()); }},
    RestoreCase{"FrameRateNotANumberShowsTheDefault",
        [](FakeGeneralSettingsController& g) { g.frameRate = std::numeric_limits<double>::quiet_NaN(); },
        [](SettingsDialogTest& t) { EXPECT_EQ("30", t.Combo("frameRateComboBox")->currentText()); }},
    RestoreCase{"FixedFrameSizeFillsTheBoxesWithoutTurningCustom",
        [](FakeGeneralSettingsController& g) { g.frameSize = FRAME_SIZE_852X480; g.frameWidth = 100; g.frameHeight = 100; },
        [](SettingsDialogTest& t) {
            // The stored 100 x 100 must lose to the size that belongs to the id: the boxes show
            // 852 x 480. Filling the boxes changes their values just as typing does, and typing
            // makes the choice custom, so the index is checked to have stayed on the fixed size.
            EXPECT_EQ(FRAME_SIZE_852X480, t.Combo("frameSizeComboBox")->currentIndex());
            EXPECT_EQ(852, t.Spin("widthFrameSpinBox")->value());
            EXPECT_EQ(480, t.Spin("heightFrameSpinBox")->value());
            EXPECT_TRUE(Shown(t.Find<QFrame>("outputMetricsFrame")));
        }},
    RestoreCase{"ScaledFrameSizeHidesTheBoxes",
        [](FakeGeneralSettingsController& g) { g.frameSize = FRAME_SIZE_HALF; },
        [](SettingsDialogTest& t) {
            EXPECT_EQ(FRAME_SIZE_HALF, t.Combo("frameSizeComboBox")->currentIndex());
            // Hides the frame around both boxes, not their values: the boxes keep numbers that OK
            // still writes, as the row ScaledSizeStillWritesTheBoxes shows.
            EXPECT_FALSE(Shown(t.Find<QFrame>("outputMetricsFrame")));
        }},
    RestoreCase{"CustomFrameSize",
        [](FakeGeneralSettingsController& g) { g.frameSize = FRAME_SIZE_CUSTOM; g.frameWidth = 1000; g.frameHeight = 700; },
        [](SettingsDialogTest& t) {
            EXPECT_EQ(FRAME_SIZE_CUSTOM, t.Combo("frameSizeComboBox")->currentIndex());
            // Both numbers lie inside the boxes' range of 16 to 9999, so they must come back
            // unchanged.
            EXPECT_EQ(1000, t.Spin("widthFrameSpinBox")->value());
            EXPECT_EQ(700, t.Spin("heightFrameSpinBox")->value());
            EXPECT_TRUE(Shown(t.Find<QFrame>("outputMetricsFrame")));
        }},
    RestoreCase{"FrameSizeOutsideItsSetShowsTheDefault",
        [](FakeGeneralSettingsController& g) { g.frameSize = FrameSizeId(42); },
        [](SettingsDialogTest& t) { EXPECT_EQ(FRAME_SIZE_FULL, t.Combo("frameSizeComboBox")->currentIndex()); }},
    RestoreCase{"NegativeFrameSizeShowsTheDefault",
        [](FakeGeneralSettingsController& g) { g.frameSize = FrameSizeId(-1); },
        [](SettingsDialogTest& t) { EXPECT_EQ(FRAME_SIZE_FULL, t.Combo("frameSizeComboBox")->currentIndex()); }},
    RestoreCase{"CustomSizeOutsideTheBoxesRangeShowsTheDefaultSize",
        [](FakeGeneralSettingsController& g) { g.frameSize = FRAME_SIZE_CUSTOM; g.frameWidth = 5; g.frameHeight = 100000; },
        [](SettingsDialogTest& t) {
            // The stored 5 x 100000 lies below 16 and above 9999. Boxes that merely clamped would
            // show 16 x 9999; the pair 720 x 576 proves that the dialog replaces an unusable size
            // before it reaches them.
            EXPECT_EQ(720, t.Spin("widthFrameSpinBox")->value());
            EXPECT_EQ(576, t.Spin("heightFrameSpinBox")->value());
        }},
    RestoreCase{"AudioQuality",
        [](FakeGeneralSettingsController& g) { g.audioQuality = AUDIO_QUALITY_22050_MONO; },
        [](SettingsDialogTest& t) { EXPECT_EQ(0, t.Combo("audioQualityComboBox")->currentIndex()); }},
    RestoreCase{"AudioQualityOutsideItsSetShowsTheDefault",
        [](FakeGeneralSettingsController& g) { g.audioQuality = AudioQualityId(6); },
        [](SettingsDialogTest& t) { EXPECT_EQ(AUDIO_QUALITY_44100_STEREO, t.Combo("audioQualityComboBox")->currentIndex()); }},
    RestoreCase{"YUV",
        [](FakeGeneralSettingsController& g) { g.useYUV = false; },
        [](SettingsDialogTest& t) {
            // The box is hidden but still restored, because OK writes its state back. A box left
            // unrestored would overwrite the stored value without the user seeing it.
            EXPECT_FALSE(t.Check("useYUVCheckBox")->isChecked());
            EXPECT_FALSE(Shown(t.Check("useYUVCheckBox")));
        }}),
    [](::testing::TestParamInfo<RestoreCase> const& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(SettingsDialogTest, ShowRestoresTheHotKeysOfTheHotKeyManager)
{
    // Set on the manager after SetUp has built the dialog, so the fields can get these keys just
    // from the show. Both have a modifier, which keeps the warning label hidden.
    hotkeys->SetStartStopKeySequence(Keys("Ctrl+Shift+5"));
    hotkeys->SetPauseResumeKeySequence(Keys("Alt+F7"));
    Show();
    EXPECT_EQ(Keys("Ctrl+Shift+5"), StartStopField()->GetHotkey());
    EXPECT_EQ(Keys("Alt+F7"), PauseResumeField()->GetHotkey());
    // The field displays the keys in the platform's own notation, while GetHotkey gives the
    // sequence itself, so both are compared.
    EXPECT_EQ(Keys("Alt+F7").toString(QKeySequence::NativeText), PauseResumeField()->text());
    EXPECT_FALSE(Shown(InvalidHotkeyLabel()));
}

// ---- OK writes every setting and closes; Cancel and the close button write nothing ----

struct ApplyCase
{
    char const* name;
    // Runs between Show and the click on OK, since a show would overwrite edits made earlier.
    std::function<void(SettingsDialogTest&)> edit;
    std::vector<std::string> calls;  // every setter call of the general settings, in order
};

class SettingsApplyTest : public SettingsDialogTest, public ::testing::WithParamInterface<ApplyCase>
{
};

// Stores a full set of values, shows the dialog, applies the row's edit and clicks OK. The
// recorded calls are compared as one list, so a missing, extra, repeated or reordered call fails
// the test.
TEST_P(SettingsApplyTest, OkWritesEverySettingAndCloses)
{
    // A real folder is needed, since OK refuses a path that does not pass the folder check. It is
    // deleted when the test returns.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    general->projectsFolder = other.path() + "/";
    // Starting from a custom size lets the rows that edit the boxes keep the id 9, and gives the
    // scaled row 800 x 600 to carry through.
    general->frameSize = FRAME_SIZE_CUSTOM;
    general->frameWidth = 800;
    general->frameHeight = 600;
    general->frameRate = 30;
    general->audioQuality = AUDIO_QUALITY_44100_STEREO;
    // A codec the dialog does not offer: the box falls back to H.264, so the rows expect OK to
    // write codec 0 in place of the stored one.
    general->videoCodec = VIDEO_CODEC_MJPEG;
    general->useYUV = true;
    // Must stay after the setup and before Show, so that the list holds just what the dialog does
    // from here on.
    general->calls.clear();
    Show();
    GetParam().edit(*this);
    ClickButton("okPushButton");

    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(presenter.alerts.empty());
    std::vector<std::string> expected;
    // OTHER stands for the stored folder, DEFAULT for the default folder.
    for (std::string call : GetParam().calls) {
        // The folder paths are known just at run time, so the rows carry markers. With a stored
        // folder /tmp/a/, for instance, SetProjectsFolderPath(OTHER) turns into
        // SetProjectsFolderPath(/tmp/a/); a call without a marker is taken over as it is.
        for (auto const& marker : {std::make_pair(std::string("OTHER"), other.path() + "/"),
                                   std::make_pair(std::string("DEFAULT"), general->defaultProjectsFolder)}) {
            size_t const at = call.find(marker.first);
            if (at != std::string::npos)
                call.replace(at, marker.first.size(), marker.second.toStdString());
        }
        expected.push_back(call);
    }
    EXPECT_EQ(expected, general->calls);
}

// The hot keys come between the check boxes and the codec (the hot-key manager stores them).
#define HOTKEY_CALLS "SetGlobalHotkeyStartStopCapture(Ctrl+Alt+2)", "SetGlobalHotkeyPauseResumeCapture(Ctrl+Alt+1)"

// clang-format off
INSTANTIATE_TEST_SUITE_P(SettingsDialog, SettingsApplyTest, ::testing::Values(
    ApplyCase{"Unchanged",
        [](SettingsDialogTest&) {},
        {"SetProjectsFolderPath(OTHER)", "SetAutoUpdateCheckEnabled(true)", "SetAllowSendStatistics(true)", HOTKEY_CALLS,
         "SetVideoCodecId(0)", "SetUseYUV(true)", "SetFrameRate(30)", "SetFrameSizeId(9)", "SetFrameWidth(800)",
         "SetFrameHeight(600)", "SetAudioQualityId(3)"}},
    ApplyCase{"EveryControlChanged",
        [](SettingsDialogTest& t) {
            // With a stored folder other than the default the list is default, separator, stored
            // folder, so index 0 moves the choice to the default.
            t.Combo("saveDirectoryComboBox")->setCurrentIndex(0);
            t.Check("autoUpdateCheckCheckBox")->setChecked(false);
            t.Check("sendStatisticsCheckBox")->setChecked(false);
            t.Combo("frameRateComboBox")->setCurrentIndex(4);
            t.Spin("widthFrameSpinBox")->setValue(1024);
            // The upper limit of the box, which must be written as it stands. The size was custom
            // before, so the id stays 9.
            t.Spin("heightFrameSpinBox")->setValue(9999);
            t.Combo("audioQualityComboBox")->setCurrentIndex(4);
        },
        {"SetProjectsFolderPath(DEFAULT)", "SetAutoUpdateCheckEnabled(false)", "SetAllowSendStatistics(false)",
         HOTKEY_CALLS, "SetVideoCodecId(0)", "SetUseYUV(true)", "SetFrameRate(15)", "SetFrameSizeId(9)",
         "SetFrameWidth(1024)", "SetFrameHeight(9999)", "SetAudioQualityId(4)"}},
    ApplyCase{"FixedSizeWritesItsWidthAndHeight",
        [](SettingsDialogTest& t) {
            QComboBox* sizes = t.Combo("frameSizeComboBox");
            sizes->setCurrentIndex(FRAME_SIZE_640X360);
            // Qt emits activated for a user's choice but not for setCurrentIndex, and the dialog
            // fills the boxes on that signal. Without it 800 x 600 would remain, where the row
            // expects 640 x 360.
            emit sizes->activated(FRAME_SIZE_640X360);
        },
        {"SetProjectsFolderPath(OTHER)", "SetAutoUpdateCheckEnabled(true)", "SetAllowSendStatistics(true)", HOTKEY_CALLS,
         "SetVideoCodecId(0)", "SetUseYUV(true)", "SetFrameRate(30)", "SetFrameSizeId(6)", "SetFrameWidth(640)",
         "SetFrameHeight(360)", "SetAudioQualityId(3)"}},
    ApplyCase{"ScaledSizeStillWritesTheBoxes",
        [](SettingsDialogTest& t) {
            QComboBox* sizes = t.Combo("frameSizeComboBox");
            sizes->setCurrentIndex(FRAME_SIZE_QUARTER);
            // A scaled size has no width and height of its own to put into the boxes, so the 800 x
            // 600 stored before is written along with the id 2.
            emit sizes->activated(FRAME_SIZE_QUARTER);
        },
        {"SetProjectsFolderPath(OTHER)", "SetAutoUpdateCheckEnabled(true)", "SetAllowSendStatistics(true)", HOTKEY_CALLS,
         "SetVideoCodecId(0)", "SetUseYUV(true)", "SetFrameRate(30)", "SetFrameSizeId(2)", "SetFrameWidth(800)",
         "SetFrameHeight(600)", "SetAudioQualityId(3)"}},
    ApplyCase{"TypingASizeAfterAFixedChoiceMakesItCustom",
        [](SettingsDialogTest& t) {
            QComboBox* sizes = t.Combo("frameSizeComboBox");
            sizes->setCurrentIndex(FRAME_SIZE_1280X720);
            emit sizes->activated(FRAME_SIZE_1280X720);
            // Has to follow the activated signal, which fills in 1280 x 720. Changing 720 to 700
            // then turns the choice custom, so the id written is 9 and the width stays 1280; in
            // the other order the fill would wipe out the 700.
            t.Spin("heightFrameSpinBox")->setValue(700);
        },
        {"SetProjectsFolderPath(OTHER)", "SetAutoUpdateCheckEnabled(true)", "SetAllowSendStatistics(true)", HOTKEY_CALLS,
         "SetVideoCodecId(0)", "SetUseYUV(true)", "SetFrameRate(30)", "SetFrameSizeId(9)", "SetFrameWidth(1280)",
         "SetFrameHeight(700)", "SetAudioQualityId(3)"}}),
    [](::testing::TestParamInfo<ApplyCase> const& info) { return std::string(info.param.name); });
// clang-format on

struct CloseCase
{
    char const* name;
    // Closes the dialog in one of the ways that do not go through OK.
    std::function<void(SettingsDialog&)> close;
};

class SettingsCloseWithoutOkTest : public SettingsDialogTest, public ::testing::WithParamInterface<CloseCase>
{
};

// Edits a list, a check box and a hot key, leaves without OK, and looks at both places that could
// have been changed, the settings and the hot-key manager. A second show then proves that the
// abandoned edits are gone from the controls too.
TEST_P(SettingsCloseWithoutOkTest, WritesNothingAndTheNextShowRestores)
{
    general->calls.clear();
    Show();
    Combo("frameRateComboBox")->setCurrentIndex(4);
    Check("sendStatisticsCheckBox")->setChecked(false);
    StartStopField()->SetHotkey(Keys("Ctrl+Shift+9"));
    GetParam().close(*dialog);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(general->calls.empty());
    // The hot keys live in the manager, so an empty call list alone would not prove that they are
    // still the old ones.
    EXPECT_EQ(Keys("Ctrl+Alt+2"), hotkeys->GetStartStopKeySequence());

    Show();
    EXPECT_EQ("30", Combo("frameRateComboBox")->currentText());
    EXPECT_TRUE(Check("sendStatisticsCheckBox")->isChecked());
    EXPECT_EQ(Keys("Ctrl+Alt+2"), StartStopField()->GetHotkey());
}

// The rows call close and reject directly, which is where the window's close button and the Escape
// key lead in a QDialog.
INSTANTIATE_TEST_SUITE_P(SettingsDialog, SettingsCloseWithoutOkTest,
                         ::testing::Values(CloseCase{"CancelButton",
                                                     [](SettingsDialog& d) {
                                                         // The lambda receives just the dialog, so it looks
                                                         // the button up itself and cannot use the fixture's
                                                         // ClickButton.
                                                         d.findChild<QPushButton*>("cancelPushButton")->click();
                                                     }},
                                           CloseCase{"CloseButton", [](SettingsDialog& d) { d.close(); }},
                                           CloseCase{"Escape", [](SettingsDialog& d) { d.reject(); }}),
                         [](::testing::TestParamInfo<CloseCase> const& info) { return std::string(info.param.name); });

// ---- An invalid projects folder keeps the dialog open with the reason ----

struct FolderCase
{
    char const* name;
    std::function<QString(QTemporaryDir&)> make;  // the folder path to store (an empty answer skips)
};

class SettingsInvalidFolderTest : public SettingsDialogTest, public ::testing::WithParamInterface<FolderCase>
{
};

// The folder is put straight into the fake settings, so the show selects it without the chooser,
// and OK is the step that has to notice it.
TEST_P(SettingsInvalidFolderTest, OkShowsTheReasonOverTheDialogAndWritesNothing)
{
    // Must live until the end of the test, because the path is checked once by the dialog and
    // again below.
    QTemporaryDir scratch;
    QString const path = GetParam().make(scratch);
    // An empty path means that this machine offers no suitable folder; the test is then skipped,
    // not failed.
    if (path.isEmpty())
        GTEST_SKIP() << "no folder here that the test cannot write to";
    general->projectsFolder = path;
    general->calls.clear();
    Show();
    ClickButton("okPushButton");

    QString reason;
    // Asks the application's own check for the expected reason, so the test does not pin its
    // wording. It also asserts that the path really is invalid here, without which the alert would
    // mean nothing.
    ASSERT_FALSE(Tolbek::Gui::Application::IsThisPathValid(path, &reason));
    ASSERT_EQ(1u, presenter.alerts.size());
    EXPECT_EQ(reason, presenter.alerts[0].text);
    EXPECT_EQ(QString(), presenter.alerts[0].title);
    EXPECT_EQ(QStringList() << "OK", presenter.alerts[0].buttons);
    EXPECT_EQ(dialog.get(), presenter.alerts[0].parent);
    EXPECT_TRUE(IsOpen());
    // The check comes before the first setter, so a refused OK leaves no half-written settings
    // behind.
    EXPECT_TRUE(general->calls.empty());
    EXPECT_EQ(path, Combo("saveDirectoryComboBox")->currentData().toString()) << "the edits stay";
}

INSTANTIATE_TEST_SUITE_P(
    SettingsDialog, SettingsInvalidFolderTest,
    ::testing::Values(FolderCase{"Missing", [](QTemporaryDir& d) { return d.path() + "/missing/"; }},
                      FolderCase{"AFile",
                                 [](QTemporaryDir& d) {
                                     // Opening the file for writing creates it, and the closing
                                     // slash then makes its path look like that of a folder.
                                     QFile file(d.path() + "/file");
                                     file.open(QIODevice::WriteOnly);
                                     return file.fileName() + "/";
                                 }},
                      FolderCase{"ReadOnly",
                                 [](QTemporaryDir& d) {
                                     // A folder without write permission; the superuser may write to
                                     // that, so then a folder of the kernel's that nobody can write to.
                                     QString const folder = d.path() + "/read-only";
                                     QDir().mkpath(folder);
                                     // Reading and entering stay allowed and writing is not, so
                                     // the folder exists and fails for its missing write
                                     // permission, unlike the one in the row Missing.
                                     QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
                                     for (QString const& candidate : {folder, QString("/proc/sys")}) {
                                         QFileInfo const info(candidate);
                                         // Tests the actual access instead of trusting the
                                         // permissions just set: for the superuser the first
                                         // candidate still counts as writable, and the loop goes
                                         // on to the second.
                                         if (info.isDir() && !info.isWritable())
                                             return candidate + "/";
                                     }
                                     // A null string is also empty, which makes the test skip.
                                     return QString();
                                 }}),
    [](::testing::TestParamInfo<FolderCase> const& info) { return std::string(info.param.name); });

// ---- The folder chooser ----

TEST_F(SettingsDialogTest, ChooserAddsANewFolderSelectsAListedOneAndIgnoresCancel)
{
    QTemporaryDir other;
    QString const otherFolder = other.path() + "/";
    Show();
    QComboBox* folders = Combo("saveDirectoryComboBox");

    // The answer must be in place before the click, since the click runs the chooser. It has no
    // closing slash; the list is expected to hold the path with one.
    presenter.AnswerChooserWith(other.path());
    ClickButton("changeSaveDirectoryPushButton");
    ASSERT_EQ(1u, presenter.choosers.size());
    EXPECT_EQ(Tolbek::Gui::FileChooserRequest::EXISTING_DIRECTORY, presenter.choosers[0].kind);
    EXPECT_EQ("Select capture folder", presenter.choosers[0].caption);
    // The chooser opens in the folder selected at the moment, which is the default one here and
    // the added one at the last click.
    EXPECT_EQ(general->defaultProjectsFolder, presenter.choosers[0].directory);
    EXPECT_EQ(dialog.get(), presenter.choosers[0].parent);
    // The default and the new folder, with no separator between them. A show with a stored folder
    // other than the default gives three items instead.
    ASSERT_EQ(2, folders->count());
    EXPECT_EQ(1, folders->currentIndex());
    EXPECT_EQ(otherFolder, folders->currentData().toString());
    EXPECT_EQ(otherFolder, folders->currentText());

    // The same folder again (with or without its closing "/") selects the listed item.
    folders->setCurrentIndex(0);
    presenter.AnswerChooserWith(otherFolder);
    ClickButton("changeSaveDirectoryPushButton");
    EXPECT_EQ(2, folders->count());
    EXPECT_EQ(1, folders->currentIndex());

    // A null string stands for a cancelled chooser, after which both the list and the selection
    // must be as before.
    presenter.AnswerChooserWith(QString());
    ClickButton("changeSaveDirectoryPushButton");
    EXPECT_EQ(2, folders->count());
    EXPECT_EQ(1, folders->currentIndex());
    EXPECT_EQ(otherFolder, presenter.choosers.back().directory);

    general->calls.clear();
    ClickButton("okPushButton");
    // The added folder was just an entry in the list until now; OK is what brings it into the
    // settings.
    EXPECT_EQ(otherFolder, general->projectsFolder);
}

// ---- Hot keys ----

struct ValidityCase
{
    // In Qt's portable notation, where a comma separates several combinations, so the text means
    // the same in each language.
    char const* sequence;
    bool valid;
};

// The check is a static function of the dialog, so this suite does without the fixture and builds
// no dialog.
class SettingsHotkeyValidityTest : public ::testing::TestWithParam<ValidityCase>
{
};

TEST_P(SettingsHotkeyValidityTest, NeedsExactlyOneCombinationWithAModifier)
{
    EXPECT_EQ(GetParam().valid,
              SettingsDialog::IsValidHotkey(QKeySequence::fromString(GetParam().sequence, QKeySequence::PortableText)))
        << GetParam().sequence;
}

// The refused rows cover the ways to miss the rule: a key alone, even a function key; no key at
// all; two combinations in a row; and the keypad flag, which Qt stores among the modifiers but
// which does not count as one here.
INSTANTIATE_TEST_SUITE_P(SettingsDialog, SettingsHotkeyValidityTest,
                         ::testing::Values(ValidityCase{"Ctrl+R", true}, ValidityCase{"Shift+R", true},
                                           ValidityCase{"Alt+R", true}, ValidityCase{"Meta+R", true},
                                           ValidityCase{"Ctrl+Alt+2", true}, ValidityCase{"Ctrl+Shift+F5", true},
                                           ValidityCase{"R", false}, ValidityCase{"Space", false},
                                           ValidityCase{"F5", false}, ValidityCase{"", false},
                                           ValidityCase{"Ctrl+R, Ctrl+S", false}, ValidityCase{"Num+5", false}));

TEST_F(SettingsDialogTest, CombinationWithoutModifierStaysFlaggedAndOkRefusesIt)
{
    general->calls.clear();
    Show();
    EXPECT_FALSE(Shown(InvalidHotkeyLabel()));
    // As a finished recording of the letter alone leaves it.
    PauseResumeField()->SetHotkey(Keys("R"));
    // SetHotkey just fills the field. The dialog learns of a recording through the button's
    // signals, so the test sends them in the order of a real one: changed, successful, stopped.
    emit PauseResumeField()->RecordingHotkeyChanged(Keys("R"));
    EXPECT_TRUE(Shown(InvalidHotkeyLabel()));
    // The keys before the recording go first and the new ones second. The button reports success
    // even for a letter alone; judging it is up to the dialog.
    emit PauseResumeField()->RecordingSuccessfully(Keys("Ctrl+Alt+1"), Keys("R"));
    emit PauseResumeField()->RecordingStoped();
    EXPECT_TRUE(Shown(InvalidHotkeyLabel())) << "the label stays while the field holds the letter";

    ClickButton("okPushButton");
    ASSERT_EQ(1u, presenter.alerts.size());
    EXPECT_EQ(InvalidHotkeyLabel()->text(), presenter.alerts[0].text);
    EXPECT_EQ(dialog.get(), presenter.alerts[0].parent);
    EXPECT_TRUE(IsOpen());
    // A refused OK writes nothing at all, not even the settings that have nothing to do with hot
    // keys.
    EXPECT_TRUE(general->calls.empty());
    EXPECT_EQ(Keys("Ctrl+Alt+1"), hotkeys->GetPauseResumeKeySequence());

    // A valid combination clears the flag and OK goes through.
    emit PauseResumeField()->RecordingHotkeyChanged(QKeySequence(Qt::CTRL));
    EXPECT_FALSE(Shown(InvalidHotkeyLabel())) << "a modifier alone so far is fine";
    // The field must hold the new keys before the signals follow, because the flag depends on what
    // the field contains once the recording has ended.
    PauseResumeField()->SetHotkey(Keys("Ctrl+R"));
    emit PauseResumeField()->RecordingSuccessfully(Keys("R"), Keys("Ctrl+R"));
    emit PauseResumeField()->RecordingStoped();
    EXPECT_FALSE(Shown(InvalidHotkeyLabel()));
    ClickButton("okPushButton");
    EXPECT_FALSE(IsOpen());
    // The same open dialog recovers from the refused OK: no new show is needed before the second
    // click succeeds.
    EXPECT_EQ(Keys("Ctrl+R"), hotkeys->GetPauseResumeKeySequence());
}

TEST_F(SettingsDialogTest, StoredCombinationWithoutModifierIsFlaggedOnShow)
{
    // Put into the manager directly, which takes keys the dialog would refuse. No recording signal
    // follows, so the show itself has to run the check.
    hotkeys->SetStartStopKeySequence(Keys("Space"));
    Show();
    EXPECT_TRUE(Shown(InvalidHotkeyLabel()));
}

struct CollisionCase
{
    char const* name;
    // The keys put into the two fields, in portable notation.
    char const* startStop;
    char const* pauseResume;
    // The expected SubStyle property of each field: AppCollision for keys already taken in the
    // application, empty for no mark.
    char const* startStopMark;
    char const* pauseResumeMark;
};

class SettingsHotkeyCollisionTest : public SettingsDialogTest, public ::testing::WithParamInterface<CollisionCase>
{
protected:
    // Adds a hot key that belongs to neither field, so that a row can collide with something other
    // than the dialog's own two.
    void SetUp() override
    {
        SettingsDialogTest::SetUp();
        // A third hot key of the application.
        other = Tolbek::Gui::GlobalHotkey("otherHotkey", Keys("Ctrl+Alt+9"));
        Tolbek::Gui::GlobalHotkeyManager::GetInstance().RegisterHotkey(other, [](Tolbek::Gui::GlobalHotkey const&) {},
                                                                       false);
    }
    // The registration sits in an instance shared by the whole process. Left there, it would keep
    // Ctrl+Alt+9 taken for the tests that follow.
    void TearDown() override
    {
        Tolbek::Gui::GlobalHotkeyManager::GetInstance().UnregisterHotkey(other);
        SettingsDialogTest::TearDown();
    }
    // Kept as a member because TearDown has to name the same hot key that SetUp registered.
    Tolbek::Gui::GlobalHotkey other;
};

TEST_P(SettingsHotkeyCollisionTest, FieldsAreMarkedAndOkRefusesAnAppCollision)
{
    general->calls.clear();
    Show();
    StartStopField()->SetHotkey(Keys(GetParam().startStop));
    PauseResumeField()->SetHotkey(Keys(GetParam().pauseResume));
    // One signal from one field has to update both marks, since a change here can create or end a
    // collision in the other field. It is sent after both fields are filled, so the check sees the
    // final pair.
    emit PauseResumeField()->RecordingSuccessfully(QKeySequence(), Keys(GetParam().pauseResume));

    EXPECT_EQ(GetParam().startStopMark, StartStopField()->property("SubStyle").toString());
    EXPECT_EQ(GetParam().pauseResumeMark, PauseResumeField()->property("SubStyle").toString());
    QString const appText = "The key combination you have entered is already used as a Tolbek Vistrel shortcut. "
                            "Please choose a different combination.";
    // One marked field is enough for OK to refuse; the rows of the menu shortcuts mark just one in
    // most cases.
    bool const collides = QString(GetParam().startStopMark) == "AppCollision" ||
                          QString(GetParam().pauseResumeMark) == "AppCollision";
    if (QString(GetParam().startStopMark) == "AppCollision") {
        EXPECT_EQ(appText, StartStopField()->toolTip());
    }
    if (QString(GetParam().startStopMark).isEmpty()) {
        EXPECT_EQ(QString(), StartStopField()->toolTip());
    }

    ClickButton("okPushButton");
    if (collides) {
        // One alert even when both fields are marked, as in SameForBoth.
        ASSERT_EQ(1u, presenter.alerts.size());
        EXPECT_EQ(appText, presenter.alerts[0].text);
        EXPECT_EQ(dialog.get(), presenter.alerts[0].parent);
        EXPECT_TRUE(IsOpen());
        EXPECT_TRUE(general->calls.empty());
    } else {
        EXPECT_TRUE(presenter.alerts.empty());
        EXPECT_FALSE(IsOpen());
        // In the row Swapped each field takes the keys the manager still holds for the other. This
        // must pass, so fields are compared with each other's new content and not with the stored
        // keys.
        EXPECT_EQ(Keys(GetParam().startStop), hotkeys->GetStartStopKeySequence());
        EXPECT_EQ(Keys(GetParam().pauseResume), hotkeys->GetPauseResumeKeySequence());
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SettingsDialog, SettingsHotkeyCollisionTest, ::testing::Values(
    CollisionCase{"Free", "Ctrl+Shift+3", "Ctrl+Shift+4", "", ""},
    CollisionCase{"Swapped", "Ctrl+Alt+1", "Ctrl+Alt+2", "", ""},
    CollisionCase{"SameForBoth", "Ctrl+Shift+3", "Ctrl+Shift+3", "AppCollision", "AppCollision"},
    CollisionCase{"DefaultForBoth", "Ctrl+Alt+2", "Ctrl+Alt+2", "AppCollision", "AppCollision"},
    CollisionCase{"AnotherHotKeyOfTheApplication", "Ctrl+Alt+9", "Ctrl+Alt+1", "AppCollision", ""},
    // The menus' own shortcuts would never fire again under a system-wide grab.
    CollisionCase{"QuitOfTheMenus", "Ctrl+Q", "Ctrl+Alt+1", "AppCollision", ""},
    CollisionCase{"CloseWindowOfTheMenus", "Ctrl+Alt+2", "Ctrl+W", "", "AppCollision"},
    CollisionCase{"OpenOfTheMenus", "Ctrl+O", "Ctrl+Alt+1", "AppCollision", ""},
    CollisionCase{"PreferencesOfTheMenus", "Ctrl+P", "Ctrl+M", "AppCollision", "AppCollision"},
    // Hiding other programs is no item of this program's menus here.
    CollisionCase{"TheHiddenItemsKeys", "Ctrl+Alt+H", "Ctrl+Alt+1", "", ""}),
    [](::testing::TestParamInfo<CollisionCase> const& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(SettingsDialogTest, MarkIsClearedOnceTheCollisionIsGone)
{
    Show();
    // Ctrl+Alt+2 is what the untouched start/stop field already holds, so both fields now collide.
    PauseResumeField()->SetHotkey(Keys("Ctrl+Alt+2"));
    emit PauseResumeField()->RecordingSuccessfully(QKeySequence(), Keys("Ctrl+Alt+2"));
    ASSERT_EQ("AppCollision", StartStopField()->property("SubStyle").toString());
    PauseResumeField()->SetHotkey(Keys("Ctrl+Alt+3"));
    emit PauseResumeField()->RecordingSuccessfully(QKeySequence(), Keys("Ctrl+Alt+3"));
    // The start/stop field was not edited, yet its mark has to go as well, because the other field
    // moved on to Ctrl+Alt+3.
    EXPECT_EQ("", StartStopField()->property("SubStyle").toString());
    EXPECT_EQ("", PauseResumeField()->property("SubStyle").toString());
    EXPECT_EQ(QString(), PauseResumeField()->toolTip());
}

TEST_F(SettingsDialogTest, DefaultSettingsRestoresTheStoredHotKeysWithoutTouchingTheManager)
{
    // Makes the stored keys differ from the built-in Ctrl+Alt+2, so that the two can be told apart
    // after the button is clicked.
    hotkeys->SetStartStopKeySequence(Keys("Ctrl+Shift+7"));
    Show();
    StartStopField()->SetHotkey(Keys("Ctrl+Alt+1"));
    emit StartStopField()->RecordingSuccessfully(QKeySequence(), Keys("Ctrl+Alt+1"));
    ASSERT_EQ("AppCollision", StartStopField()->property("SubStyle").toString()) << "same as the other field";
    // Storing keys in the manager above is recorded too, so the list is emptied right before the
    // click under test.
    general->calls.clear();

    ClickButton("hotkeysResetDefaultSettings");
    // The stored keys come back, not Ctrl+Alt+2. With the pause/resume field on Ctrl+Alt+1 the
    // collision ends, so the mark has to disappear without a recording signal.
    EXPECT_EQ(Keys("Ctrl+Shift+7"), StartStopField()->GetHotkey());
    EXPECT_EQ(Keys("Ctrl+Alt+1"), PauseResumeField()->GetHotkey());
    EXPECT_EQ("", StartStopField()->property("SubStyle").toString());
    EXPECT_TRUE(general->calls.empty());
    EXPECT_EQ(Keys("Ctrl+Alt+1"), hotkeys->GetPauseResumeKeySequence());
}

// The counterpart of the test before: nothing was put into the manager, so the button gives
// Ctrl+Alt+2 and Ctrl+Alt+1. The letter alone in the second field must leave no warning behind.
TEST_F(SettingsDialogTest, DefaultSettingsGivesTheDefaultsWhileNoneAreStored)
{
    Show();
    StartStopField()->SetHotkey(Keys("Ctrl+Shift+5"));
    PauseResumeField()->SetHotkey(Keys("R"));
    ClickButton("hotkeysResetDefaultSettings");
    EXPECT_EQ(Keys("Ctrl+Alt+2"), StartStopField()->GetHotkey());
    EXPECT_EQ(Keys("Ctrl+Alt+1"), PauseResumeField()->GetHotkey());
    EXPECT_FALSE(Shown(InvalidHotkeyLabel()));
}

// ---- The interface language ----

TEST_F(SettingsDialogTest, LanguagesAreNamedByTheCoresCatalogue)
{
    Tolbek::Core::LocalizationManager& localization = Tolbek::Core::GetLocalizationManager();
    localization.SetLocalizationPath(lookAndFeel->GetLocalesFolder());
    // Needs the path set in the line before. Without the catalogue the names compared below could
    // not be relied on, so a failure ends the test.
    ASSERT_TRUE(localization.LoadDomain(Tolbek::Core::CoreManager::MESSAGE_DOMAIN));
    // The list of languages is filled while the dialog is built, and the one from SetUp was built
    // before the catalogue was loaded, so a new one takes its place.
    dialog.reset(new SettingsDialog(general, lookAndFeel, &controller, nullptr));

    QComboBox* languages = Combo("languageComboBox");
    QStringList names;
    QStringList codes;
    for (int i = 0; i < languages->count(); ++i) {
        names << languages->itemText(i);
        codes << languages->itemData(i).toString();
    }
    // The codes are the items' data and come in this fixed order. Each name is written in its own
    // language, so it does not depend on the current one.
    EXPECT_EQ(QStringList({"de", "en", "fr"}), codes);
    EXPECT_EQ(QStringList({"Deutsch", "English", "Français"}), names);
    EXPECT_EQ("en", languages->currentData().toString());
}

TEST_F(SettingsDialogTest, ChoosingGermanTranslatesAtOnceKeepsTheChoicesAndSurvivesCancel)
{
    // The store of the application object, shared by the tests of this process. It is a different
    // one from the fake settings, which is why a language change leaves general->calls empty.
    Tolbek::Gui::ISettingsManager& store = *GuiTestEnvironment::App()->GetSettingsManager();
    store.SetString("locale", "en");
    general->calls.clear();
    Show();
    QTabWidget* tabs = Find<QTabWidget>("settingsTab");
    ASSERT_EQ("General", tabs->tabText(0));
    // Choices not yet confirmed with OK. Translating the lists gives their items new texts, and
    // the selection must survive that.
    Combo("frameSizeComboBox")->setCurrentIndex(FRAME_SIZE_640X480);
    Combo("audioQualityComboBox")->setCurrentIndex(AUDIO_QUALITY_22050_STEREO);

    QComboBox* languages = Combo("languageComboBox");
    languages->setCurrentIndex(languages->findData("de"));
    // The texts change through events, so the test lets the event loop run until the first tab is
    // German, and then checks the rest.
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return tabs->tabText(0) == "Allgemein"; }));
    EXPECT_EQ("Sprache der Oberfläche", Label("label_8")->text());
    EXPECT_EQ("Tastatur-\nkürzel", tabs->tabText(1));
    EXPECT_EQ("Abbrechen", Find<QPushButton>("cancelPushButton")->text());
    EXPECT_EQ(FRAME_SIZE_640X480, Combo("frameSizeComboBox")->currentIndex());
    EXPECT_EQ(AUDIO_QUALITY_22050_STEREO, Combo("audioQualityComboBox")->currentIndex());
    EXPECT_EQ("22,05 kHz, Stereo, 16 Bit", Combo("audioQualityComboBox")->currentText());
    EXPECT_EQ("de", lookAndFeel->GetCurrentLocale());
    EXPECT_EQ("LightVL", lookAndFeel->GetCurrentLook());
    // Stored at the moment of choice: neither OK nor Cancel has been clicked yet.
    EXPECT_EQ("de", store.GetString("locale", "unknown"));

    ClickButton("cancelPushButton");
    // Cancel drops the unconfirmed choices but does not take the language back.
    EXPECT_EQ("de", store.GetString("locale", "unknown"));
    EXPECT_EQ("de", lookAndFeel->GetCurrentLocale());
    EXPECT_TRUE(general->calls.empty()) << "only the language is stored";

    // The next start of the look-and-feel manager comes up in German.
    lookAndFeel.reset();
    dialog.reset();
    Tolbek::Gui::LookAndFeelManager next(VISTREL_APP_RESOURCES_DIR, ShippedCatalogues());
    next.Select(store.GetString("locale", "unknown"), "LightVL");
    EXPECT_EQ("de", next.GetCurrentLocale());
    // Asks the installed catalogues directly, since no dialog exists any more that could show the
    // text.
    EXPECT_EQ("Allgemein", QCoreApplication::translate("SettingsDialog", "General"));
    EXPECT_EQ("Abbrechen", QCoreApplication::translate("QPlatformTheme", "Cancel")) << "Qt's own catalogue";
    // Language and store outlive this test, so both go back to English for the tests that follow.
    next.Select("en", "LightVL");
    store.SetString("locale", "en");
}

TEST_F(SettingsDialogTest, MarksFollowTheLanguage)
{
    Show();
    PauseResumeField()->SetHotkey(Keys("Ctrl+Alt+2"));
    emit PauseResumeField()->RecordingSuccessfully(QKeySequence(), Keys("Ctrl+Alt+2"));
    QComboBox* languages = Combo("languageComboBox");
    languages->setCurrentIndex(languages->findData("fr"));
    // The tool tip of a marked field is text set by the dialog's code, so it has to be set again
    // in the new language. Comparing just its beginning leaves the rest of the sentence free.
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] {
        return StartStopField()->toolTip().startsWith("La combinaison de touches saisie est déjà utilisée");
    }));
    // The translation must renew the text without losing the mark.
    EXPECT_EQ("AppCollision", StartStopField()->property("SubStyle").toString());
    lookAndFeel->Select("en", "LightVL");
}

// The key names in the hot-key fields are those of the interface language from the moment it is
// chosen, also for keys that were shown (or set by "Default settings") in the language before.
TEST_F(SettingsDialogTest, KeyNamesInTheFieldsFollowTheLanguage)
{
    Show();
    PauseResumeField()->SetHotkey(Keys("Ctrl+Shift+5"));
    // The steps build on each other, so their order matters. After the defaults were set in German
    // the fields read Strg+Alt+2 and Strg+Alt+1, and the last step checks that these too turn into
    // Ctrl+Alt+2 and Ctrl+Alt+1.
    struct Step
    {
        char const* language;
        bool resetToDefaults;   // "Default settings" pressed in this language
        char const* startStop;
        char const* pauseResume;
    } const steps[] = {
        {"de", false, "Strg+Alt+2", "Strg+Umschalt+5"}, {"fr", false, "Ctrl+Alt+2", "Ctrl+Maj+5"},
        {"en", false, "Ctrl+Alt+2", "Ctrl+Shift+5"},    {"de", true, "Strg+Alt+2", "Strg+Alt+1"},
        {"en", false, "Ctrl+Alt+2", "Ctrl+Alt+1"},
    };
    QComboBox* languages = Combo("languageComboBox");
    for (Step const& step : steps) {
        SCOPED_TRACE(step.language);
        languages->setCurrentIndex(languages->findData(step.language));
        // The language must have changed before the button is clicked, or the defaults would be
        // set under the old one and the step would test something else.
        EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return lookAndFeel->GetCurrentLocale() == step.language; }));
        if (step.resetToDefaults)
            ClickButton("hotkeysResetDefaultSettings");
        // The fields hear of the language through an event posted to the dialog.
        EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] {
            // Both fields are compared in one condition, so the wait goes on until the slower of
            // the two has followed.
            return StartStopField()->text() == step.startStop && PauseResumeField()->text() == step.pauseResume;
        })) << StartStopField()->text().toStdString() << ", " << PauseResumeField()->text().toStdString();
    }
    lookAndFeel->Select("en", "LightVL");
}

// ---- Construction ----

TEST_F(SettingsDialogTest, NullControllerThrows)
{
    // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
    try {
        SettingsDialog bad(general, lookAndFeel, nullptr, nullptr);
        FAIL() << "no exception";
    } catch (std::logic_error const& e) {
        // Searching backwards from position 0 can match just at the start, so 0 means that the
        // message begins with these words; what follows them is left open.
        EXPECT_EQ(0, std::string(e.what()).rfind("Invalid application controller", 0)) << e.what();
    }
}

TEST_F(SettingsDialogTest, FormOffersH264AsTheOnlyCodecAndTheFixedFormValues)
{
    QComboBox* codecs = Combo("videoCodecComboBox");
    ASSERT_NE(nullptr, qobject_cast<QStandardItemModel*>(codecs->model()));
    ASSERT_EQ(1, codecs->count());
    // Read from the role after Qt::UserRole, which is the one itemData uses when none is given.
    EXPECT_EQ(0, codecs->itemData(0, Qt::UserRole + 1).toInt());
    EXPECT_EQ(QSize(450, 338), dialog->size());
    EXPECT_EQ("Preferences", dialog->windowTitle());
    QStringList rates;
    for (int i = 0; i < Combo("frameRateComboBox")->count(); ++i)
        rates << Combo("frameRateComboBox")->itemText(i);
    // The order counts, not just the content: other tests pick 15 by its index 4.
    EXPECT_EQ(QStringList({"60", "50", "30", "25", "15"}), rates);
    EXPECT_EQ(16, Spin("widthFrameSpinBox")->minimum());
    EXPECT_EQ(9999, Spin("heightFrameSpinBox")->maximum());
}

// Every frame rate and output frame size the dialog offers, and the smallest and largest side of a
// custom size, are read back by the general settings as chosen: none of them turns into the default.
TEST_F(SettingsDialogTest, EveryOfferedValueIsReadBackAsChosen)
{
    QTemporaryDir stored;
    ASSERT_TRUE(stored.isValid());
    auto store = boost::make_shared<Tolbek::Gui::SettingsManager>(stored.filePath("settings.ini"));
    // The program's own settings class replaces the fake here, because the question is how values
    // survive being written and read.
    auto settings = boost::make_shared<GeneralSettingsController>(store);
    // OK refuses an invalid folder, so without this none of the rounds below would get to write
    // its values.
    settings->SetProjectsFolderPath(folder.path() + "/");
    dialog.reset(new SettingsDialog(settings, lookAndFeel, &controller, nullptr));
    // One round: show, choose, OK, then a second settings object over the same store. The values
    // are read from that new object, so they have to come through the store and not from the
    // object the dialog wrote to. The choice is made after Show because a show restores the
    // controls.
    auto chooseAndReadBack = [&](std::function<void()> const& choose) {
        Show();
        choose();
        ClickButton("okPushButton");
        EXPECT_FALSE(IsOpen());
        return std::make_unique<GeneralSettingsController>(store);
    };

    QComboBox* rates = Combo("frameRateComboBox");
    // An empty list would let the loop pass without checking a thing.
    ASSERT_GT(rates->count(), 0);
    for (int i = 0; i < rates->count(); ++i) {
        auto const read = chooseAndReadBack([&] { rates->setCurrentIndex(i); });
        // The text is the expected value: the item 25 must come back as 25. Whole numbers of this
        // size are exact in a double, so a plain comparison is enough.
        EXPECT_EQ(rates->itemText(i).toDouble(), read->GetFrameRate()) << rates->itemText(i).toStdString();
    }
    QComboBox* sizes = Combo("frameSizeComboBox");
    // The custom size has the highest id, 9, and the list one item for each id from 0, which makes
    // ten. The loop relies on this when it uses the index as the id.
    ASSERT_EQ(FRAME_SIZE_CUSTOM + 1, sizes->count());
    for (int i = 0; i < sizes->count(); ++i) {
        auto const read = chooseAndReadBack([&] {
            sizes->setCurrentIndex(i);
            // Sent by hand so that a fixed size fills the boxes, as a user's choice would; the two
            // comparisons of width and height below then test its own numbers.
            emit sizes->activated(i);
        });
        EXPECT_EQ(FrameSizeId(i), read->GetFrameSizeId()) << sizes->itemText(i).toStdString();
        EXPECT_EQ(Spin("widthFrameSpinBox")->value(), read->GetFrameWidth()) << sizes->itemText(i).toStdString();
        EXPECT_EQ(Spin("heightFrameSpinBox")->value(), read->GetFrameHeight()) << sizes->itemText(i).toStdString();
    }
    // First the smallest side, 16, then the largest, 9999, in both boxes.
    for (bool const largest : {false, true}) {
        int side = 0;
        auto const read = chooseAndReadBack([&] {
            for (QSpinBox* box : {Spin("widthFrameSpinBox"), Spin("heightFrameSpinBox")}) {
                // Keeps the limit of the box handled last. Width and height are both compared with
                // it afterwards, so the test also expects the two boxes to share their limits.
                side = largest ? box->maximum() : box->minimum();
                box->setValue(side);
            }
        });
        EXPECT_EQ(FRAME_SIZE_CUSTOM, read->GetFrameSizeId());
        EXPECT_EQ(side, read->GetFrameWidth());
        EXPECT_EQ(side, read->GetFrameHeight());
    }
}

}  // namespace

namespace {

// Pixels of the rectangle that are near white, and that are near black.
std::pair<int, int> WhiteAndBlack(QImage const& image, QRect const& rect)
{
    // A pixel counts as white with each channel above 235 and as black with each below 40. The
    // softened edges of letters and coloured areas mostly fall between and count as neither.
    int white = 0;
    int black = 0;
    // The bottom and right of a QRect are the last row and column inside it, hence the comparison
    // with <=.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            QColor const c = image.pixelColor(x, y);
            if (c.red() > 235 && c.green() > 235 && c.blue() > 235)
                ++white;
            if (c.red() < 40 && c.green() < 40 && c.blue() < 40)
                ++black;
        }
    }
    // White comes first and black second; the caller reads them as first and second.
    return {white, black};
}

TEST_F(SettingsDialogTest, TabsHaveOneSizeAndTheCurrentLabelIsWhite)
{
    // Set before the show, so that the tabs are laid out and painted with the program's own style
    // sheet when they are measured.
    dialog->setStyleSheet(QString::fromStdString(lookAndFeel->GetUnitedStylesheet()));
    Show();
    QTabWidget* tabs = Find<QTabWidget>("settingsTab");
    QTabBar* bar = tabs->tabBar();
    for (int i = 0; i < bar->count(); ++i)
        EXPECT_EQ(QSize(92, 45), bar->tabRect(i).size()) << i;

    // Two different tabs in turn, so the white label has to move with the selection and the tab
    // left behind has to turn black again.
    for (int current : {0, 2}) {
        tabs->setCurrentIndex(current);
        // Taken after the switch, so the picture shows the new current tab.
        QImage const image = bar->grab().toImage();
        for (int i = 0; i < bar->count(); ++i) {
            // Leaves out 4 pixels on each side to keep the borders from being counted: of a tab of
            // 92 x 45, an area of 84 x 37 remains.
            auto const counts = WhiteAndBlack(image, bar->tabRect(i).adjusted(4, 4, -4, -4));
            if (i == current) {
                // More than 20 pixels is enough to prove that a label was drawn in that colour,
                // without depending on the font.
                EXPECT_GT(counts.first, 20) << "white label on tab " << i;
                EXPECT_EQ(0, counts.second) << "no black on the current tab " << i;
            } else {
                // White is not checked on the other tabs; the dark label is what sets them apart
                // from the current one.
                EXPECT_GT(counts.second, 20) << "black label on tab " << i;
            }
        }
    }
}

}  // namespace
