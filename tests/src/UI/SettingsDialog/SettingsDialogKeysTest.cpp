// The hot-key fields with real key presses and clicks on the test X server (XTest), and a hot key that
// the X server refuses because another client holds it.

#include "ForeignGrab.h"
#include "SettingsDialogFixture.h"
#include "XTestInput.h"

#include <QMainWindow>
#include <QSignalSpy>

#include <X11/keysym.h>

using namespace Tolbek::Vistrel;
using namespace Tolbek::Vistrel::Testing;

namespace {

// Shows the dialog as a real, active X window with the hot-key page in front, so that its tests
// can drive it with synthetic input. Its SetUp may return early; the test body is then left out,
// but TearDown still runs.
class SettingsDialogKeysTest : public SettingsDialogFixture
{
public:
    static void SetUpTestSuite() { StartApplication(GuiTestEnvironment::X11); }

    void SetUp() override
    {
        VISTREL_REQUIRE_DISPLAY();
        // A failed assertion returns from this function alone, so everything that builds the
        // dialog comes after it.
        ASSERT_TRUE(input.IsAvailable());
        SettingsDialogFixture::SetUp();
        // As while the program shows the dialog: its own hot keys hold no grab.
        hotkeys->DisableHotkeys();
        Show();
        // Clicks go to a screen position and keys to the active window, so the dialog has to be
        // exposed and active before a test sends input.
        ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(dialog.get()));
        dialog->activateWindow();
        ASSERT_TRUE(GuiTestEnvironment::WaitForActive(dialog.get()));
        // The hot-key fields lie on the second tab; they cannot be clicked while another page
        // covers them.
        Find<QTabWidget>("settingsTab")->setCurrentIndex(1);
        GuiTestEnvironment::WaitForExposed(dialog.get());
    }

    void TearDown() override
    {
        // Still null when SetUp stopped before the base fixture created the manager.
        if (hotkeys)
            hotkeys->EnableHotkeys();
        SettingsDialogFixture::TearDown();
    }

    void ClickOn(QWidget* widget)
    {
        // The click takes screen coordinates, so the widget's centre is mapped out of its own
        // coordinate system.
        input.Click(widget->mapToGlobal(widget->rect().center()));
    }

    // Clicks the field and waits until it records.
    bool StartRecording(Tolbek::Gui::HotkeyRecordButton* field)
    {
        // The click passes through the X server and comes back as an event, so recording starts
        // some time after this call. Callers assert on the result before they send keys.
        ClickOn(field);
        return GuiTestEnvironment::WaitFor([field] { return field->IsRecording(); });
    }

    XTestInput input;
};

// The last two fields are independent: "K" alone is recorded and flagged, while Escape does
// neither.
struct RecordCase
{
    char const* name;
    char const* pressed;   // in Qt's portable text, pressed through XTest
    char const* expected;  // what the field holds afterwards
    bool changed;          // RecordingSuccessfully came
    bool flagged;          // the invalid-combination label shows afterwards
};

// The base is already a gtest fixture, so the parameter comes in through WithParamInterface
// instead of TestWithParam.
class SettingsHotkeyRecordTest : public SettingsDialogKeysTest, public ::testing::WithParamInterface<RecordCase>
{
};

