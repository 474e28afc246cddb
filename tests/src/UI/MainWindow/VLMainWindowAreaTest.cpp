// The main window's capture area on the test X server: the preset rows, the size fields, the saved
// area, the provider trees, and the full-screen selection with its cancel.

#include <QDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>

#include "MainWindowFixture.h"
#include "UI/SelectAreaWidget/modifyareawindow.h"
#include "UI/SelectAreaWidget/selectareawindow.h"
#include "XTestInput.h"
#include "host/x11/Windows.h"

#include <functional>

using namespace Tolbek::Vistrel;
using namespace Tolbek::Vistrel::Testing;

namespace {

// Runs the main window against fake settings and checks that each way of choosing a capture area
// ends in the same rectangle everywhere: the stored screen provider, the saved keys, the size
// fields and the frame. The first fixture calls the window directly, while the selection fixture
// shows it and sends real mouse and key input through the X server. An area has to be saved before
// Create, which reads it as the start state. The expected numbers assume one 1920x1080 screen at
// 0, 0. Input arrives asynchronously, so those tests wait for a visible effect before they
// compare.
int const VALUE = Qt::UserRole + 1;
// The model roles under which a preset row carries its rectangle (VALUE) and its screen type
// (KIND). They have to equal the roles the window fills the rows with.
int const KIND = Qt::UserRole + 2;

class VLMainWindowArea : public MainWindowTest
{
protected:
    // Asks the window for its current choice, which is not the type in the provider: that one
    // stays custom even for a preset row. The width and height the call also returns are not used.
    int ScreenType() const
    {
        int type = -1, width = 0, height = 0;
        window->GetScreenTypeIdAndWindowSize(type, width, height);
        return type;
    }
    // The names are matched as strings at run time, so the spelling of the height field has to
    // stay as the form has it.
    QSize SpinBoxes() const
    {
        return QSize(Child<QSpinBox>("widthSpinBox")->value(), Child<QSpinBox>("heigthSpinBox")->value());
    }
    // A key that was never written reads as -99 and so shows up in the rectangle.
    QRect SavedArea() const
    {
        return QRect(Saved("user_x_id"), Saved("user_y_id"), Saved("user_width_id"), Saved("user_height_id"));
    }
    // The first top-level window of the type, or null when there is none. The list has no promised
    // order, so a test should keep a single window of a type alive.
    template <class T>
    static T* Find()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (T* found = qobject_cast<T*>(widget))
                return found;
        }
        return nullptr;
    }
    // The stored screen provider: its type, its screen type and its two areas.
    void ExpectProvider(QRect const& area, char const* what)
    {
        Tolbek::Core::Property const provider = Provider(SCREEN);
        // Ends only this helper when it fails; the test that called it goes on.
        ASSERT_GT(provider.Count(), 0u) << what;
        EXPECT_EQ(provider["device_type"].GetInt64(), SCREEN) << what;
        // Custom whichever row was chosen, be it a display, a standard or a wide size.
        EXPECT_EQ(provider["screen_type"].GetInt64(), SCREEN_TYPE_CUSTOM) << what;
        EXPECT_EQ(Area(provider), area) << what;
        EXPECT_EQ(Area(provider, true), area) << what;  // one screen at 0, 0: the same in both
    }
};

