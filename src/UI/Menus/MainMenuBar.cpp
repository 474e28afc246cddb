/*
 * Ties the menus of a bar to the controller, the settings and the active window, finding each
 * action by its menu's index in the bar and its own index in that menu. The constructor makes the
 * connections and sets the shortcuts. When certain menus are about to open, onUpdateMenuInfo sets
 * their enabled and checked states; a changed tick travels the other way, through toggled into the
 * settings. Menu and Item answer null for a place that does not exist and the callers then skip
 * it, so moving an entry without changing the enums wires the wrong one or none, with no error.
 */
#include "UI/Menus/MainMenuBar.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>
#include <QWidget>

#include <glog/logging.h>

#include <exception>

#include "ApplicationController/IVistrelAppController.h"
#include "Settings/IGeneralSettingsController.h"
#include "Settings/IUserSettingsController.h"
#include "UI/Menus/IUserUIManageCapture.h"
#include "sdk/gui/DialogPresenter.h"
#include "sdk/gui/LinksManager.h"
#include "sdk/gui/WindowHelpers.h"

using Tolbek::Vistrel::IVistrelAppController;

namespace {

// Positions of the entries (separators counted).
enum ApplicationMenuItem { ABOUT = 0, PREFERENCES = 1, CHECK_UPDATES = 3, HIDE_ITSELF = 5, HIDE_OTHERS = 6, QUIT = 8 };
// The missing numbers, 2 and 4 here, are separators, which QMenu::actions lists like any entry.
enum CaptureMenuItem { START_RECORDING = 0, STOP_RECORDING = 1, OPEN_CAPTURED_FILE = 3, SELECT_AREA = 5, CLOSE_WINDOW = 6 };
enum EffectsMenuItem { SHOW_CURSOR = 0, USE_CLICK_SOUNDS = 1, HIGHLIGHT_CLICKS = 2, HIGHLIGHT_CURSOR = 3 };
enum WindowMenuItem { MINIMIZE = 0, ZOOM = 1, BRING_ALL_TO_FRONT = 3 };
enum HelpMenuItem { HELP = 0 };

// The application's name for the first menu: the display name when the program set one, else the
// title of the bar's window, else the application name.
QString ApplicationTitle(QMenuBar const* bar)
{
    // Qt answers with the application name when no display name was set, so an equal value means
    // that none was.
    QString const display = QGuiApplication::applicationDisplayName();
    if (!display.isEmpty() && display != QCoreApplication::applicationName())
        return display;
    // A bar without a parent is its own window and has no title to lend.
    if (bar && bar->window() && bar->window() != bar && !bar->window()->windowTitle().isEmpty())
        return bar->window()->windowTitle();
    return QCoreApplication::applicationName();
}

// The menu items' own shortcuts, which hold in the program's windows. Start and Stop Recording show
// the start/stop hot key instead (UpdateShortcuts).
struct FixedShortcut
{
    IMenuBarController::MainItem menu;
    int position;
    char const* keys;  // portable text
    bool active;       // false for an item the bar hides: its shortcut never fires
};
// The constructor sets the shortcuts from this table and IsApplicationShortcut reports them as
// taken, so a new row serves both. Quit stands apart because it has a list of keys, not one.
FixedShortcut const kFixedShortcuts[] = {
    {IMenuBarController::MACOS_MENU, PREFERENCES, "Ctrl+P", true},
    {IMenuBarController::MACOS_MENU, HIDE_ITSELF, "Ctrl+H", true},
    {IMenuBarController::MACOS_MENU, HIDE_OTHERS, "Ctrl+Alt+H", false},
    {IMenuBarController::FILE_MENU, OPEN_CAPTURED_FILE, "Ctrl+O", true},
    {IMenuBarController::FILE_MENU, CLOSE_WINDOW, "Ctrl+W", true},
    {IMenuBarController::WINDOW_MENU, MINIMIZE, "Ctrl+M", true},
};

// Quit's keys: Ctrl+Q and whatever else the platform binds to quitting.
QList<QKeySequence> QuitShortcuts()
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    QKeySequence const ctrlQ(QStringLiteral("Ctrl+Q"));
    // Put first because Qt treats the first of several shortcuts as the primary one, which the
    // menu shows. Platforms that already bind Ctrl+Q do not get it twice.
    if (!keys.contains(ctrlQ))
        keys.prepend(ctrlQ);
    return keys;
}

}  // namespace