TEST_P(SettingsHotkeyRecordTest, ClickThenKeysRecordACombination)
{
    Tolbek::Gui::HotkeyRecordButton* field = StartStopField();
    // Both spies exist before recording starts, so they count every signal from the first press
    // on.
    QSignalSpy changed(field, &Tolbek::Gui::HotkeyRecordButton::RecordingSuccessfully);
    QSignalSpy stopped(field, &Tolbek::Gui::HotkeyRecordButton::RecordingStoped);
    ASSERT_TRUE(StartRecording(field));
    // While it records, the field has to own the keyboard, or the keys would also act on the
    // dialog.
    EXPECT_EQ(field, QWidget::keyboardGrabber());

    ASSERT_TRUE(input.KeyCombo(GetParam().pressed));
    // Waits for the stop signal because each case ends with it; the Escape case never sends
    // RecordingSuccessfully.
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return stopped.count() == 1; }));
    EXPECT_FALSE(field->IsRecording());
    EXPECT_EQ(nullptr, QWidget::keyboardGrabber());
    EXPECT_EQ(Keys(GetParam().expected), field->GetHotkey());
    EXPECT_EQ(Keys(GetParam().expected).toString(QKeySequence::NativeText), field->text());
    ASSERT_EQ(GetParam().changed ? 1 : 0, changed.count());
    if (GetParam().changed) {
        // The signal carries the old combination first and the new one second; the field starts
        // with Ctrl+Alt+2.
        EXPECT_EQ(Keys("Ctrl+Alt+2"), changed[0][0].value<QKeySequence>());
        EXPECT_EQ(Keys(GetParam().expected), changed[0][1].value<QKeySequence>());
    }
    EXPECT_EQ(GetParam().flagged, Shown(InvalidHotkeyLabel()));
    EXPECT_EQ(Keys("Ctrl+Alt+2"), hotkeys->GetStartStopKeySequence()) << "nothing registered before OK";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SettingsDialog, SettingsHotkeyRecordTest, ::testing::Values(
    RecordCase{"CtrlShiftLetter", "Ctrl+Shift+K", "Ctrl+Shift+K", true, false},
    // The digit as on the key, never the symbol Shift gives it ("Ctrl+Shift+%").
    RecordCase{"CtrlShiftDigit", "Ctrl+Shift+5", "Ctrl+Shift+5", true, false},
    RecordCase{"AltFunctionKey", "Alt+F5", "Alt+F5", true, false},
    RecordCase{"MetaDigit", "Meta+7", "Meta+7", true, false},
    RecordCase{"LetterAloneIsKeptButFlagged", "K", "K", true, true},
    RecordCase{"SpaceAloneIsKeptButFlagged", "Space", "Space", true, true},
    RecordCase{"EscapeEndsUnchanged", "Escape", "Ctrl+Alt+2", false, false}),
    [](::testing::TestParamInfo<RecordCase> const& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(SettingsDialogKeysTest, EachPressReportsTheCombinationSoFar)
{
    Tolbek::Gui::HotkeyRecordButton* field = PauseResumeField();
    QSignalSpy progress(field, &Tolbek::Gui::HotkeyRecordButton::RecordingHotkeyChanged);
    ASSERT_TRUE(StartRecording(field));

    // Pressed without a release, so Ctrl is still down when Shift and 9 follow and the reports
    // build up.
    input.KeyDown(XK_Control_L);
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return progress.count() == 1; }));
    EXPECT_EQ(QKeySequence(Qt::CTRL), progress[0][0].value<QKeySequence>());
    EXPECT_FALSE(Shown(InvalidHotkeyLabel()));
    input.KeyDown(XK_Shift_L);
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return progress.count() == 2; }));
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::SHIFT), progress[1][0].value<QKeySequence>());
    EXPECT_TRUE(field->IsRecording()) << "modifiers alone do not end the recording";
    input.KeyDown(XK_9);
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return !field->IsRecording(); }));
    // Keys still held on the server would act as modifiers in the tests that follow.
    input.KeyUp(XK_9);
    input.KeyUp(XK_Shift_L);
    input.KeyUp(XK_Control_L);
    input.Sync();
    // Three presses give three reports; the releases add none.
    ASSERT_EQ(3, progress.count());
    // Shift with a digit: the digit's own key, not the symbol the layout gives it.
    QKeySequence const recorded = field->GetHotkey();
    EXPECT_EQ(recorded, progress[2][0].value<QKeySequence>());
    EXPECT_EQ(Keys("Ctrl+Shift+9"), recorded);
    EXPECT_TRUE(SettingsDialog::IsValidHotkey(recorded)) << recorded.toString().toStdString();
    // The mask drops the key code and keeps the modifier bits, so an extra one, such as the keypad
    // bit, would fail here.
    EXPECT_EQ(int(Qt::CTRL | Qt::SHIFT), recorded[0] & int(Qt::KeyboardModifierMask));
}

