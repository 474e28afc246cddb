// The kit's own pictures: the program's images and an alert box.

#include "Scenes.h"

#include "sdk/gui/Dialogs.h"
#include "sdk/gui/Screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

// Lays out six built-in images, each at three sizes, in a single row of 18 labels, and in a second
// scene puts up a warning box with a fixed text.
VISTREL_SCENE("kit-status-images")
{
    auto* window = scene.Own(new QWidget());
    window->setWindowTitle("Status images");
    auto* layout = new QHBoxLayout(window);
    for (char const* path : {":/TrayMenu/stop.png", ":/TrayMenu/pause.png", ":/TrayMenu/record.png",
                             ":/MainWindow/volume-low.png", ":/MainWindow/volume-high.png", ":/Application/vistrel.png"}) {
        for (int size : {16, 32, 64}) {
            auto* label = new QLabel(window);
            // Proportions are kept, so size is a limit for the longer side: a 64x32 image becomes
            // 16x8 at 16.
            label->setPixmap(QPixmap(path).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            layout->addWidget(label);
        }
    }
    // Measured from the available area, so the window keeps clear of panels at the top or left.
    window->move(Tolbek::Gui::Screens().AvailableGeometry().topLeft() + QPoint(40, 40));
    window->show();
}

VISTREL_SCENE("kit-alert")
{
    auto* box = scene.Own(new Tolbek::Gui::AlertBox(Tolbek::Gui::AlertBox::LEVEL_WARNING, "Alert",
                                                    "The folder \"/tmp/missing\" does not exist."));
    box->show();
}