char const* const MainMenuBar::kUserCloseProperty = "closeRequestedByUser";

bool MainMenuBar::IsApplicationShortcut(QKeySequence const& sequence)
{
    if (sequence.isEmpty())
        return false;
    for (FixedShortcut const& fixed : kFixedShortcuts) {
        // Ctrl+W is reported as taken; Ctrl+Alt+H is not, because its row is inactive.
        if (fixed.active && QKeySequence(QString::fromLatin1(fixed.keys)) == sequence)
            return true;
    }
    // The start/stop hot key is not counted here, although two items display it.
    return QuitShortcuts().contains(sequence);
}

// The controller and the area selection are not owned and must outlive this object, as the slots
// use them through plain pointers. The bar is held in a QPointer and may go first.
MainMenuBar::MainMenuBar(QMenuBar* bar, IVistrelAppController* controller, IUserUIManageCapture* areaSelection,
                         QObject* parent)
    : QObject(parent), m_menuBar(bar), m_controller(controller), m_areaSelection(areaSelection)
{
    // The bar stays in its window: only a bar inside a window is shown (and its shortcuts work).
    if (QMenu* applicationMenu = Menu(MACOS_MENU))
        applicationMenu->setTitle(ApplicationTitle(bar));
    Tolbek::Gui::removeStandardMacApplicationMenu();

    struct Wiring
    {
        MainItem menu;
        int position;
        void (MainMenuBar::*slot)();
    };
    // The effects are missing here because they are connected below by toggled, which carries the
    // new tick.
    Wiring const triggered[] = {
        {MACOS_MENU, ABOUT, &MainMenuBar::onAbout},
        {MACOS_MENU, PREFERENCES, &MainMenuBar::onPreferences},
        {MACOS_MENU, CHECK_UPDATES, &MainMenuBar::onCheckUpdate},
        {MACOS_MENU, HIDE_ITSELF, &MainMenuBar::onHideItself},
        {MACOS_MENU, HIDE_OTHERS, &MainMenuBar::onHideOthers},
        {MACOS_MENU, QUIT, &MainMenuBar::onQuit},
        {FILE_MENU, START_RECORDING, &MainMenuBar::onStartRecording},
        {FILE_MENU, STOP_RECORDING, &MainMenuBar::onStopRecording},
        {FILE_MENU, OPEN_CAPTURED_FILE, &MainMenuBar::onOpenCapturedFile},
        {FILE_MENU, SELECT_AREA, &MainMenuBar::onSelectCaptureArea},
        {FILE_MENU, CLOSE_WINDOW, &MainMenuBar::onCloseWindow},
        {WINDOW_MENU, MINIMIZE, &MainMenuBar::onMinimize},
        {WINDOW_MENU, ZOOM, &MainMenuBar::onZoom},
        {WINDOW_MENU, BRING_ALL_TO_FRONT, &MainMenuBar::onBringAllToFront},
        {HELP_MENU, HELP, &MainMenuBar::onHelp},
    };
    for (Wiring const& wiring : triggered) {
        if (QAction* action = Item(wiring.menu, wiring.position))
            connect(action, &QAction::triggered, this, wiring.slot);
    }
    for (FixedShortcut const& fixed : kFixedShortcuts) {
        if (QAction* action = Item(fixed.menu, fixed.position))
            action->setShortcut(QKeySequence(QString::fromLatin1(fixed.keys)));
    }

    if (QAction* quit = Item(MACOS_MENU, QUIT)) {
        // A shortcut that lives only in the bar's widgets never fires: it must hold for the window.
        quit->setShortcuts(QuitShortcuts());
        quit->setShortcutContext(Qt::WindowShortcut);
    }
    // Hiding other programs is not ours to do here; the item keeps its place in the menu.
    if (QAction* hideOthers = Item(MACOS_MENU, HIDE_OTHERS))
        hideOthers->setVisible(false);

    // aboutToShow comes before the menu is drawn. Between openings the states can be out of date,
    // and a shortcut does not open the menu, so the window slots test the active window again.
    for (MainItem menu : {FILE_MENU, EFFECTS_MENU, WINDOW_MENU}) {
        if (QMenu* refreshed = Menu(menu))
            connect(refreshed, &QMenu::aboutToShow, this, &MainMenuBar::onUpdateMenuInfo);
    }

    struct Toggle
    {
        int position;
        void (MainMenuBar::*slot)(bool);
    };
    Toggle const toggles[] = {
        {SHOW_CURSOR, &MainMenuBar::onShowCursor},
        {USE_CLICK_SOUNDS, &MainMenuBar::onUseClickSounds},
        {HIGHLIGHT_CLICKS, &MainMenuBar::onHighlightClicks},
        {HIGHLIGHT_CURSOR, &MainMenuBar::onHighlightCursor},
    };
    for (Toggle const& toggle : toggles) {
        QAction* action = Item(EFFECTS_MENU, toggle.position);
        if (!action)
            continue;
        action->setVisible(true);
        // Unlike triggered, toggled also fires when setChecked changes the tick from code. A
        // refresh by onUpdateMenuInfo therefore runs these slots, which write back the value just
        // read.
        connect(action, &QAction::toggled, this, toggle.slot);
    }

    if (m_controller) {
        // Takes the hot key as it is now; later changes arrive through a call of UpdateShortcuts.
        boost::shared_ptr<Tolbek::Vistrel::IUserSettingsController> user = m_controller->GetUserSettingsController();
        if (user && user->GetGeneralSettingsController())
            UpdateShortcuts(*user->GetGeneralSettingsController());
    }
}

