#pragma once

// A main window with the form's menu bar, the player's stand-in and the menu controller over the
// recording controller.

#include <QMainWindow>
#include <QMenuBar>

#include <memory>

#include "FakeAppController.h"
#include "UI/Menus/IUserUIManageCapture.h"
#include "UI/Menus/MainMenuBar.h"

class Ui_VLMainWindow;

// Stand-ins named as the windows the window items act on.
class VLMainWindow : public QMainWindow, public IUserUIManageCapture
{
    Q_OBJECT
public:
    explicit VLMainWindow(QWidget* parent = nullptr);
    ~VLMainWindow() override;
    void OnSelectAreaPushButtonClicked() override { ++selections; }
    int selections = 0;
    Ui_VLMainWindow* ui;
};

class MediaPlayer : public QMainWindow
{
    Q_OBJECT
};

struct MenuBarFixture
{
    MenuBarFixture();
    ~MenuBarFixture();

    // The entry at a position (separators counted) of a menu.
    QAction* Item(IMenuBarController::MainItem menu, int position) const;

    Tolbek::Vistrel::Testing::FakeAppController controller;
    std::unique_ptr<VLMainWindow> window;
    std::unique_ptr<MediaPlayer> player;
    std::unique_ptr<MainMenuBar> menuBar;
};
