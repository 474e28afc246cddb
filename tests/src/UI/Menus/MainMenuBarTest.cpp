// The menu bar's wiring, shortcuts, enabling per active window, effect items and the open-project
// dialog, on Qt's offscreen platform.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <stdexcept>

#include "GuiTestEnvironment.h"
#include "MenuBarFixture.h"
#include "RecordingPresenter.h"

using namespace Tolbek::Vistrel::Testing;

namespace {

// The framework makes a new object of this class for each test, so settings, recorded calls and
// window states do not leak from one test to the next.
class MainMenuBarTest : public ::testing::Test
{
protected:
    // This runs once, before the first fixture object is built. It has to, because the member
    // below creates widgets, and widgets need the application object to exist.
    static void SetUpTestSuite() { GuiTestEnvironment::Start(GuiTestEnvironment::OFFSCREEN); }

    // Returns the settings object itself, so a test can write a field as if it had been stored and
    // later read back what the menu changed.
    FakeGeneralSettingsController& General() { return *fixture->controller.fakeUserSettings->general; }

    std::unique_ptr<MenuBarFixture> fixture{new MenuBarFixture()};
};

// One menu entry and the one call it must cause, written as the controller records it. Positions
// count separators, so they can jump.
struct Wiring
{
    IMenuBarController::MainItem menu;
    int position;
    char const* call;
};

TEST_F(MainMenuBarTest, ItemsReachTheControllerFromTheMenu)
{
    Wiring const table[] = {
        {IMenuBarController::MACOS_MENU, 0, "ShowAboutDialog()"},
        {IMenuBarController::MACOS_MENU, 1, "ShowSettingsDialog()"},
        {IMenuBarController::MACOS_MENU, 3, "CheckForUpdates(false)"},
        {IMenuBarController::MACOS_MENU, 8, "Quit()"},
        {IMenuBarController::FILE_MENU, 0, "StartCapture(MENU)"},
        {IMenuBarController::FILE_MENU, 1, "StopCapture(false,MENU)"},
    };
    for (Wiring const& row : table) {
        // With the list emptied for each row, comparing the whole list proves that the item made
        // this call and no other.
        fixture->controller.calls.clear();
        QAction* item = fixture->Item(row.menu, row.position);
        ASSERT_NE(item, nullptr) << row.call;
        // Triggering a disabled action does nothing, and start and stop may be disabled in the
        // current state. Only the wiring is tested here.
        item->setEnabled(true);
        item->trigger();
        EXPECT_EQ(fixture->controller.calls, std::vector<std::string>{row.call}) << row.call;
    }
    fixture->Item(IMenuBarController::FILE_MENU, 5)->trigger();
    // This item goes to the main window and not to the controller, so the window's own counter is
    // checked.
    EXPECT_EQ(fixture->window->selections, 1);
}

TEST_F(MainMenuBarTest, ShortcutsAndTheApplicationMenu)
{
    struct Shortcut
    {
        IMenuBarController::MainItem menu;
        int position;
        char const* keys;
    };
    // Start and stop share one key sequence, and the last row states that the item at position 5
    // of the file menu has none.
    Shortcut const table[] = {
        {IMenuBarController::MACOS_MENU, 1, "Ctrl+P"}, {IMenuBarController::MACOS_MENU, 5, "Ctrl+H"},
        {IMenuBarController::MACOS_MENU, 8, "Ctrl+Q"}, {IMenuBarController::FILE_MENU, 0, "Ctrl+Alt+2"},
        {IMenuBarController::FILE_MENU, 1, "Ctrl+Alt+2"}, {IMenuBarController::FILE_MENU, 3, "Ctrl+O"},
        {IMenuBarController::FILE_MENU, 6, "Ctrl+W"}, {IMenuBarController::WINDOW_MENU, 0, "Ctrl+M"},
        {IMenuBarController::FILE_MENU, 5, ""},
    };
    for (Shortcut const& row : table) {
        QAction* item = fixture->Item(row.menu, row.position);
        // The portable form spells the keys the same way in every language and on every platform,
        // so plain strings can be compared.
        EXPECT_EQ(item->shortcut().toString(QKeySequence::PortableText).toStdString(), row.keys)
            << item->objectName().toStdString();
        EXPECT_EQ(item->shortcutContext(), item->objectName() == "actionHide_Others" ? Qt::ApplicationShortcut
                                                                                      : Qt::WindowShortcut)
            << item->objectName().toStdString();
    }
    // Hiding other programs is not offered, yet the item keeps its place.
    QAction* hideOthers = fixture->Item(IMenuBarController::MACOS_MENU, 6);
    EXPECT_EQ(hideOthers->objectName(), "actionHide_Others");
    // A hidden action still counts in the menu's list. Removing it would shift the items behind
    // it, such as Quit at position 8.
    EXPECT_FALSE(hideOthers->isVisible());
    EXPECT_EQ(fixture->menuBar->Menu(IMenuBarController::MACOS_MENU)->title(), "Tolbek Vistrel");

    General().hotkeyStartStop = "Ctrl+Shift+F9";
    // The new keys are not picked up from the settings by themselves; this call applies them, and
    // to both start and stop.
    fixture->menuBar->UpdateShortcuts(General());
    for (int position : {0, 1})
        EXPECT_EQ(fixture->Item(IMenuBarController::FILE_MENU, position)->shortcut(), QKeySequence("Ctrl+Shift+F9"));
}

// Both bars hold the very same action objects in the same order, not copies. A change made through
// one bar therefore shows in the other.
TEST_F(MainMenuBarTest, ThePlayersBarHoldsTheSameMenus)
{
    QList<QAction*> const own = fixture->window->menuBar()->actions();
    QList<QAction*> const player = fixture->player->menuBar()->actions();
    ASSERT_EQ(player.size(), 5);
    EXPECT_EQ(player, own);
    fixture->menuBar->SetEnabled(IMenuBarController::FILE_MENU, 0, false);
    // The menu's enum value serves as the index into the bar, which works only while the menus
    // stand in enum order.
    EXPECT_FALSE(player[IMenuBarController::FILE_MENU]->menu()->actions()[0]->isEnabled());
}

// Each row makes one window active, or none, and then opens the window menu. Zoom is offered for
// the player only, and a foreign window gets none of the three items.
TEST_F(MainMenuBarTest, WindowItemsFollowTheActiveWindow)
{
    struct Case
    {
        char const* active;
        bool close;
        bool minimize;
        bool zoom;
    };
    Case const table[] = {
        {"main window", true, true, false},
        {"player", true, true, true},
        {"other window", false, false, false},
        {"none", false, false, false},
    };
    QWidget other;
    for (Case const& row : table) {
        std::string const active = row.active;
        QWidget* window = active == "main window" ? static_cast<QWidget*>(fixture->window.get())
                          : active == "player"    ? static_cast<QWidget*>(fixture->player.get())
                          : active == "other window" ? &other
                                                     : nullptr;
        if (window)
            window->show();
        // The window is shown first because a hidden window is not a sensible active one. The
        // assertion after this stops the test if activation failed, since the rows would then
        // prove nothing.
        QApplication::setActiveWindow(window);
        ASSERT_EQ(QApplication::activeWindow(), window) << row.active;
        // The signal is sent by hand in place of opening the menu. It must also refresh the close
        // item, which belongs to the file menu.
        emit fixture->menuBar->Menu(IMenuBarController::WINDOW_MENU)->aboutToShow();
        EXPECT_EQ(fixture->Item(IMenuBarController::FILE_MENU, 6)->isEnabled(), row.close) << row.active;
        EXPECT_EQ(fixture->Item(IMenuBarController::WINDOW_MENU, 0)->isEnabled(), row.minimize) << row.active;
        EXPECT_EQ(fixture->Item(IMenuBarController::WINDOW_MENU, 1)->isEnabled(), row.zoom) << row.active;
        if (window)
            window->hide();
    }
}

TEST_F(MainMenuBarTest, CloseWindowActsOnlyOnTheMainWindowAndThePlayer)
{
    QWidget other;
    for (QWidget* window : {static_cast<QWidget*>(fixture->player.get()), &other}) {
        window->show();
        QApplication::setActiveWindow(window);
        QAction* close = fixture->Item(IMenuBarController::FILE_MENU, 6);
        // The item is forced on so that the handler's own check of the active window is tested,
        // not the disabled state.
        close->setEnabled(true);
        close->trigger();
        // The player must be gone after the trigger, while the other window must still be visible.
        EXPECT_EQ(window->isVisible(), window == &other);
        window->hide();
    }
}

// Zoom is a toggle: the first trigger maximizes the player and the second restores it. Minimize is
// triggered without being enabled first, so it must already be enabled here.
TEST_F(MainMenuBarTest, ZoomAndMinimizeActOnTheActivePlayer)
{
    MediaPlayer* player = fixture->player.get();
    player->show();
    QApplication::setActiveWindow(player);
    QAction* zoom = fixture->Item(IMenuBarController::WINDOW_MENU, 1);
    zoom->setEnabled(true);
    zoom->trigger();
    EXPECT_TRUE(player->isMaximized());
    zoom->trigger();
    EXPECT_FALSE(player->isMaximized());
    fixture->Item(IMenuBarController::WINDOW_MENU, 0)->trigger();
    EXPECT_TRUE(player->isMinimized());
}

// The first effect item is checked when the cursor is shown, so it is the reverse of the stored
// hideCursor. The other three depend on the cursor and are disabled while it is hidden.
TEST_F(MainMenuBarTest, EffectItemsFollowTheSettings)
{
    struct Case
    {
        bool hideCursor;
        bool clickSounds;
        bool highlightClicks;
        bool highlightCursor;
    };
    // The last row hides the cursor but keeps two effects on, which shows that disabled items
    // still carry their check marks. It is also the starting state for the triggers after the
    // loop.
    Case const table[] = {{false, true, false, true}, {false, false, true, false}, {true, true, true, false}};
    for (Case const& row : table) {
        General().hideCursor = row.hideCursor;
        General().useClickSounds = row.clickSounds;
        General().highlightClicks = row.highlightClicks;
        General().highlightCursor = row.highlightCursor;
        emit fixture->menuBar->Menu(IMenuBarController::EFFECTS_MENU)->aboutToShow();
        EXPECT_EQ(fixture->Item(IMenuBarController::EFFECTS_MENU, 0)->isChecked(), !row.hideCursor);
        bool const checked[] = {row.clickSounds, row.highlightClicks, row.highlightCursor};
        // Items 1 to 3 stand in the order of the array above, which starts at 0.
        for (int position = 1; position <= 3; ++position) {
            QAction* item = fixture->Item(IMenuBarController::EFFECTS_MENU, position);
            EXPECT_EQ(item->isEnabled(), !row.hideCursor) << position;
            EXPECT_EQ(item->isChecked(), checked[position - 1]) << position;
        }
        // Opening the menu changes no setting.
        EXPECT_EQ(General().hideCursor, row.hideCursor);
        // Setting a check mark from code must not run the handler that stores the choice, or
        // opening the menu would write settings.
        EXPECT_EQ(General().useClickSounds, row.clickSounds);
    }

    // Showing the cursor again enables the other effects at once and stores the choice.
    fixture->Item(IMenuBarController::EFFECTS_MENU, 0)->trigger();
    // From the last row, hideCursor goes from true to false, highlightClicks from true to false
    // and highlightCursor from false to true. Reordering the table changes these results.
    EXPECT_FALSE(General().hideCursor);
    EXPECT_TRUE(fixture->Item(IMenuBarController::EFFECTS_MENU, 2)->isEnabled());
    fixture->Item(IMenuBarController::EFFECTS_MENU, 2)->trigger();
    EXPECT_FALSE(General().highlightClicks);
    fixture->Item(IMenuBarController::EFFECTS_MENU, 3)->trigger();
    EXPECT_TRUE(General().highlightCursor);
}

TEST_F(MainMenuBarTest, OpenCapturedFileLoadsTheChosenBundle)
{
    RecordingPresenter presenter;
    fixture->player->show();
    QApplication::setActiveWindow(fixture->player.get());
    // The name holds a letter of two UTF-8 bytes, so the test fails if the path is converted
    // through a narrower encoding.
    presenter.AnswerChooserWith(QString::fromUtf8("/tmp/Projekte/Aufnahme \xc3\xa4.tvlproj"));
    // The answers are used in order: the first trigger gets the path, and the second gets an empty
    // string, which means the user cancelled.
    presenter.AnswerChooserWith(QString());
    QAction* open = fixture->Item(IMenuBarController::FILE_MENU, 3);
    open->trigger();
    open->trigger();
    ASSERT_EQ(presenter.choosers.size(), 2u);
    Tolbek::Gui::FileChooserRequest const& request = presenter.choosers[0];
    EXPECT_EQ(request.kind, Tolbek::Gui::FileChooserRequest::PROJECT_BUNDLE);
    // The chooser belongs to the active window, here the player, and not to the main window that
    // owns the menu bar.
    EXPECT_EQ(request.parent, fixture->player.get());
    EXPECT_EQ(request.caption, "Open Project");
    EXPECT_EQ(request.directory, fixture->controller.projectsDirectory);
    EXPECT_EQ(request.filter, "Tolbek Vistrel files (*.tvlproj)");
    // Cancelling loads nothing.
    EXPECT_EQ(fixture->controller.calls,
              std::vector<std::string>{"LoadProject(/tmp/Projekte/Aufnahme \xc3\xa4.tvlproj)"});
}

TEST_F(MainMenuBarTest, AProjectThatCannotBeOpenedIsReportedNotThrown)
{
    RecordingPresenter presenter;
    presenter.AnswerChooserWith("/tmp/empty.tvlproj");
    // The hook throws from inside the controller's call, as a project without its file would.
    fixture->controller.onCall = [](std::string const& call) {
        // A search that may start only at position 0 is a prefix test, so the path behind the name
        // does not matter.
        if (call.rfind("LoadProject", 0) == 0)
            throw std::logic_error("no project file");
    };
    // Qt does not support exceptions that leave a slot through its signal code, so the handler has
    // to catch this one and turn it into the alert checked next.
    EXPECT_NO_THROW(fixture->Item(IMenuBarController::FILE_MENU, 3)->trigger());
    ASSERT_EQ(presenter.alerts.size(), 1u);
    EXPECT_EQ(presenter.alerts[0].title, "Open Project");
}

}  // namespace