TEST_F(VLMainWindowArea, PresetRowsListDisplaysThenStandardThenWideSizes)
{
    Create();
    QStandardItemModel* model = qobject_cast<QStandardItemModel*>(Presets()->model());
    // Three headings, one display, four sizes and two separators.
    ASSERT_EQ(model->rowCount(), 10);
    struct Row
    {
        int row;
        char const* text;  // null: the display's own title
        bool enabled;
        QRect area;        // null: no data
        int kind;
    };
    // Each size is centred on the screen: for 640x480, x is (1920 - 640) / 2 = 640 and y is (1080
    // - 480) / 2 = 300. The separators, rows 2 and 6, are checked after the loop.
    Row const table[] = {
        {0, "Fullscreen", false, QRect(), -1},
        {1, nullptr, true, QRect(0, 0, 1920, 1080), SCREEN_TYPE_FULLSCREEN},
        {3, "Standard", false, QRect(), -1},
        {4, "640x480", true, QRect(640, 300, 640, 480), SCREEN_TYPE_STANDARD},
        {5, "800x600", true, QRect(560, 240, 800, 600), SCREEN_TYPE_STANDARD},
        {7, "Widescreen", false, QRect(), -1},
        {8, "1280x720", true, QRect(320, 180, 1280, 720), SCREEN_TYPE_WIDE},
        {9, "1920x1080", true, QRect(0, 0, 1920, 1080), SCREEN_TYPE_WIDE},
    };
    for (Row const& row : table) {
        QStandardItem* item = model->item(row.row);
        // The one check on the display row's text, whose title depends on the machine.
        EXPECT_EQ(item->text().isEmpty(), false) << row.row;
        if (row.text) {
            EXPECT_EQ(item->text().toStdString(), row.text) << row.row;
        }
        EXPECT_EQ(item->isEnabled(), row.enabled) << row.row;
        // A row without data gives an invalid value, which converts to the empty rectangle used in
        // the table.
        EXPECT_EQ(item->data(VALUE).toRect(), row.area) << row.row;
        // Validity is asked first, because missing data would convert to 0 and could pass for a
        // real type.
        EXPECT_EQ(item->data(KIND).isValid() ? item->data(KIND).toInt() : -1, row.kind) << row.row;
    }
    // This role and text are what a combo box recognises its separators by.
    for (int separator : {2, 6})
        EXPECT_EQ(model->item(separator)->data(Qt::AccessibleDescriptionRole).toString(), "separator");
}

TEST_F(VLMainWindowArea, TheSavedAreaComesBackAtTheNextStart)
{
    struct Case
    {
        char const* name;
        QRect saved;      // the four keys as stored
        int row;          // the selected preset row, -1 for none
        QRect area;       // the area and provider after the start
    };
    // A position of -1, -1 stands for an area never placed. The limits are tested from both sides:
    // a side of 15 is kept and 14 is not, a width of 1920 is kept, and a height of 1081 is one
    // more than the screen has. A rejected area falls back to the centred 640x480, which is row 4.
    Case const table[] = {
        {"nothing saved: 640x480 centred", QRect(-1, -1, 640, 480), 4, QRect(640, 300, 640, 480)},
        {"a size row at its own place", QRect(100, 50, 1280, 720), 8, QRect(100, 50, 1280, 720)},
        {"a custom area", QRect(300, 200, 500, 400), -1, QRect(300, 200, 500, 400)},
        {"a side of 15 is usable", QRect(10, 10, 15, 300), -1, QRect(10, 10, 15, 300)},
        {"a side below 15 reads as never saved", QRect(10, 10, 14, 300), 4, QRect(640, 300, 640, 480)},
        {"an area off every screen reads as never saved", QRect(5000, 4000, 300, 300), 4, QRect(640, 300, 640, 480)},
        {"a size never placed goes to the top left", QRect(-1, -1, 500, 400), -1, QRect(0, 0, 500, 400)},
        {"the screens' full width is usable", QRect(0, 0, 1920, 900), -1, QRect(0, 0, 1920, 900)},
        {"a width above the screens reads as never saved", QRect(10, 10, 100000, 480), 4, QRect(640, 300, 640, 480)},
        {"a height above the screens reads as never saved", QRect(-1, -1, 640, 1081), 4, QRect(640, 300, 640, 480)},
    };
    for (Case const& row : table) {
        // A new provider for each case, so that a tree stored by the case before cannot satisfy
        // the check.
        settingsProvider.reset(new FakeCaptureSourceSettingsProvider());
        SaveArea(row.saved.x(), row.saved.y(), row.saved.width(), row.saved.height());
        Create();
        EXPECT_EQ(Presets()->currentIndex(), row.row) << row.name;
        ExpectProvider(row.area, row.name);
        // The start writes the corrected area back, so the keys no longer hold the rejected
        // values.
        EXPECT_EQ(SavedArea(), row.area) << row.name;
        EXPECT_EQ(Find<ModifyAreaWindow>()->SelectedArea(), row.area) << row.name;
        // Leaves out the case with a side of 15, where the fields are not held to the area's size.
        if (row.area.width() >= 16) {
            EXPECT_EQ(SpinBoxes(), row.area.size()) << row.name;
        }
        EXPECT_EQ(ScreenType(), row.row < 0 ? SCREEN_TYPE_CUSTOM : Presets()->itemData(row.row, KIND).toInt());
        // Destroyed before the next case saves its area, so that Find cannot come upon the old
        // frame.
        window.reset();
    }
}

