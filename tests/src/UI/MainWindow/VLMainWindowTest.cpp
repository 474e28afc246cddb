// The main window on the test X server: its modes, the recording controls and their clock, the stop
// from another thread, closing, and its placement beside the capture area.

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <map>

#include <boost/make_shared.hpp>
#include <QThread>
#include <QX11Info>

#include <atomic>
#include <thread>

#include "MainWindowFixture.h"
#include "XTestInput.h"
#include "sdk/gui/LookAndFeelManager.h"
#include "sdk/gui/Screens.h"

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

using namespace Tolbek::Vistrel;
using namespace Tolbek::Vistrel::Testing;

namespace {

// Fixture for the tests of modes and layouts, with access to menu items by place instead of by
// name.
class VLMainWindowModes : public MainWindowTest
{
protected:
    // Both numbers count from 0 and separators count too: in the first menu they stand at 2 and 4,
    // so MenuItem(0, 5) is the Hide action. Nothing is checked on the way, so both positions must
    // exist.
    QAction* MenuItem(int menu, int position) const
    {
        return window->menuBar()->actions()[menu]->menu()->actions()[position];
    }
};

// One window goes through all rows in order, so each row also tests the change from the mode
// before it. The last row returns to idle after a recording and would catch a control left in the
// state of an earlier mode.
TEST_F(VLMainWindowModes, EachModeShowsItsPanelAndItsControls)
{
    struct Case
    {
        MainWindowMode mode;
        bool setUpPanel;
        // Compared only in rows that show the recording panel; in the two idle rows the value has
        // no effect.
        bool controls;  // pause, stop, cancel, capture volume
        bool start;     // Start Recording
        bool stop;      // Stop Recording
        bool hide;      // Hide (application menu)
        bool showCursor;
    };
    Case const table[] = {
        {MAIN_WINDOW_MODE_IDLE, true, false, true, false, true, true},
        {MAIN_WINDOW_MODE_COUNTDOWN, false, false, false, false, false, false},
        {MAIN_WINDOW_MODE_CAPTURING, false, true, false, true, false, false},
        {MAIN_WINDOW_MODE_IDLE, true, true, true, false, true, true},
    };
    // The window has to be on the screen before the loop, because isVisible is false for every
    // child of a window that is not shown.
    Create().show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(window.get()));
    for (Case const& row : table) {
        window->SetMainWindowMode(row.mode);
        QWidget* shown = Child<QWidget>(row.setUpPanel ? "defaultMainWidget" : "capturingMainWidget");
        QWidget* hidden = Child<QWidget>(row.setUpPanel ? "capturingMainWidget" : "defaultMainWidget");
        EXPECT_TRUE(shown->isVisible()) << row.mode;
        EXPECT_FALSE(hidden->isVisible()) << row.mode;
        // The window takes the shown panel's size (the set-up panel's is fixed), with the bar above it.
        EXPECT_EQ(window->size(), QSize(shown->width(), 133 + window->menuBar()->height())) << row.mode;
        if (row.setUpPanel) {
            EXPECT_GE(window->width(), 597) << "the form's width is the least";
        }
        // Equal limits mean that the user cannot resize the window. They have to move together
        // with each change of mode, or the window could not take the size of the other panel.
        EXPECT_EQ(window->minimumSize(), window->maximumSize()) << row.mode;
        if (!row.setUpPanel) {
            for (char const* name : {"pauseCapturingPushButton", "stopCapturingPushButton", "deleteVideoPushButton",
                                     "capturingVolumeSlider"})
                EXPECT_EQ(Child<QWidget>(name)->isEnabled(), row.controls) << name << " in mode " << row.mode;
        }
        EXPECT_EQ(MenuItem(1, 0)->isEnabled(), row.start) << row.mode;
        EXPECT_EQ(MenuItem(1, 1)->isEnabled(), row.stop) << row.mode;
        // Menu 0 is the application menu, with Hide at 5 behind two separators; menu 2 is Effects,
        // with the cursor item first.
        EXPECT_EQ(MenuItem(0, 5)->isEnabled(), row.hide) << row.mode;
        EXPECT_EQ(MenuItem(2, 0)->isEnabled(), row.showCursor) << row.mode;
        EXPECT_EQ(window->GetMainWindowMode(), row.mode);
    }
}

