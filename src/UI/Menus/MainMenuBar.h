#pragma once

#include <QKeySequence>

#include <QObject>
#include <QPointer>

#include "UI/Menus/IMenuBarController.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;
class IUserUIManageCapture;

namespace Tolbek {
namespace Vistrel {
class IVistrelAppController;
}
}

// Wires the main window's menu bar (menus and actions of the main window's form) to the application
// controller, the main window and the desktop, and keeps the items' enabled and checked states in step
// with the active window and the settings.
//
// The bar stays the main window's own: a bar without a window is not shown on this desktop. Other
// windows (the player) show the same menus in a bar of their own through PopulateMenuBar, so actions,
// enabled and checked states are shared.
class MainMenuBar : public QObject, public IMenuBarController
{
    Q_OBJECT
public:
    MainMenuBar(QMenuBar* bar, Tolbek::Vistrel::IVistrelAppController* controller,
                IUserUIManageCapture* areaSelection, QObject* parent = nullptr);

    void SetEnabled(IMenuBarController::MainItem menu, int position, bool enabled) override;
    void UpdateShortcuts(IGeneralSettingsController const& settings) override;

    // Adds the shared menus, in the bar's order, to another window's menu bar.
    void PopulateMenuBar(QMenuBar* other) const;

    // True when the menus use the combination as a shortcut of their own (Quit, Close Window, Open,
    // ...): taken as a system-wide hot key, it would never reach them.
    static bool IsApplicationShortcut(QKeySequence const& sequence);

    // The main window or the player: the windows the window items act on.
    static bool canManipulateWithWidget(QWidget* w);

    // Set on a window while Close Window closes it: the close comes from the user, as from the
    // title bar.
    static char const* const kUserCloseProperty;

    // The menu at place `menu` of the bar (null when there is none).
    QMenu* Menu(IMenuBarController::MainItem menu) const;

private slots:
    void onUpdateMenuInfo();
    void onAbout();
    void onPreferences();
    void onCheckUpdate();
    void onHideItself();
    void onHideOthers();
    void onQuit();
    void onStartRecording();
    void onStopRecording();
    void onOpenCapturedFile();
    void onSelectCaptureArea();
    void onCloseWindow();
    void onUseClickSounds(bool checked);
    void onShowCursor(bool checked);
    void onHighlightCursor(bool checked);
    void onHighlightClicks(bool checked);
    void onMinimize();
    void onZoom();
    void onBringAllToFront();
    void onHelp();

private:
    QAction* Item(IMenuBarController::MainItem menu, int position) const;

    QPointer<QMenuBar> m_menuBar;
    Tolbek::Vistrel::IVistrelAppController* m_controller;
    IUserUIManageCapture* m_areaSelection;
};