TEST_F(VLMainWindowArea, ChoosingARowKeepsTheCentreOfTheArea)
{
    SaveArea(-1, -1, 640, 480);
    Create();
    // Setting the index only moves the selection. A combo box emits activated for a user's choice
    // alone, so the test emits it itself.
    Presets()->setCurrentIndex(8);
    emit Presets()->activated(8);  // 1280x720 around the centre of 640x480 at (640, 300)
    // The centre of the old area is (960, 540); half of 1280x720 taken off it gives (320, 180).
    ExpectProvider(QRect(320, 180, 1280, 720), "wide row");
    EXPECT_EQ(SpinBoxes(), QSize(1280, 720));
    EXPECT_EQ(ScreenType(), SCREEN_TYPE_WIDE);

    // Overwrites the saved keys, so that the check on them below passes only if choosing the
    // display row writes them again.
    SaveArea(0, 0, 0, 0);
    Presets()->setCurrentIndex(1);
    emit Presets()->activated(1);  // the display
    ExpectProvider(QRect(0, 0, 1920, 1080), "display row");
    EXPECT_EQ(ScreenType(), SCREEN_TYPE_FULLSCREEN);
    EXPECT_EQ(SavedArea(), QRect(0, 0, 1920, 1080));

    // Near the top-left corner a larger size is pushed to 0, 0.
    Find<ModifyAreaWindow>()->SetSelectedArea(QRect(0, 0, 100, 100), QString());
    // Reports the frame's new area to the window, as at the end of a drag; the next row is centred
    // on it.
    window->OnStopSelectedAreaChange(QRect(0, 0, 100, 100));
    Presets()->setCurrentIndex(5);
    emit Presets()->activated(5);
    // The centre is (50, 50), so 800x600 around it would begin at (-350, -250); both coordinates
    // are raised to 0.
    ExpectProvider(QRect(0, 0, 800, 600), "pushed to the corner");
}

TEST_F(VLMainWindowArea, ATypedSizeIsACustomAreaAndStaysOnTheScreens)
{
    SaveArea(1400, 100, 300, 200);
    Create();
    // A value set from code is applied at once, without a finished edit. The area ends at 1400 +
    // 400 = 1800, still on the screen, so it keeps its place.
    Child<QSpinBox>("widthSpinBox")->setValue(400);
    ExpectProvider(QRect(1400, 100, 400, 200), "typed width");
    EXPECT_EQ(Presets()->currentIndex(), -1);
    EXPECT_EQ(ScreenType(), SCREEN_TYPE_CUSTOM);

    // Past the right edge the frame keeps the area on the screen: what is saved and recorded is
    // what it shows.
    Child<QSpinBox>("widthSpinBox")->setValue(700);
    QRect const shown = Find<ModifyAreaWindow>()->SelectedArea();
    // 1400 + 700 would end at 2100, so the area moves left to 1920 - 700 = 1220 and keeps its full
    // width.
    EXPECT_EQ(shown, QRect(1220, 100, 700, 200));
    ExpectProvider(shown, "past the edge");
    EXPECT_EQ(SavedArea(), shown);
}