// The window need not be shown for this, since only texts and a property are read. The comparison
// with tray.texts covers the whole list, so creating the window must send no text and the
// countdown exactly one.
TEST_F(VLMainWindowModes, ACountdownResetsTheDurationAndTheStatusText)
{
    Create();
    window->SetMainWindowMode(MAIN_WINDOW_MODE_COUNTDOWN);
    EXPECT_EQ(Child<QLabel>("durationValue")->text(), "00:00:00");
    EXPECT_EQ(tray.texts, std::vector<std::string>{"00:00:00"});
    EXPECT_EQ(window->GetDurationMilliseconds(), 0);
    QPushButton* pause = Child<QPushButton>("pauseCapturingPushButton");
    EXPECT_EQ(pause->text(), "Pause");
    EXPECT_EQ(pause->property("SubStyle").toString(), "Pause");
}

// Fixture for tests that work the controls and then read what the fake controller recorded in
// controller.calls.
class VLMainWindowControls : public MainWindowTest
{
protected:
    // QPushButton::click does nothing on a disabled button, so a test has to enable the button
    // first if the mode has disabled it.
    void Click(char const* button) { Child<QPushButton>(button)->click(); }
};

// Each row compares the full list of recorded calls, so an extra call fails as well as a missing
// one. BAR or MENU in a call names where the command came from.
TEST_F(VLMainWindowControls, ButtonsAndMenuItemsReachTheControllerWithTheirSender)
{
    struct Case
    {
        char const* button;
        bool capturing;
        // Together with capturing this decides what the one pause button does: it pauses a running
        // recording, resumes a paused one, and calls nothing when there is none, as the last row
        // expects.
        bool paused;
        std::vector<std::string> calls;
    };
    // The first row's 100 is twice the 50 at which the form sets the volume slider. The stop and
    // cancel buttons end in the same call and differ only in its first argument.
    std::vector<Case> const table = {
        {"startRecordingPushButton", false, false, {"SetCaptureVolume(100)", "StartCapture(BAR)"}},
        {"stopCapturingPushButton", true, false, {"StopCapture(false,BAR)"}},
        {"deleteVideoPushButton", true, false, {"StopCapture(true,BAR)"}},
        {"pauseCapturingPushButton", true, false, {"PauseCapture(BAR)"}},
        {"pauseCapturingPushButton", true, true, {"ResumeCapture(BAR)"}},
        {"pauseCapturingPushButton", false, false, {}},
    };
    Create();
    for (Case const& row : table) {
        // The start button is on the idle panel, the others on the recording panel. The
        // std::string makes this compare characters; two char pointers would compare addresses.
        window->SetMainWindowMode(row.button == std::string("startRecordingPushButton") ? MAIN_WINDOW_MODE_IDLE
                                                                                        : MAIN_WINDOW_MODE_COUNTDOWN);
        // The countdown disables the recording panel's buttons, and without this the click would
        // be swallowed.
        Child<QWidget>(row.button)->setEnabled(true);
        controller.capturing = row.capturing;
        controller.paused = row.paused;
        // Cleared after the mode change and right before the click, so only calls made by the
        // click are compared.
        controller.calls.clear();
        Click(row.button);
        EXPECT_EQ(controller.calls, row.calls) << row.button;
    }

    // The volume: the two sliders stay equal and the capture volume is twice the value.
    window->SetMainWindowMode(MAIN_WINDOW_MODE_IDLE);
    controller.calls.clear();
    // Moving the slider sends 60 once, and the start button sends it again ahead of StartCapture.
    // The second slider follows without a call of its own, or the list would hold a third 60.
    Child<QSlider>("volumeSlider")->setValue(30);
    EXPECT_EQ(Child<QSlider>("capturingVolumeSlider")->value(), 30);
    Click("startRecordingPushButton");
    EXPECT_EQ(controller.calls,
              (std::vector<std::string>{"SetCaptureVolume(60)", "SetCaptureVolume(60)", "StartCapture(BAR)"}));

    // The menu bar's items name the menu.
    controller.calls.clear();
    // The window is still idle, so the item is enabled; trigger does nothing on a disabled action.
    // The expected list holds StartCapture alone, without the volume call that the button makes
    // first.
    window->menuBar()->actions()[1]->menu()->actions()[0]->trigger();
    EXPECT_EQ(controller.calls, std::vector<std::string>{"StartCapture(MENU)"});
}