TEST_F(SettingsDialogKeysTest, LetterAloneShowsTheLabelWhilePressed)
{
    Tolbek::Gui::HotkeyRecordButton* field = StartStopField();
    QSignalSpy progress(field, &Tolbek::Gui::HotkeyRecordButton::RecordingHotkeyChanged);
    bool labelWhilePressed = false;
    // Samples the label at the moment of the report. Qt runs slots in connection order, so any
    // slot the dialog connected while being built has already run.
    QObject::connect(field, &Tolbek::Gui::HotkeyRecordButton::RecordingHotkeyChanged, field,
                     [&] { labelWhilePressed = Shown(InvalidHotkeyLabel()); });
    ASSERT_TRUE(StartRecording(field));
    input.PressKey(XK_q);
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return !field->IsRecording(); }));
    EXPECT_TRUE(labelWhilePressed);
    EXPECT_TRUE(Shown(InvalidHotkeyLabel()));

    // OK refuses with the label's text and registers nothing.
    presenter.AnswerAlertWith(QMessageBox::Ok);
    ClickOn(Find<QPushButton>("okPushButton"));
    // A real click arrives later through the event loop, so the alert is waited for, not checked
    // at once.
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return !presenter.alerts.empty(); }));
    EXPECT_EQ(InvalidHotkeyLabel()->text(), presenter.alerts[0].text);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Keys("Ctrl+Alt+2"), hotkeys->GetStartStopKeySequence());
}

TEST_F(SettingsDialogKeysTest, ClickElsewhereOrOnTheFieldAgainEndsUnchanged)
{
    Tolbek::Gui::HotkeyRecordButton* field = StartStopField();
    QSignalSpy stopped(field, &Tolbek::Gui::HotkeyRecordButton::RecordingStoped);
    QSignalSpy changed(field, &Tolbek::Gui::HotkeyRecordButton::RecordingSuccessfully);

    ASSERT_TRUE(StartRecording(field));
    ClickOn(PauseResumeField());  // the other field takes the focus (and starts its own recording)
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return stopped.count() == 1; }));
    EXPECT_FALSE(field->IsRecording());
    // One click has two effects: it ends the first recording and begins one in the other field.
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return PauseResumeField()->IsRecording(); }));
    // Ends the second field's recording too, so that it gives up the keyboard before the first
    // field is used again.
    input.PressKey(XK_Escape);
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return !PauseResumeField()->IsRecording(); }));

    ASSERT_TRUE(StartRecording(field));
    ClickOn(field);
    // The spy keeps counting from the first half, so the second ending brings it to 2.
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return stopped.count() == 2; }));
    EXPECT_FALSE(field->IsRecording());
    // Neither way of ending may report a new combination.
    EXPECT_EQ(0, changed.count());
    EXPECT_EQ(Keys("Ctrl+Alt+2"), field->GetHotkey());
    EXPECT_EQ(Keys("Ctrl+Alt+1"), PauseResumeField()->GetHotkey());
}

TEST_F(SettingsDialogKeysTest, RecordingKeepsKeysFromTheDialog)
{
    // Escape would close the dialog and Return would press OK; while a field records they are its own.
    Tolbek::Gui::HotkeyRecordButton* field = PauseResumeField();
    ASSERT_TRUE(StartRecording(field));
    input.KeyCombo("Ctrl+Return");
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return !field->IsRecording(); }));
    EXPECT_EQ(Keys("Ctrl+Return"), field->GetHotkey());
    ASSERT_TRUE(StartRecording(field));
    input.PressKey(XK_Escape);
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return !field->IsRecording(); }));
    // A dialog that stays open gives no event to wait for, so the input is synchronised before
    // looking.
    input.Sync();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(presenter.alerts.empty());
}

// The dialog opens over the window it was asked from, wherever that window is.
class SettingsDialogPlacementTest : public SettingsDialogFixture
{
public:
    static void SetUpTestSuite() { StartApplication(GuiTestEnvironment::X11); }
    void SetUp() override
    {
        VISTREL_REQUIRE_DISPLAY();
        SettingsDialogFixture::SetUp();
    }
};