QMenu* MainMenuBar::Menu(MainItem menu) const
{
    if (!m_menuBar)
        return nullptr;
    QList<QAction*> const menus = m_menuBar->actions();
    if (menu < 0 || menu >= menus.size())
        return nullptr;
    // Null also for an entry of the bar that opens no menu.
    return menus[menu]->menu();
}

QAction* MainMenuBar::Item(MainItem menu, int position) const
{
    QMenu* owner = Menu(menu);
    if (!owner)
        return nullptr;
    // Hidden entries stay in this list, so hiding one does not shift the positions after it.
    QList<QAction*> const items = owner->actions();
    if (position < 0 || position >= items.size())
        return nullptr;
    return items[position];
}

void MainMenuBar::SetEnabled(MainItem menu, int position, bool enabled)
{
    if (QAction* action = Item(menu, position))
        action->setEnabled(enabled);
}

void MainMenuBar::UpdateShortcuts(IGeneralSettingsController const& settings)
{
    // Portable text reads the same in every interface language. An empty text gives an empty
    // sequence, which takes the shortcut away.
    QKeySequence const startStop(settings.GetGlobalHotkeyStartStopCapture(), QKeySequence::PortableText);
    // Both items carry the same keys, and Qt triggers neither of two enabled actions in one window
    // that share a shortcut, so the keys work only while one of the two is disabled.
    for (int position : {START_RECORDING, STOP_RECORDING}) {
        if (QAction* action = Item(FILE_MENU, position))
            action->setShortcut(startStop);
    }
}

void MainMenuBar::PopulateMenuBar(QMenuBar* other) const
{
    if (!other || !m_menuBar || other == m_menuBar)
        return;
    // addAction does not take ownership: the menus stay with their present owner and leave the
    // other bar when they are destroyed.
    for (QAction* menu : m_menuBar->actions())
        other->addAction(menu);
}