TEST_F(VLMainWindowControls, TheDurationLeavesOutPausedTime)
{
    // A fixed clock moved by hand; the window's own 500 ms ticks read it.
    SteadyTime const origin = SteadyTime::Now();
    // Milliseconds, turned into nanoseconds by the factor 1000000. The clock captures the variable
    // by reference, so each assignment below moves the window's time.
    long long now = 0;
    Create().SetDurationClock([&] { return origin + SteadyTime::Duration(now * 1000000); });
    controller.capturing = true;
    QLabel* duration = Child<QLabel>("durationValue");
    // The limit of 10000 is real time spent waiting for a tick. What the label shows depends only
    // on now, so a slow machine does not change the expected texts.
    auto tickShows = [&](char const* text) {
        return GuiTestEnvironment::WaitFor([&] { return duration->text() == text; }, 10000);
    };

    window->SetMainWindowMode(MAIN_WINDOW_MODE_COUNTDOWN);
    now = 1000;
    // The duration starts here at 1000 and not at the countdown. At 3500 it is 2500 ms, shown as
    // "00:00:02" because the part below a second is dropped, not rounded.
    window->SetMainWindowMode(MAIN_WINDOW_MODE_CAPTURING);
    now = 3500;
    EXPECT_TRUE(tickShows("00:00:02")) << duration->text().toStdString();
    EXPECT_EQ(tray.texts.back(), "00:00:02");

    // Paused: the tick after the pause still counts up to it, then the clock stands.
    controller.paused = true;
    // The fake controller's paused flag is set before the window is told, and cleared before
    // OnResume in the same way.
    window->OnPause();
    EXPECT_EQ(Child<QPushButton>("pauseCapturingPushButton")->text(), "Resume");
    // No events are handled between OnPause and this line, so the next tick reads 4200 and the
    // duration stops at 4200 - 1000 = 3200.
    now = 4200;
    EXPECT_TRUE(tickShows("00:00:03"));
    now = 60000;
    // A condition that is never true makes this a plain wait of 1200 ms with events handled, long
    // enough for at least two ticks of 500 ms. Either would show the jump to 60000 if paused time
    // counted.
    GuiTestEnvironment::WaitFor([] { return false; }, 1200);
    EXPECT_EQ(duration->text(), "00:00:03");
    EXPECT_EQ(window->GetDurationMilliseconds(), 3200);

    controller.paused = false;
    window->OnResume();
    EXPECT_EQ(Child<QPushButton>("pauseCapturingPushButton")->text(), "Pause");
    // The resume happened at 60000, so 2000 ms join the 3200 from before the pause and give 5200.
    // The 55800 ms between are left out.
    now = 62000;
    EXPECT_TRUE(tickShows("00:00:05"));
    EXPECT_EQ(window->GetDurationMilliseconds(), 5200);

    // After the stop the duration stays readable until the next countdown.
    controller.capturing = false;
    window->SetMainWindowMode(MAIN_WINDOW_MODE_IDLE);
    EXPECT_EQ(window->GetDurationMilliseconds(), 5200);
}

// PerformStopCapture may be called from any thread, but the controller must be reached on the GUI
// thread, and once for two requests.
TEST_F(VLMainWindowControls, AStopFromAnotherThreadStopsOnTheGuiThreadOnce)
{
    Create();
    controller.capturing = true;
    // Atomic because a wrong call would count it up on the worker thread while the test reads it
    // on this one.
    std::atomic<int> offThread{0};
    QThread* const gui = QThread::currentThread();
    controller.onCall = [&](std::string const& call) {
        // rfind with position 0 tests whether the call begins with the word, whatever its
        // arguments are.
        if (call.rfind("StopCapture", 0) == 0) {
            if (QThread::currentThread() != gui)
                ++offThread;
            // The recording counts as ended from the first stop on, which leaves the second
            // request nothing to stop.
            controller.capturing = false;
        }
    };
    std::thread worker([this] {
        window->PerformStopCapture();
        window->PerformStopCapture();
    });
    // The GUI thread handles no events while it waits here. Both requests must therefore return
    // without waiting for it, or the join would never end.
    worker.join();
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return !controller.calls.empty(); }));
    // Time for a second StopCapture to arrive; without it the check could pass before a duplicate
    // was handled.
    GuiTestEnvironment::WaitFor([] { return false; }, 200);
    EXPECT_EQ(controller.calls, std::vector<std::string>{"StopCapture(false,BAR)"});
    EXPECT_EQ(offThread, 0);
}