class VLMainWindowSelection : public VLMainWindowArea
{
protected:
    // The order matters: the area is saved before the window reads it, and input is created only
    // once the window is on the screen to receive it.
    void SetUp() override
    {
        VISTREL_REQUIRE_DISPLAY();
        SaveArea(300, 200, 500, 400);
        Create().show();
        ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(window.get()));
        input.reset(new XTestInput());
    }
    SelectAreaWindow* Selection() const { return Find<SelectAreaWindow>(); }
    // Opens the selection as the button does and returns once it is on the screen. By then the
    // main window and the frame are hidden, so the pointer meets neither of them.
    void StartSelection()
    {
        window->OnSelectAreaPushButtonClicked();
        ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(Selection()));
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(Find<ModifyAreaWindow>()->isVisible());
    }

    std::unique_ptr<XTestInput> input;
};

// A size typed into a field as a user types it: nothing changes while the digits come, the size is
// taken once the edit is finished, and a number past the range ends at the range's end.
struct TypedSizeCase
{
    char const* name;
    char const* field;   // the field typed into
    char const* digits;
    char const* finish;  // "Return", or "click" on the other field
    QSize area;          // -1: the field's maximum, -2: its minimum
};

// Takes the parameter through the interface class, because the fixture already has its test base
// through VLMainWindowSelection.
class TypedSizeTest : public VLMainWindowSelection, public ::testing::WithParamInterface<TypedSizeCase>
{
};

TEST_P(TypedSizeTest, IsAppliedOnceTheEditIsFinished)
{
    TypedSizeCase const& typed = GetParam();
    QSpinBox* field = Child<QSpinBox>(typed.field);
    // The field that is clicked to leave the edited one.
    QSpinBox* other = Child<QSpinBox>(std::string(typed.field) == "widthSpinBox" ? "heigthSpinBox" : "widthSpinBox");
    window->activateWindow();
    // Keys sent through the X server go to the active window, so typing has to wait for this.
    ASSERT_TRUE(GuiTestEnvironment::WaitForActive(window.get()));
    // The text part of the field, away from its arrows.
    auto textOf = [](QSpinBox* box) { return box->mapToGlobal(QPoint(12, box->height() / 2)); };
    input->Click(textOf(field));
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return field->hasFocus(); }));
    // Selects the old number, so that the first digit replaces it and the others follow.
    ASSERT_TRUE(input->KeyCombo("Ctrl+A"));
    ASSERT_TRUE(input->Sync());

    QPoint const placed = window->pos();
    // Forgets the calls made during start-up; from here an entry means that a size was applied.
    settingsProvider->calls.clear();
    for (char const* digit = typed.digits; *digit; ++digit) {
        ASSERT_TRUE(input->KeyCombo(QString(QChar(*digit))));
        ASSERT_TRUE(input->Sync());
        // Lets the window handle the digit first; without this the empty list below would prove
        // nothing.
        GuiTestEnvironment::ProcessEvents();
        // The digits typed up to and including this one, for the message.
        std::string const sofar(typed.digits, digit + 1);
        EXPECT_TRUE(settingsProvider->calls.empty()) << "applied at \"" << sofar << "\"";
        EXPECT_EQ(window->pos(), placed) << "moved at \"" << sofar << "\"";
        EXPECT_EQ(Area(Provider(SCREEN)), QRect(300, 200, 500, 400));
    }
    // Holds for 5000 and 99999 as well: a number past the range is not cut while it is being
    // typed.
    EXPECT_TRUE(field->text().endsWith(QString::fromLatin1(typed.digits))) << "every digit is taken";

    if (std::string(typed.finish) == "Return")
        ASSERT_TRUE(input->KeyCombo("Return"));
    else
        input->Click(textOf(other));
    // The key or click comes back through the X server, so the first recorded call is the sign
    // that the size was applied.
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return !settingsProvider->calls.empty(); }));
    GuiTestEnvironment::ProcessEvents();
    // Turns -1 and -2 into the limits of the given field, so the table does not have to know the
    // range. Other numbers stand for themselves.
    auto side = [&](int wanted, QSpinBox* box) {
        return wanted == -1 ? box->maximum() : wanted == -2 ? box->minimum() : wanted;
    };
    bool const width = std::string(typed.field) == "widthSpinBox";
    // Each side is resolved against its own box: when the height is typed, the width belongs to
    // the other field.
    QSize const expected(side(typed.area.width(), width ? field : other), side(typed.area.height(), width ? other : field));
    EXPECT_EQ(SpinBoxes(), expected);
    EXPECT_EQ(Area(Provider(SCREEN)).size(), expected);
    EXPECT_EQ(SavedArea().size(), expected);

    // Finishing again without a change applies nothing more; an arrow applies at once.
    settingsProvider->calls.clear();
    // The case that ends with a click has left the focus in the other field.
    field->setFocus();
    ASSERT_TRUE(input->KeyCombo("Return"));
    ASSERT_TRUE(input->Sync());
    GuiTestEnvironment::ProcessEvents();
    EXPECT_TRUE(settingsProvider->calls.empty());
    int const before = field->value();
    // At the maximum, as after 5000, Up would change nothing, so the arrow goes down there.
    ASSERT_TRUE(input->KeyCombo(field->value() < field->maximum() ? "Up" : "Down"));
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return field->value() != before; }));
    // No Return came after the arrow, so this call was made by the step itself.
    EXPECT_FALSE(settingsProvider->calls.empty());
    EXPECT_EQ(width ? Area(Provider(SCREEN)).width() : Area(Provider(SCREEN)).height(), field->value());
}