TEST_F(SettingsDialogPlacementTest, OpensCentredOnTheWindowItWasAskedFrom)
{
    struct Case
    {
        char const* name;
        QRect window;
        QPoint centre;  // where the dialog's centre belongs
    };
    // Taken before the first show, because the expected centres near the screen's edges depend on
    // it.
    QSize const size = dialog->size();
    // The centre is the window's corner plus half its size: 700 + 460/2 = 930 and 500 + 140/2 =
    // 570. The edge rows assume a 1920x1080 screen. In the corner row the opener's centre is
    // (1750, 1030), but a 450x338 dialog would stick out there, so its centre is held at (1695,
    // 911).
    std::vector<Case> const table = {
        {"in the middle", QRect(700, 500, 460, 140), QPoint(930, 570)},
        {"left, high up", QRect(100, 150, 460, 140), QPoint(330, 220)},
        // Near the screen's corner the dialog stays on the screen, as close as it can.
        {"bottom right corner", QRect(1600, 1000, 300, 60), QPoint(1920 - size.width() / 2, 1080 - size.height() / 2)},
        {"at the bottom", QRect(800, 1000, 300, 60), QPoint(950, 1080 - size.height() / 2)},
    };
    for (Case const& row : table) {
        SCOPED_TRACE(row.name);
        QMainWindow opener;
        opener.setGeometry(row.window);
        opener.show();
        ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&opener));
        // Nothing here hands the opener to the dialog, so it has to be the active window when the
        // dialog shows.
        opener.activateWindow();
        ASSERT_TRUE(GuiTestEnvironment::WaitForActive(&opener));
        Show();
        ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(dialog.get()));
        GuiTestEnvironment::SyncX();
        QPoint const centre = dialog->geometry().center();
        // QRect::center() rounds down: a width of 450 from 0 gives 224, not 225. One pixel on each
        // axis makes the allowed distance of 2.
        EXPECT_LE((centre - row.centre).manhattanLength(), 2)
            << centre.x() << "," << centre.y() << " for " << row.centre.x() << "," << row.centre.y();
        // Hidden again so that the next row is a new show, which places the dialog afresh.
        dialog->hide();
    }
}

// The answer stands for a relabelled button: Ok is "Continue" and Cancel is "Change Shortcuts".
struct SystemCollisionCase
{
    char const* name;
    QMessageBox::StandardButton answer;
    bool applied;
};

class SettingsSystemCollisionTest : public SettingsDialogKeysTest, public ::testing::WithParamInterface<SystemCollisionCase>
{
};

TEST_P(SettingsSystemCollisionTest, KeyHeldByAnotherClientIsMarkedAndOkAsks)
{
    // Has to be held before the recording and until OK has been handled; it is released when the
    // test returns.
    ForeignGrab grab(XK_8, ForeignGrab::CONTROL | ForeignGrab::ALT);
    ASSERT_TRUE(grab.IsOpen());
    general->calls.clear();
    Tolbek::Gui::HotkeyRecordButton* field = StartStopField();
    ASSERT_TRUE(StartRecording(field));
    ASSERT_TRUE(input.KeyCombo("Ctrl+Alt+8"));
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return !field->IsRecording(); }));
    ASSERT_EQ(Keys("Ctrl+Alt+8"), field->GetHotkey());
    EXPECT_EQ("SystemCollision", field->property("SubStyle").toString());
    EXPECT_EQ("The key combination you have entered is already used as a system shortcut. Please choose a "
              "different combination.",
              field->toolTip());
    // The mark belongs to the field with the refused key; the other one keeps none.
    EXPECT_EQ("", PauseResumeField()->property("SubStyle").toString());

    // Queued before the click, because the dialog asks while it handles OK.
    presenter.AnswerAlertWith(GetParam().answer);
    ClickOn(Find<QPushButton>("okPushButton"));
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return !presenter.alerts.empty(); }));
    RecordingPresenter::Alert const& alert = presenter.alerts[0];
    EXPECT_TRUE(alert.text.startsWith("You have set a custom keyboard shortcut that is already registered as a "
                                      "system shortcut"));
    EXPECT_EQ(QStringList({"Continue", "Change Shortcuts"}), alert.buttons);
    EXPECT_EQ(dialog.get(), alert.parent);
    if (GetParam().applied) {
        // The dialog closes only after the answer, so the new key is read once it is gone.
        EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return !dialog->isVisible(); }));
        EXPECT_EQ(Keys("Ctrl+Alt+8"), hotkeys->GetStartStopKeySequence());
        EXPECT_EQ("Ctrl+Alt+8", general->hotkeyStartStop);
    } else {
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(general->calls.empty());
        EXPECT_EQ(Keys("Ctrl+Alt+2"), hotkeys->GetStartStopKeySequence());
    }
}

INSTANTIATE_TEST_SUITE_P(
    SettingsDialog, SettingsSystemCollisionTest,
    ::testing::Values(SystemCollisionCase{"Continue", QMessageBox::Ok, true},
                      SystemCollisionCase{"ChangeShortcuts", QMessageBox::Cancel, false}),
    [](::testing::TestParamInfo<SystemCollisionCase> const& info) { return std::string(info.param.name); });

}  // namespace