// Closing by the user while a recording is prepared or runs is refused; an idle close quits, and the
// program's own close always goes on.
TEST_F(VLMainWindowControls, ClosingWhileRecordingIsRefused)
{
    // The order is a refused close during a recording, the program's close during a countdown, and
    // a user's close when idle. Calls stay empty until the second, so the first recorded Quit()
    // belongs to that one.
    Create().show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(GuiTestEnvironment::WaitForActive(window.get()));
    auto titleBarClose = [this] {
        // What the window manager sends for the title bar's close button.
        Display* display = QX11Info::display();
        // A WM_PROTOCOLS message of format 32 carries the protocol in the first long and the time
        // in the second. It has to be sent this way because window->close() counts as the
        // program's own close, which is not refused.
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window->winId();
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window->winId(), False, NoEventMask, &event);
        // Xlib buffers requests, so the event is pushed out before the wait. The wait has a fixed
        // length because a refused close leaves nothing to wait for.
        XFlush(display);
        GuiTestEnvironment::WaitFor([] { return false; }, 300);
    };
    QAction* closeWindow = window->menuBar()->actions()[1]->menu()->actions()[6];

    window->SetMainWindowMode(MAIN_WINDOW_MODE_CAPTURING);
    titleBarClose();
    // trigger does nothing on a disabled action. Enabling the item makes sure that the window's
    // refusal is tested, not just a greyed entry.
    closeWindow->setEnabled(true);
    closeWindow->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(controller.calls.empty());

    window->SetMainWindowMode(MAIN_WINDOW_MODE_COUNTDOWN);
    window->close();  // the controller's Quit closes the window in any mode
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(controller.calls, std::vector<std::string>{"Quit()"});

    // The window was closed above, so it is made idle and shown again, and the Quit() recorded so
    // far is cleared to tell the next one from it.
    window->SetMainWindowMode(MAIN_WINDOW_MODE_IDLE);
    window->show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(window.get()));
    controller.calls.clear();
    titleBarClose();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(controller.calls, std::vector<std::string>{"Quit()"});
}

// The keys come in through the X server and not as calls into Qt, so they reach the window only
// while it is active. It must stay open and active after Ctrl+Q too, because the second
// combination goes to the same window.
TEST_F(VLMainWindowControls, QuitAndRecordingShortcutsFireInTheWindow)
{
    VISTREL_REQUIRE_DISPLAY();
    Create().show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(GuiTestEnvironment::WaitForActive(window.get()));
    XTestInput input;
    controller.calls.clear();
    ASSERT_TRUE(input.KeyCombo("Ctrl+Q"));
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return !controller.calls.empty(); }, 10000));
    EXPECT_EQ(controller.calls, std::vector<std::string>{"Quit()"});

    controller.fakeUserSettings->general->hotkeyStartStop = "Ctrl+Shift+F9";
    // Makes the changed setting take effect on the existing window. The call is then expected with
    // MENU, the same sender as the menu item's.
    window->UpdateShortcuts();
    controller.calls.clear();
    ASSERT_TRUE(input.KeyCombo("Ctrl+Shift+F9"));
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return !controller.calls.empty(); }, 10000));
    EXPECT_EQ(controller.calls, std::vector<std::string>{"StartCapture(MENU)"});
}