// Each case starts from 500x400 and changes one side, so the other side has to come through
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Typed, TypedSizeTest,
    ::testing::Values(TypedSizeCase{"WidthByReturn", "widthSpinBox", "600", "Return", QSize(600, 400)},
                      TypedSizeCase{"HeightByLeavingTheField", "heigthSpinBox", "300", "click", QSize(500, 300)},
                      TypedSizeCase{"PastTheEndIsTheEnd", "widthSpinBox", "5000", "Return", QSize(-1, 400)},
                      TypedSizeCase{"PastTheEndOfTheHeight", "heigthSpinBox", "99999", "click", QSize(500, -1)},
                      TypedSizeCase{"BelowTheStartIsTheStart", "widthSpinBox", "8", "Return", QSize(-2, 400)}),
    [](::testing::TestParamInfo<TypedSizeCase> const& info) { return std::string(info.param.name); });

TEST_F(VLMainWindowSelection, ADrawnAreaIsSavedAndRecorded)
{
    StartSelection();
    // The area runs from the press to the release: 600 - 200 = 400 wide and 450 - 150 = 300 high.
    input->Drag(QPoint(200, 150), QPoint(600, 450), 12);
    // The main window coming back marks the end of the selection; the provider is read only after
    // that.
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return window->isVisible(); }));
    EXPECT_FALSE(Selection()->isVisible());
    EXPECT_TRUE(Find<ModifyAreaWindow>()->isVisible());
    ExpectProvider(QRect(200, 150, 400, 300), "drawn");
    EXPECT_EQ(SavedArea(), QRect(200, 150, 400, 300));
    EXPECT_EQ(SpinBoxes(), QSize(400, 300));
    EXPECT_EQ(ScreenType(), SCREEN_TYPE_CUSTOM);
}

TEST_F(VLMainWindowSelection, EscapeBringsBackTheAreaFromBefore)
{
    StartSelection();
    // Hovering and drawing publish area changes all the way; none of them may stick.
    input->MoveTo(QPoint(900, 700));
    input->MoveTo(QPoint(1200, 100));
    // The button stays down through the moves, so Escape arrives in the middle of a drawing.
    input->Press();
    input->MoveTo(QPoint(1350, 250));
    input->MoveTo(QPoint(1500, 400));
    ASSERT_TRUE(input->KeyPress(Qt::Key_Escape));
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return window->isVisible(); }));
    // Lets go of the button, which the X server would otherwise keep pressed for the tests that
    // follow.
    input->Release();
    ExpectProvider(QRect(300, 200, 500, 400), "cancelled");
    EXPECT_EQ(SavedArea(), QRect(300, 200, 500, 400));
    // The frame is compared too, since it has to return to the old area along with the stored
    // values.
    EXPECT_EQ(Find<ModifyAreaWindow>()->SelectedArea(), QRect(300, 200, 500, 400));
    EXPECT_EQ(SpinBoxes(), QSize(500, 400));
}

