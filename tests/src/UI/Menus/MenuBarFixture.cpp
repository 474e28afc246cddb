/*
 * Builds the form's window, the player and the menu object that fills both bars, and looks up
 * entries by position. The menu object is destroyed first, while the bar and window it was given
 * still exist.
 */
#include "MenuBarFixture.h"

#include <QMenu>

#include "ui_VLMainWindow.h"

VLMainWindow::VLMainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui_VLMainWindow)
{
    ui->setupUi(this);
}

VLMainWindow::~VLMainWindow()
{
    delete ui;
}

MenuBarFixture::MenuBarFixture() : window(new VLMainWindow()), player(new MediaPlayer())
{
    menuBar.reset(new MainMenuBar(window->ui->menuBar, &controller, window.get()));
    player->setMenuBar(new QMenuBar());
    menuBar->PopulateMenuBar(player->menuBar());
}

MenuBarFixture::~MenuBarFixture()
{
    menuBar.reset();
    player.reset();
    window.reset();
}

QAction* MenuBarFixture::Item(IMenuBarController::MainItem menu, int position) const
{
    QMenu* owner = menuBar->Menu(menu);
    return owner ? owner->actions().value(position) : nullptr;
}
