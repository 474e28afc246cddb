// The overlays on the screen: the select-area window with a drawn area, the modify-area frame with its
// caption and handle, the countdown at 3 and the blinking frame.

#include "Scenes.h"

#include "Core/Interfaces/Property.h"
#include "FakeSettings.h"
#include "Settings/CaptureSourceProvidersController.h"
#include "UI/Countdown/countdownwindow.h"
#include "UI/SelectAreaWidget/highlightareawindow.h"
#include "UI/SelectAreaWidget/modifyareawindow.h"
#include "UI/SelectAreaWidget/selectareawindow.h"
#include "UI/SelectAreaWidget/selectedareanotificationpublisher.h"
#include "sdk/gui/Screens.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QVBoxLayout>

#include <boost/make_shared.hpp>

namespace {

using Tolbek::Vistrel::Testing::SceneContext;

// Something to look at under the overlays: a light window with a few lines of text.
void ShowBackdrop(SceneContext& scene)
{
    auto* window = scene.Own(new QWidget());
    window->setWindowTitle("Notes");
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(236, 238, 242));
    palette.setColor(QPalette::WindowText, QColor(40, 44, 52));
    // The labels are children of this window and take over its text colour, so the palette is set
    // just once, here.
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(40, 30, 40, 30);
    // True for the first line only: it gets 20 points and the lines after it 13.
    bool heading = true;
    for (char const* line : {"Quarterly review", "", "1. Sales grew in every region.",
                             "2. The new office opens in March.", "3. Hiring goes on in support and engineering.",
                             "", "Questions go to the team lead."}) {
        auto* label = new QLabel(QString::fromLatin1(line), window);
        QFont font = label->font();
        font.setPointSize(heading ? 20 : 13);
        heading = false;
        label->setFont(font);
        layout->addWidget(label);
    }
    // The stretch takes up the spare height, so the lines stay together at the top.
    layout->addStretch();
    QRect const screen = Tolbek::Gui::Screens().PrimaryGeometry();
    // Placed relative to the primary screen. On one of 1920x1080 this gives 1152 by 720 pixels at
    // (120, 90), so the area 420, 260, 640 x 400 used by the scenes below lies wholly on the
    // backdrop.
    window->setGeometry(screen.x() + 120, screen.y() + 90, screen.width() * 3 / 5, screen.height() * 2 / 3);
    window->show();
}

// The windows keep the publisher alive as long as they need it.
boost::shared_ptr<Tolbek::Vistrel::SelectedAreaNotificationPublisher> Publisher()
{
    // Each call makes a new publisher, so no two windows share one.
    return boost::make_shared<Tolbek::Vistrel::SelectedAreaNotificationPublisher>();
}

} // namespace

VISTREL_SCENE("area-select-drawn")
{
    ShowBackdrop(scene);
    // The path is taken from the executable's folder and not from the working directory, so it
    // does not matter where the program is started from.
    auto providers = boost::make_shared<Tolbek::Vistrel::CaptureSourceProvidersController>(
        QCoreApplication::applicationDirPath() + "/../../Vistrel.app");
    auto* window = scene.Own(new SelectAreaWindow(providers, nullptr, Publisher()));
    window->show();
    // The area is set on a window already shown, whereas the two modify scenes below set it before
    // showing. The empty string means no caption text.
    window->SetSelectedArea(QRect(420, 260, 640, 400), QString());
}

VISTREL_SCENE("area-modify-frame")
{
    ShowBackdrop(scene);
    auto* window = scene.Own(new ModifyAreaWindow(Publisher()));
    window->SetSelectedArea(QRect(420, 260, 640, 400), QString());
    window->show();
}

VISTREL_SCENE("area-modify-window-caption")
{
    ShowBackdrop(scene);
    auto* window = scene.Own(new ModifyAreaWindow(Publisher()));
    // The area starts only 12 pixels below the top of the screen, which leaves little room above
    // it. The caption has spaces at both ends, a dash and brackets, so the picture shows how such
    // a title is displayed.
    window->SetSelectedArea(QRect(120, 12, 900, 500), QStringLiteral(" Notes - [Quarterly review] "));
    window->show();
}

namespace {

// The countdown at 3, its hints naming the hot keys (one with Shift) in the language.
void ShowCountdown(SceneContext& scene, std::string const& language)
{
    // An empty language keeps the look and the hot keys as they are. Otherwise the look is
    // switched first, before the backdrop and the countdown are created.
    if (!language.empty())
        UseLook(scene, language);
    ShowBackdrop(scene);
    auto* settings = scene.Keep(std::make_shared<Tolbek::Vistrel::Testing::FakeGeneralSettingsController>());
    if (!language.empty())
        settings->hotkeyPauseResume = "Ctrl+Shift+1";
    // Starts at 5; the two timeouts invoked below take it to 4 and then 3, without waiting for a
    // real timer. They are called by name through Qt's meta-object system, so renaming that slot
    // would break the scene without a compile error.
    auto* window = scene.Own(new CountdownWindow(5, nullptr));
    window->UpdateText(*settings);
    window->setVisible(true);
    QMetaObject::invokeMethod(window, "onCountdownTimeout");
    QMetaObject::invokeMethod(window, "onCountdownTimeout");
}

}  // namespace

VISTREL_SCENE("countdown-3")
{
    ShowCountdown(scene, std::string());
}

VISTREL_SCENE("countdown-3-de")
{
    ShowCountdown(scene, "de");
}

VISTREL_SCENE("countdown-3-fr")
{
    ShowCountdown(scene, "fr");
}

VISTREL_SCENE("area-blinking-frame")
{
    ShowBackdrop(scene);
    // Begins with an empty property; the frame learns its area only from the provider passed in
    // below.
    auto* frame = scene.Own(new HighlightAreaWindow(nullptr, Tolbek::Core::Property(std::string())));
    Tolbek::Core::Property provider("root_id");
    provider.SetChildT<long long>("device_type", 1);
    // A reference into `provider`, so the values set through it become part of what
    // SetCurrentVideoProvider receives. They describe the same rectangle as in the first scenes:
    // 420, 260, 640 x 400.
    Tolbek::Core::Property& area = provider.SetChild("capture_area_global");
    area.SetChild("left_top").SetChildT<long long>("x", 420);
    area.SetChild("left_top").SetChildT<long long>("y", 260);
    area.SetChild("size").SetChildT<long long>("width", 640);
    area.SetChild("size").SetChildT<long long>("height", 400);
    frame->SetCurrentVideoProvider(provider);
    frame->OnPause();
    frame->show();
}