bool MainMenuBar::canManipulateWithWidget(QWidget* w)
{
    // inherits compares class names as text and accepts subclasses. It spares including both
    // headers, but renaming either class breaks this test without a compile error.
    return w && (w->inherits("VLMainWindow") || w->inherits("MediaPlayer"));
}

namespace {

// Gives an empty pointer when any link of the chain is missing, so callers need a single check.
boost::shared_ptr<IGeneralSettingsController> GeneralSettings(IVistrelAppController* controller)
{
    if (!controller)
        return boost::shared_ptr<IGeneralSettingsController>();
    boost::shared_ptr<Tolbek::Vistrel::IUserSettingsController> user = controller->GetUserSettingsController();
    if (!user)
        return boost::shared_ptr<IGeneralSettingsController>();
    return user->GetGeneralSettingsController();
}

}  // namespace

void MainMenuBar::onUpdateMenuInfo()
{
    // Null while no window of this program is active; all three window entries are then disabled.
    QWidget* active = QApplication::activeWindow();
    bool const manageable = canManipulateWithWidget(active);
    bool const mainWindow = active && active->inherits("VLMainWindow");
    SetEnabled(FILE_MENU, CLOSE_WINDOW, manageable);
    SetEnabled(WINDOW_MENU, MINIMIZE, manageable);
    // With the main window active, Close and Minimize are enabled and Zoom is not; with the player
    // active, all three are.
    SetEnabled(WINDOW_MENU, ZOOM, manageable && !mainWindow);

    boost::shared_ptr<IGeneralSettingsController> settings = GeneralSettings(m_controller);
    if (!settings)
        return;
    bool const shown = !settings->IsHideCursor();
    struct Effect
    {
        int position;
        bool checked;
    };
    // All values are read before the first setChecked, since that can run slots which write to the
    // settings.
    Effect const effects[] = {
        {USE_CLICK_SOUNDS, settings->IsUseClickSounds()},
        {HIGHLIGHT_CLICKS, settings->IsHighlightClicks()},
        {HIGHLIGHT_CURSOR, settings->IsHighlightCursor()},
    };
    // If the tick changes, onShowCursor runs at once. The loop below still sets the enabled
    // states, for the case where the tick was already right and no slot ran.
    if (QAction* showCursor = Item(EFFECTS_MENU, SHOW_CURSOR))
        showCursor->setChecked(shown);
    for (Effect const& effect : effects) {
        if (QAction* action = Item(EFFECTS_MENU, effect.position)) {
            action->setEnabled(shown);
            action->setChecked(effect.checked);
        }
    }
}

void MainMenuBar::onAbout()
{
    m_controller->ShowAboutDialog();
}

void MainMenuBar::onPreferences()
{
    m_controller->ShowSettingsDialog();
}

void MainMenuBar::onCheckUpdate()
{
    m_controller->CheckForUpdates(false);
}

void MainMenuBar::onHideItself()
{
    Tolbek::Gui::hide();
}

void MainMenuBar::onHideOthers()
{
    Tolbek::Gui::hideOtherApplications();
}

void MainMenuBar::onQuit()
{
    m_controller->Quit();
}

void MainMenuBar::onStartRecording()
{
    m_controller->StartCapture(IVistrelAppController::MENU);
}

void MainMenuBar::onStopRecording()
{
    m_controller->StopCapture(false, IVistrelAppController::MENU);
}

