// The program's own windows behind the views the application controller drives.

#include "ApplicationController/ControllerParts.h"
#include "ApplicationController/VistrelAppController.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <boost/shared_ptr.hpp>

#include "Platforms/MacOS/CaptureSource/MacMicrophoneCaptureSource.h"
#include "Platforms/MacOS/Utils/ICaptureRectProvider.h"
#include "UI/Countdown/countdownwindow.h"
#include "UI/MainWindow/VLMainWindow.h"
#include "UI/MediaPlayer/MediaPlayer.h"
#include "UI/MediaPlayer/PhononPlayback.h"
#include "UI/Menus/MainMenuBar.h"
#include "UI/Menus/CaptureTrayMenu.h"
#include "UI/SelectAreaWidget/highlightareawindow.h"
#include "UI/SettingsDialog/SettingsDialog.h"
#include "sdk/gui/DialogPresenter.h"

namespace Tolbek {
namespace Vistrel {

namespace {

// Adapts the program's concrete windows to the view interfaces the application controller drives,
// so the controller never touches a window class directly here. Each view creates its window in
// its constructor and mostly forwards calls to it; the views differ mainly in how they own that
// window. DefaultControllerParts bundles a factory for each view and for the tray menu, and the
// one-argument controller constructor passes that bundle on. Building the bundle also starts a
// timer that loads the player's media backend later, from the event loop.
class MainWindowView : public IMainWindowView
{
public:
    MainWindowView(boost::shared_ptr<ICaptureSourceSettingsProvider> const& provider, IVistrelAppController* controller)
        : m_window(new VLMainWindow(provider, controller, nullptr))
    {
    }
    // The mode crosses the interface as a plain int and is cast without a range check, so callers
    // must pass a value that MainWindowMode defines.
    void SetMainWindowMode(int mode) override { m_window->SetMainWindowMode(MainWindowMode(mode)); }
    void OnPause() override { m_window->OnPause(); }
    void OnResume() override { m_window->OnResume(); }
    void UpdateShortcuts() override { m_window->UpdateShortcuts(); }
    void PerformStopCapture() override { m_window->PerformStopCapture(); }
    void GetScreenTypeIdAndWindowSize(int& screenTypeId, int& width, int& height) const override
    {
        m_window->GetScreenTypeIdAndWindowSize(screenTypeId, width, height);
    }
    int GetSoundDeviceId() const override { return m_window->GetSoundDeviceId(); }
    long long GetDurationMilliseconds() const override { return m_window->GetDurationMilliseconds(); }
    void setVisible(bool visible) override { m_window->setVisible(visible); }
    bool isMinimized() const override { return m_window->isMinimized(); }
    void showNormal() override { m_window->showNormal(); }
    void showMinimized() override { m_window->showMinimized(); }
    QRect frameGeometry() const override { return m_window->frameGeometry(); }
    void activateWindow() override { m_window->activateWindow(); }
    void close() override { m_window->close(); }
    // Either side may have no menu bar, in which case nothing happens. Otherwise the main window's
    // menu object fills the player's bar.
    void ShareMenusWith(IPlayerView& player) override
    {
        if (MainMenuBar* menus = m_window->GetMenuBar()) {
            if (QMenuBar* bar = player.MenuBar())
                menus->PopulateMenuBar(bar);
        }
    }
    // The pointer is borrowed: the view keeps ownership, so callers must not delete it or hold it
    // longer than the view.
    QWidget* Widget() override { return m_window.get(); }

private:
    boost::shared_ptr<VLMainWindow> m_window;
};

class AreaFrameView : public IAreaFrameView
{
public:
    // The frame starts with a null rect provider; what it should outline arrives later through
    // SetCurrentVideoProvider.
    AreaFrameView()
        : m_frame(new HighlightAreaWindow(boost::shared_ptr<ICaptureRectProvider>(), Tolbek::Core::Property(std::string())))
    {
    }
    void SetCurrentVideoProvider(Tolbek::Core::Property const& provider) override { m_frame->SetCurrentVideoProvider(provider); }
    void show() override { m_frame->show(); }
    void hide() override { m_frame->hide(); }
    void OnPause() override { m_frame->OnPause(); }
    void OnResume() override { m_frame->OnResume(); }

private:
    std::unique_ptr<HighlightAreaWindow> m_frame;
};

class CountdownView : public ICountdownView
{
public:
    CountdownView(int seconds, ICountdownNotificationHandler* handler) : m_window(new CountdownWindow(seconds, handler, nullptr)) {}
    // Deleted at once, also from inside the window's own last tick (the window touches nothing of
    // itself after calling its handler): a window left for later would keep counting meanwhile, for
    // example behind the alert of a failed start.
    ~CountdownView() override { delete m_window.data(); }
    void UpdateText(IGeneralSettingsController const& settings) override { m_window->UpdateText(settings); }
    void setVisible(bool visible) override { m_window->setVisible(visible); }
    void StartCountdown() override { m_window->StartCountdown(); }
    void close() override { m_window->close(); }

private:
    // Becomes null if the window is destroyed elsewhere, which makes the delete in the destructor
    // a harmless no-op. The other methods use it without a check, so they may be called only while
    // the window exists.
    QPointer<CountdownWindow> m_window;
};

class PlayerView : public IPlayerView
{
public:
    explicit PlayerView(IVistrelAppController* controller) : m_player(new MediaPlayer(controller, nullptr)) {}
    void SetMediaProject(boost::shared_ptr<IProject> const& project) override { m_player->SetMediaProject(project); }
    void SetConvertationSettingsController(boost::shared_ptr<IConvertationSettingsController> const& c) override
    {
        m_player->SetConvertationSettingsController(c);
    }
    void show() override { m_player->show(); }
    void hide() override { m_player->hide(); }
    void StopConversion() override { m_player->StopConversion(); }
    QMenuBar* MenuBar() override { return m_player->MenuBar(); }

private:
    std::unique_ptr<MediaPlayer> m_player;
};

// The dialog lives until the process ends; the controller only keeps a guarded pointer to it.
class SettingsDialogView : public ISettingsDialogView
{
public:
    SettingsDialogView(boost::shared_ptr<IGeneralSettingsController> const& general,
                       boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> const& lookAndFeel, IVistrelAppController* controller)
        : m_dialog(new SettingsDialog(general, lookAndFeel, controller, nullptr))
    {
    }
    void setModal(bool modal) override
    {
        if (m_dialog)
            m_dialog->setModal(modal);
    }
    // Returns 0 once the dialog is gone, the same value as QDialog::Rejected, so a caller sees it
    // as a dismissed dialog.
    int exec() override { return m_dialog ? Tolbek::Gui::ExecDialog(*m_dialog) : 0; }

private:
    // Nothing here deletes the dialog: destroying the view leaves it alive, and the guard turns
    // null if Qt destroys it first.
    QPointer<SettingsDialog> m_dialog;
};

} // namespace

// Needs an existing QCoreApplication, which becomes the timer's parent. Every call starts another
// backend loader, so this is more than a plain getter.
ControllerParts DefaultControllerParts()
{
    ControllerParts parts;
    // The factories capture nothing, so they stay valid after this function returns; no window is
    // made until one is called.
    parts.areaFrame = [] { return std::unique_ptr<IAreaFrameView>(new AreaFrameView); };
    parts.trayMenu = [] { return std::unique_ptr<AbstractCaptureTrayMenu>(new CaptureTrayMenu); };
    parts.settingsDialog = [](boost::shared_ptr<IGeneralSettingsController> const& general,
                              boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> const& lookAndFeel,
                              IVistrelAppController* controller) {
        return std::unique_ptr<ISettingsDialogView>(new SettingsDialogView(general, lookAndFeel, controller));
    };
    parts.mainWindow = [](boost::shared_ptr<ICaptureSourceSettingsProvider> const& provider, IVistrelAppController* controller) {
        return boost::shared_ptr<IMainWindowView>(new MainWindowView(provider, controller));
    };
    parts.countdown = [](int seconds, ICountdownNotificationHandler* handler) {
        return std::unique_ptr<ICountdownView>(new CountdownView(seconds, handler));
    };
    parts.player = [](IVistrelAppController* controller) {
        return std::unique_ptr<IPlayerView>(new PlayerView(controller));
    };
    // The player's media backend is loaded once the windows are up and the sound server answers
    // (it waits for the server as it loads).
    QTimer* const loader = new QTimer(QCoreApplication::instance());
    // The lambda holds a copy of the timer pointer, which is valid because the connection ends
    // with the timer that emits the signal.
    QObject::connect(loader, &QTimer::timeout, [loader] {
        // The first check runs without delay, later ones a second apart. If the server first
        // answers on the third check, the backend loads about two seconds after the first.
        loader->setInterval(1000);
        if (!MacMicrophoneCaptureSource::SoundServerAnswers())
            return;
        // Stopped before loading, so the timer cannot fire again should loading process events.
        // deleteLater is used because the timer is still emitting its signal here.
        loader->stop();
        loader->deleteLater();
        PhononPlayback::LoadBackend();
    });
    // A zero interval fires only once control is back in the event loop, so the caller can finish
    // its own setup first.
    loader->start(0);
    return parts;
}

// The default parts are built before the delegated constructor runs, so the backend timer is
// already started, though not yet fired, while the controller is set up.
VistrelAppController::VistrelAppController(boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> lookAndFeel)
    : VistrelAppController(lookAndFeel, DefaultControllerParts())
{
}

} // namespace Vistrel
} // namespace Tolbek
