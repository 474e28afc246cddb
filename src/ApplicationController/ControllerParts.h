#pragma once

#include <QRect>

#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>

#include "sdk/core/Property.h"

class AbstractCaptureTrayMenu;
class ICountdownNotificationHandler;
class IGeneralSettingsController;
class QMenuBar;
class QWidget;

namespace Tolbek {
namespace Gui {
class LookAndFeelManager;
}
namespace Vistrel {

class ICaptureController;
class ICaptureSourceSettingsProvider;
class IConvertationSettingsController;
class IProject;
class IUserSettingsController;
class IVistrelAppController;

// What the application controller uses of each window it owns. The program's windows stand behind
// them (WindowParts.cpp); the controller's tests put recording doubles in their place.

class IPlayerView;

class IMainWindowView
{
public:
    virtual ~IMainWindowView() {}
    virtual void SetMainWindowMode(int mode) = 0;
    virtual void OnPause() = 0;
    virtual void OnResume() = 0;
    virtual void UpdateShortcuts() = 0;
    virtual void PerformStopCapture() = 0;
    virtual void GetScreenTypeIdAndWindowSize(int& screenTypeId, int& width, int& height) const = 0;
    virtual int GetSoundDeviceId() const = 0;
    virtual long long GetDurationMilliseconds() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isMinimized() const = 0;
    virtual void showNormal() = 0;
    virtual void showMinimized() = 0;
    virtual QRect frameGeometry() const = 0;
    virtual void activateWindow() = 0;
    virtual void close() = 0;
    // Gives the player the main window's menus in its own menu bar.
    virtual void ShareMenusWith(IPlayerView& player) = 0;
    // The window as a parent of dialogs and of the update check; may be null.
    virtual QWidget* Widget() = 0;
};

class IAreaFrameView
{
public:
    virtual ~IAreaFrameView() {}
    virtual void SetCurrentVideoProvider(Tolbek::Core::Property const& provider) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void OnPause() = 0;
    virtual void OnResume() = 0;
};

class ICountdownView
{
public:
    virtual ~ICountdownView() {}
    virtual void UpdateText(IGeneralSettingsController const& settings) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void StartCountdown() = 0;
    virtual void close() = 0;
};

class IPlayerView
{
public:
    virtual ~IPlayerView() {}
    virtual void SetMediaProject(boost::shared_ptr<IProject> const& project) = 0;
    virtual void SetConvertationSettingsController(boost::shared_ptr<IConvertationSettingsController> const& c) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Stops a running conversion and returns when it has ended.
    virtual void StopConversion() = 0;
    // The player's own menu bar (null when it has none).
    virtual QMenuBar* MenuBar() = 0;
};

class ISettingsDialogView
{
public:
    virtual ~ISettingsDialogView() {}
    virtual void setModal(bool modal) = 0;
    // Runs the dialog modally (through the dialog presenter).
    virtual int exec() = 0;
};

// How the controller makes what it owns. DefaultControllerParts() gives the program's own.
struct ControllerParts
{
    std::function<boost::shared_ptr<IUserSettingsController>()> userSettings;
    std::function<std::unique_ptr<IAreaFrameView>()> areaFrame;
    std::function<std::unique_ptr<AbstractCaptureTrayMenu>()> trayMenu;
    std::function<boost::shared_ptr<ICaptureSourceSettingsProvider>()> captureSourceSettings;
    std::function<std::unique_ptr<ISettingsDialogView>(boost::shared_ptr<IGeneralSettingsController> const&,
                                                       boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> const&,
                                                       IVistrelAppController*)>
        settingsDialog;
    std::function<boost::shared_ptr<IMainWindowView>(boost::shared_ptr<ICaptureSourceSettingsProvider> const&,
                                                     IVistrelAppController*)>
        mainWindow;
    std::function<boost::intrusive_ptr<ICaptureController>(IVistrelAppController*)> captureController;
    std::function<std::unique_ptr<ICountdownView>(int seconds, ICountdownNotificationHandler*)> countdown;
    std::function<std::unique_ptr<IPlayerView>(IVistrelAppController*)> player;
    // The update check over a window (automatic or asked for by the user).
    std::function<void(QWidget* parent, bool automatic)> checkForUpdates;
    // The current rectangle of a window, by its number.
    std::function<QRect(long long windowNumber)> windowRect;
    // Whether the sound server answers now (false only when it hangs: a player made then waits
    // for it, its sound output connecting to it, and holds the window).
    std::function<bool()> soundServerAnswers;
};

ControllerParts DefaultControllerParts();

} // namespace Vistrel
} // namespace Tolbek