TEST_F(VLMainWindowSelection, AWindowPointedAtIsRecordedAsItsRectangle)
{
    QProcess other;
    // Covers x from 700 to 1020 and y from 300 to 540, so the click at (800, 400) lands inside it.
    other.start("xev", {"-geometry", "320x240+700+300", "-name", "vistrel-test-target"});
    if (!other.waitForStarted(3000))
        GTEST_SKIP() << "no xev to show a window of another program";
    // A started process does not have its window on the screen yet, so the wait looks for the
    // title in the window list.
    GuiTestEnvironment::WaitFor([] {
        for (host::x11::WindowInfo const& shown : host::x11::ListWindows())
            if (shown.title == "vistrel-test-target")
                return true;
        return false;
    });   // mapped by then
    StartSelection();
    input->Click(QPoint(800, 400));
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return window->isVisible(); }));
    Tolbek::Core::Property const provider = Provider(SCREEN);
    EXPECT_EQ(provider["device_type"].GetInt64(), SCREEN);
    QRect const area = Area(provider);
    // The position is checked only by the clicked point, because a window manager may place the
    // window elsewhere. The size has to match exactly.
    EXPECT_TRUE(area.contains(QPoint(800, 400))) << area.x() << "," << area.y() << " " << area.width();
    EXPECT_EQ(area.size(), QSize(320, 240));
    other.kill();
    other.waitForFinished(3000);
}

TEST_F(VLMainWindowSelection, ACountdownEndsASelectionAndAFrameDrag)
{
    StartSelection();
    input->MoveTo(QPoint(1000, 500));
    // The checks follow without a wait, so the mode change has to end the selection before it
    // returns.
    window->SetMainWindowMode(MAIN_WINDOW_MODE_COUNTDOWN);
    EXPECT_FALSE(Selection()->isVisible());
    EXPECT_TRUE(window->isVisible());
    // The main window is visible during the countdown, but the frame is not.
    EXPECT_FALSE(Find<ModifyAreaWindow>()->isVisible());
    ExpectProvider(QRect(300, 200, 500, 400), "ended as by Escape");

    // Back to idle, the window shows the frame again when it shows.
    window->SetMainWindowMode(MAIN_WINDOW_MODE_IDLE);
    // The frame returns with the window's next show, so the window is hidden and shown again.
    window->hide();
    window->show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(Find<ModifyAreaWindow>()));
    // A drag of the frame dims the window; the countdown ends the drag and undims it.
    window->OnStartSelectedAreaChange(QPoint(310, 210));
    // Makes sure the drag really dimmed the window; otherwise the check for full opacity below
    // would pass without testing anything.
    EXPECT_LT(window->windowOpacity(), 0.5);
    window->SetMainWindowMode(MAIN_WINDOW_MODE_COUNTDOWN);
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
    EXPECT_FALSE(Find<ModifyAreaWindow>()->isVisible());
    window->SetMainWindowMode(MAIN_WINDOW_MODE_IDLE);
    window->hide();
    window->show();
    EXPECT_TRUE(Find<ModifyAreaWindow>()->isVisible());
}

}  // namespace