// The form's fixed widths were made for English texts and another font: in each language every button
// shows its whole text, the size fields their widest value, and nothing reaches past the box around it.
TEST_F(VLMainWindowModes, EveryTextFitsInEachLanguage)
{
    // The test keeps its own pointer to the object it hands to the controller, so it can change
    // the language under the living window.
    auto lookAndFeel = boost::make_shared<Tolbek::Gui::LookAndFeelManager>(
        VISTREL_APP_RESOURCES_DIR, std::list<std::string>{"qt", "Vistrel", "tbguiqt"});
    controller.lookAndFeel = lookAndFeel;
    Create().show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(window.get()));
    // Checks one panel and is used only while that panel shows, since it skips invisible children.
    // The second argument goes into the failure text, where it tells language and state.
    auto expectFits = [&](QWidget* panel, std::string const& where) {
        for (QPushButton* button : panel->findChildren<QPushButton*>()) {
            // A button without text has nothing that could be cut off.
            if (button->text().isEmpty())
                continue;
            EXPECT_GE(button->width(), button->sizeHint().width())
                << button->objectName().toStdString() << " \"" << button->text().toStdString() << "\" " << where;
        }
        for (QSpinBox* box : panel->findChildren<QSpinBox*>()) {
            EXPECT_GE(box->width(), box->sizeHint().width()) << box->objectName().toStdString() << " " << where;
        }
        // Every control within the width of the box that holds it, every box within its panel's.
        for (QWidget* child : panel->findChildren<QWidget*>()) {
            QWidget* parent = child->parentWidget();
            // Left out are hidden children, popups, which are windows with a place of their own,
            // and the inner parts of a combo box, which Qt lays out itself.
            if (!child->isVisible() || child->isWindow() || !parent || qobject_cast<QComboBox*>(parent))
                continue;
            // right() is the last column inside the child. In a parent 200 wide, a child at 10
            // with width 190 ends at 199 and fits; with width 191 it ends at 200 and does not.
            EXPECT_TRUE(child->x() >= 0 && child->geometry().right() <= parent->width() - 1)
                << child->objectName().toStdString() << " " << child->x() << "+" << child->width() << " leaves "
                << parent->objectName().toStdString() << " of " << parent->width() << " " << where;
        }
        EXPECT_LE(panel->width(), window->width()) << where;
    };
    // Each language is tested idle, recording and paused, because the recording panel's button
    // changes its text with the pause and either text may be the longer one.
    for (char const* language : {"en", "de", "fr"}) {
        lookAndFeel->Select(language, "LightVL");
        GuiTestEnvironment::ProcessEvents();
        window->SetMainWindowMode(MAIN_WINDOW_MODE_IDLE);
        expectFits(Child<QWidget>("defaultMainWidget"), std::string("idle in ") + language);
        controller.capturing = true;
        window->SetMainWindowMode(MAIN_WINDOW_MODE_COUNTDOWN);
        expectFits(Child<QWidget>("capturingMainWidget"), std::string("recording in ") + language);
        controller.paused = true;
        window->OnPause();
        expectFits(Child<QWidget>("capturingMainWidget"), std::string("paused in ") + language);
        // The flags and the mode go back to idle, so that the next language starts from the same
        // state as the first.
        controller.paused = false;
        window->OnResume();
        controller.capturing = false;
        window->SetMainWindowMode(MAIN_WINDOW_MODE_IDLE);
    }
    // The loop ends in French; this leaves English selected at the end.
    lookAndFeel->Select("en", "LightVL");
}

// A language chosen while the window is hidden (the player open in its place) lays the window out as
// one chosen while it shows: every control of both panels at the same place and size.
TEST_F(VLMainWindowModes, ALanguageChosenWhileHiddenLaysOutAsOneChosenWhileShown)
{
    auto lookAndFeel = boost::make_shared<Tolbek::Gui::LookAndFeelManager>(
        VISTREL_APP_RESOURCES_DIR, std::list<std::string>{"qt", "Vistrel", "tbguiqt"});
    controller.lookAndFeel = lookAndFeel;
    Create().show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(window.get()));
    // What shows of the window idle and during a recording. A recording leaves its duration shown
    // without the form's milliseconds, which the panel's width follows; one is made before.
    auto layout = [&] {
        std::map<std::string, QRect> placed;
        // Idle comes last, so each call leaves the window as the next one expects it. The mode is
        // part of the key because the menu bar shows in both and would otherwise overwrite its
        // first entry.
        for (MainWindowMode mode : {MAIN_WINDOW_MODE_COUNTDOWN, MAIN_WINDOW_MODE_IDLE}) {
            controller.capturing = mode != MAIN_WINDOW_MODE_IDLE;
            window->SetMainWindowMode(mode);
            GuiTestEnvironment::ProcessEvents();
            std::string const in = mode == MAIN_WINDOW_MODE_IDLE ? " idle" : " recording";
            for (QWidget* child : window->findChildren<QWidget*>()) {
                // Unnamed widgets could not be matched between two runs. geometry is relative to
                // the parent, so the window's place on the screen does not enter the comparison.
                if (!child->objectName().isEmpty() && !child->isWindow() && child->isVisible())
                    placed[child->objectName().toStdString() + in] = child->geometry();
            }
            // Only the size is kept, with an empty origin, because hiding and showing may move the
            // window.
            placed["window" + in] = QRect(QPoint(), window->size());
        }
        return placed;
    };
    // The result is dropped. The call replaces the form's "00:00:00.000" once, or the first
    // comparison would set a wider duration against a narrower one.
    layout();
    auto select = [&](char const* language) {
        lookAndFeel->Select(language, "LightVL");
        GuiTestEnvironment::ProcessEvents();
    };
    // Ordered pairs, six in all, since the layout could depend on which language was there before:
    // a width grown for one text might not shrink for the next.
    for (char const* from : {"en", "de", "fr"}) {
        for (char const* to : {"en", "de", "fr"}) {
            if (std::string(from) == to)
                continue;
            SCOPED_TRACE(std::string(from) + " to " + to);
            select(from);
            select(to);
            std::map<std::string, QRect> const shown = layout();

            // Back to the first language while still shown, so both ways start from the same state
            // and differ only in whether the window was hidden at the change.
            select(from);
            window->hide();
            select(to);
            window->show();
            ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(window.get()));
            GuiTestEnvironment::ProcessEvents();
            std::map<std::string, QRect> const hidden = layout();
            for (auto const& widget : shown) {
                auto const found = hidden.find(widget.first);
                // Has to stop the test, because found is dereferenced next.
                ASSERT_NE(found, hidden.end()) << widget.first;
                QRect const a = widget.second, b = found->second;
                EXPECT_EQ(a, b) << widget.first << ": " << a.x() << "," << a.y() << " " << a.width() << "x"
                                << a.height() << " shown, " << b.x() << "," << b.y() << " " << b.width() << "x"
                                << b.height() << " hidden";
            }
        }
    }
    lookAndFeel->Select("en", "LightVL");
}