void MainMenuBar::onOpenCapturedFile()
{
    Tolbek::Gui::FileChooserRequest request;
    request.kind = Tolbek::Gui::FileChooserRequest::PROJECT_BUNDLE;
    // The main window is hidden while the player shows: the dialog belongs to the window in front.
    request.parent = QApplication::activeWindow();
    // With no active window, the dialog falls back to the window that holds the bar.
    if (!request.parent && m_menuBar)
        request.parent = m_menuBar->window();
    request.caption = tr("Open Project");
    request.directory = m_controller->GetProjectsDirectory();
    request.filter = tr("Tolbek Vistrel files (*.tvlproj)");
    QString const chosen = Tolbek::Gui::DialogPresenter().PresentFileChooser(request);
    if (chosen.isEmpty())
        return;
    try {
        // The path is passed on as UTF-8. Exceptions have to be caught in this slot because Qt
        // does not carry them through its event loop.
        m_controller->LoadProject(std::string(chosen.toUtf8().constData()));
    } catch (std::exception const& e) {
        // A folder that only looks like a project must not end the program.
        LOG(ERROR) << "Can't open the project " << chosen.toUtf8().constData() << ": " << e.what();
        Tolbek::Gui::ShowModalAlertDialog(tr("Open Project"), tr("The project could not be opened."), false,
                                          tr("OK"), request.parent);
    }
}

void MainMenuBar::onSelectCaptureArea()
{
    if (m_areaSelection)
        m_areaSelection->OnSelectAreaPushButtonClicked();
}

void MainMenuBar::onCloseWindow()
{
    // Closing may delete the window, so a QPointer tells afterwards whether it still exists.
    QPointer<QWidget> active = QApplication::activeWindow();
    if (!canManipulateWithWidget(active))
        return;
    // Set before close(), because the window's close event runs inside that call.
    active->setProperty(kUserCloseProperty, true);
    active->close();
    // An invalid QVariant removes the property. Without this, a window that stayed alive would
    // take a later close from code for one by the user.
    if (active)
        active->setProperty(kUserCloseProperty, QVariant());
}

void MainMenuBar::onUseClickSounds(bool checked)
{
    if (boost::shared_ptr<IGeneralSettingsController> settings = GeneralSettings(m_controller))
        settings->SetUseClickSounds(checked);
}

void MainMenuBar::onShowCursor(bool checked)
{
    // Takes effect at once, without waiting for the menu to open again. Just the enabled state
    // changes: the ticks stay and return with the cursor.
    for (int position : {USE_CLICK_SOUNDS, HIGHLIGHT_CLICKS, HIGHLIGHT_CURSOR})
        SetEnabled(EFFECTS_MENU, position, checked);
    // The setting says hide and the menu says show, hence the negation here and in
    // onUpdateMenuInfo.
    if (boost::shared_ptr<IGeneralSettingsController> settings = GeneralSettings(m_controller))
        settings->SetHideCursor(!checked);
}

void MainMenuBar::onHighlightCursor(bool checked)
{
    if (boost::shared_ptr<IGeneralSettingsController> settings = GeneralSettings(m_controller))
        settings->SetHighlightCursor(checked);
}

void MainMenuBar::onHighlightClicks(bool checked)
{
    if (boost::shared_ptr<IGeneralSettingsController> settings = GeneralSettings(m_controller))
        settings->SetHighlightClicks(checked);
}

void MainMenuBar::onMinimize()
{
    QWidget* active = QApplication::activeWindow();
    if (canManipulateWithWidget(active))
        active->showMinimized();
}

void MainMenuBar::onZoom()
{
    QWidget* active = QApplication::activeWindow();
    if (!canManipulateWithWidget(active))
        return;
    // Works as a switch: showNormal brings back the geometry from before the window was maximized.
    if (active->isMaximized())
        active->showNormal();
    else
        active->showMaximized();
}

void MainMenuBar::onBringAllToFront()
{
    Tolbek::Gui::activateIgnoringOtherApps();
}

void MainMenuBar::onHelp()
{
    QString const source = QString::fromStdString(Tolbek::Gui::ILinksManager::URL_SRC_MENUHELP);
    // QDesktopServices passes the address to the desktop's handler for its kind, usually the
    // browser.
    QDesktopServices::openUrl(QUrl(m_controller->GetHelpURL(source)));
}