namespace {

TEST_F(VLMainWindowArea, ALanguageChangeKeepsTheRowAndTheResumeText)
{
    SaveArea(-1, -1, 640, 480);
    Create();
    Presets()->setCurrentIndex(8);
    emit Presets()->activated(8);
    // The controller's state is set before the window is told, so both agree that a recording is
    // paused.
    controller.capturing = true;
    controller.paused = true;
    window->SetMainWindowMode(MAIN_WINDOW_MODE_COUNTDOWN);
    window->OnPause();
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(window.get(), &change);
    // The language change sets the button texts again and has to choose Resume over the normal
    // text while paused.
    EXPECT_EQ(Child<QPushButton>("pauseCapturingPushButton")->text(), "Resume");
    EXPECT_EQ(Presets()->currentIndex(), 8);
    // The presets are filled again as well, and that must not move or replace the recorded area.
    ExpectProvider(QRect(320, 180, 1280, 720), "after the refill");
    EXPECT_EQ(Child<QPushButton>("startRecordingPushButton")->toolTip(), "Start Recording");

    // A row without an area (a separator) is not kept over a refill: the saved custom area stays.
    window->SetMainWindowMode(MAIN_WINDOW_MODE_IDLE);
    Child<QSpinBox>("widthSpinBox")->setValue(500);
    ExpectProvider(QRect(320, 180, 500, 720), "typed");
    // Only the index moves to the separator; activated is not emitted, so the typed area is still
    // in force when the refill comes.
    Presets()->setCurrentIndex(6);
    QCoreApplication::sendEvent(window.get(), &change);
    // The custom area matches no row, so none is selected after the refill.
    EXPECT_EQ(Presets()->currentIndex(), -1);
    ExpectProvider(QRect(320, 180, 500, 720), "after a refill from a separator");
}

// The frame stands above ordinary windows: it makes way while a dialog of the program is open.
TEST_F(VLMainWindowArea, TheFrameHidesWhileADialogIsOpenAndComesBackAfter)
{
    SaveArea(300, 200, 500, 400);
    Create().show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(window.get()));
    ModifyAreaWindow* frame = Find<ModifyAreaWindow>();
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return frame->isVisible(); }));

    struct Case
    {
        char const* name;
        // Makes and shows the dialog and hands it to the caller, who owns it.
        std::function<QDialog*()> open;
    };
    std::vector<Case> const table = {
        {"a dialog over the area",
         [] {
             QDialog* dialog = new QDialog;
             dialog->setGeometry(400, 300, 300, 200);
             dialog->show();
             return dialog;
         }},
        {"an alert, window-modal",
         [&] {
             QMessageBox* box = new QMessageBox(QMessageBox::Warning, "Alert", "Over the area", QMessageBox::Ok,
                                                window.get());
             // Opens the box modal to its parent window and returns at once, so the test can go on
             // while it is open.
             box->open();
             return box;
         }},
    };
    for (Case const& row : table) {
        SCOPED_TRACE(row.name);
        // Deleted at the end of each turn, while the main window still lives; the alert, a child
        // of that window, is therefore not deleted twice.
        std::unique_ptr<QDialog> dialog(row.open());
        EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return !frame->isVisible(); })) << "the frame makes way";
        // A second dialog closing first still leaves one open.
        std::unique_ptr<QDialog> second(new QDialog);
        second->show();
        ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(second.get()));
        second.reset();
        // The condition is never true, so this lets the whole time pass with events running, and a
        // frame that wrongly came back would be seen.
        GuiTestEnvironment::WaitFor([] { return false; }, 200);
        EXPECT_FALSE(frame->isVisible());
        // Hiding is enough to count as closed; the dialog object still exists while the frame
        // returns.
        dialog->hide();
        EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return frame->isVisible(); })) << "and comes back";
    }

    // A dialog that closes while the window is away (the player shows) leaves the frame away too.
    std::unique_ptr<QDialog> dialog(new QDialog);
    dialog->show();
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return !frame->isVisible(); }));
    // The window goes first, so that the dialog closes with no main window on the screen.
    window->hide();
    dialog->hide();
    GuiTestEnvironment::WaitFor([] { return false; }, 200);
    EXPECT_FALSE(frame->isVisible());
    // With no dialog open any more, showing the window is enough to bring the frame back.
    window->show();
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return frame->isVisible(); }));
}

}  // namespace