// Placement beside the area, on screens the test sets up.
class VLMainWindowPlacement : public MainWindowTest
{
protected:
    // The order is needed: window belongs to the base class and would outlive m_screens, which is
    // destroyed right after this body. The window goes first, then the global pointer is cleared,
    // and only then the screens themselves.
    ~VLMainWindowPlacement() override
    {
        window.reset();
        Tolbek::Gui::SetScreens(nullptr);
    }
    // SetScreens gets a bare pointer and m_screens keeps the object alive behind it, so the
    // screens last until the next Use or the end of the test.
    void Use(QList<QRect> const& screens, int primary)
    {
        m_screens.reset(new Tolbek::Gui::FixedScreens(screens, primary));
        Tolbek::Gui::SetScreens(m_screens.get());
    }

    std::unique_ptr<Tolbek::Gui::FixedScreens> m_screens;
};

TEST_F(VLMainWindowPlacement, TheWindowGoesBesideTheAreaWhereThereIsRoom)
{
    // Below is tried before right, and right and left before above: "room left" has 500 pixels
    // free over the area and still expects LEFT. INSIDE is left for an area with no room on any
    // side.
    enum Rule { BELOW, RIGHT, LEFT, ABOVE, INSIDE };
    struct Case
    {
        char const* name;
        QList<QRect> screens;
        QRect global;  // the area in global coordinates
        Rule rule;
    };
    QRect const single(0, 0, 1920, 1080);
    QRect const leftScreen(-1280, 0, 1280, 1024);
    std::vector<Case> const table = {
        {"room below", {single}, QRect(100, 100, 640, 480), BELOW},
        {"below, kept on the screens' left edge", {single}, QRect(0, 100, 200, 200), BELOW},
        {"room right", {single}, QRect(100, 500, 640, 580), RIGHT},
        {"room left", {single}, QRect(1200, 500, 720, 580), LEFT},
        {"room above", {single}, QRect(0, 400, 1920, 680), ABOVE},
        {"the whole screen", {single}, single, INSIDE},
        {"left screen, below at its edge", {single, leftScreen}, QRect(-1280, 100, 100, 100), BELOW},
        {"right edge with a screen left of the primary", {single, leftScreen}, QRect(1300, 500, 620, 580), LEFT},
        {"left screen, right of the area", {single, leftScreen}, QRect(-1200, 500, 600, 524), RIGHT},
    };
    for (Case const& row : table) {
        // Done before Create, so the window is made with the row's screens already in place.
        Use(row.screens, 0);
        Create();
        QRect const screens = Tolbek::Gui::Screens().UnionRect();
        // The window takes the area relative to the top left corner of all screens together. With
        // the left screen that corner is at -1280, so a global x of -1280 becomes 0 and 1300
        // becomes 2580, while the expected position stays global.
        QRect const area = row.global.translated(-screens.topLeft());
        int const W = window->width();
        int const H = window->height();
        // QRect's right and bottom are the last pixels inside: the area at 100 with width 640 has
        // R 739, and R + 1 is the first column past it.
        int const L = row.global.left(), T = row.global.top(), R = row.global.right(), B = row.global.bottom();
        QPoint expected;
        switch (row.rule) {
        case BELOW:
            // Right edges line up and 7 rows stay free. If W were 600, the first row would give x
            // = 740 - 600 = 140 and y = 579 + 8 = 587. For the area at 0 with width 200 the result
            // would be -400, which the left edge of the screens raises to 0.
            expected = QPoint(std::max(R + 1 - W, screens.left()), B + 8);
            break;
        case RIGHT:
            // For "room right" this is x = 739 + 8 = 747 and y = 1080 - H - 21. The LEFT case uses
            // the same height, and its - 7 leaves as many free columns as the + 8 here, since R is
            // itself inside the area.
            expected = QPoint(R + 8, B + 1 - H - 21);
            break;
        case LEFT:
            expected = QPoint(L - W - 7, B + 1 - H - 21);
            break;
        case ABOVE:
            expected = QPoint(R + 1 - W, T - 7 - 21 - H);
            break;
        case INSIDE:
            // The bottom right corner of the area, 7 pixels in from both edges: for the whole
            // screen x = 1913 - W and y = 1052 - H.
            expected = QPoint(R + 1 - W - 7, B + 1 - H - 21 - 7);
            break;
        }
        EXPECT_EQ(window->CalculateWindowPosition(area), expected) << row.name;
        // Wherever it goes, the window stays on the screens.
        EXPECT_TRUE(screens.contains(QRect(window->CalculateWindowPosition(area), window->size()))) << row.name;
    }
}

TEST_F(VLMainWindowPlacement, AWindowPlacedInsideTheAreaIsMinimisedAtTheCountdown)
{
    Create().show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(window.get()));
    // Called for what the window remembers, not for the result: an area that leaves room on no
    // side marks the window as lying inside it, and the countdown acts on that. The last call
    // before the countdown decides.
    window->CalculateWindowPosition(QRect(0, 0, 1920, 1080));
    window->SetMainWindowMode(MAIN_WINDOW_MODE_COUNTDOWN);
    EXPECT_TRUE(window->isMinimized());

    window->SetMainWindowMode(MAIN_WINDOW_MODE_IDLE);
    window->CalculateWindowPosition(QRect(100, 100, 640, 480));
    // Undoes the minimising from the first part. Otherwise the window would still be minimised at
    // the next check, although the new area leaves room below.
    window->showNormal();
    window->SetMainWindowMode(MAIN_WINDOW_MODE_COUNTDOWN);
    EXPECT_FALSE(window->isMinimized());

    // A hidden window (the player showed) comes up minimised, not restored by its own show.
    window->SetMainWindowMode(MAIN_WINDOW_MODE_IDLE);
    window->hide();
    window->CalculateWindowPosition(QRect(0, 0, 1920, 1080));
    window->SetMainWindowMode(MAIN_WINDOW_MODE_COUNTDOWN);
    EXPECT_TRUE(window->isMinimized());
}

// A change to the recording panel can widen the window. With its right edge already on the last
// column, it has to grow to the left to stay on the screen.
TEST_F(VLMainWindowPlacement, TheWiderRecordingPanelStaysOnTheScreen)
{
    Create().show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(window.get()));
    window->move(window->CalculateWindowPosition(QRect(1320, 100, 600, 400)));  // below, right-aligned
    // The area ends at 1320 + 600 - 1 = 1919, and the window lines up with it. If it did not start
    // at this edge, the last check would say nothing about growing.
    ASSERT_EQ(window->frameGeometry().right(), 1919);
    window->SetMainWindowMode(MAIN_WINDOW_MODE_COUNTDOWN);
    // Lets the move and the resize pass through the X server before the geometry is read.
    GuiTestEnvironment::SyncX();
    EXPECT_GT(window->width(), 597);
    EXPECT_EQ(window->frameGeometry().right(), 1919);
}

}  // namespace
