#pragma once

#include <QString>

#include <boost/shared_ptr.hpp>

#include <string>

class AbstractCaptureTrayMenu;

namespace Tolbek {
namespace Gui {
class LookAndFeelManager;
}
namespace Vistrel {

class ICaptureEvent;
class IProject;
class IUserSettingsController;
class StatisticsHandler;
class GlobalHotkeyManager;

// The one door to the application controller: capture actions, dialogs, projects and the shared
// services. Every operation runs on the main thread except ProcessCaptureEvent.
class IVistrelAppController
{
public:
    // Who asked for a capture action; reaches the usage statistics as "METHOD".
    enum ActionSender {
        UNKNOWN = 0,  // the controller itself
        BAR = 1,      // the main window's buttons
        MENU = 2,     // the menu bar
        HOTKEY = 3,   // a global hot key
        TRAY = 4,     // the menu-bar status items
    };

    virtual ~IVistrelAppController() {}

    virtual void Quit() = 0;
    virtual void CheckForUpdates(bool automatic) = 0;
    virtual void ShowAboutDialog() = 0;
    virtual void ShowSettingsDialog() = 0;
    virtual void ShowMainWindow() = 0;
    virtual bool IsCapturing() const = 0;
    virtual bool IsPaused() const = 0;
    virtual void StartCapture(ActionSender sender) = 0;
    virtual void PauseCapture(ActionSender sender) = 0;
    virtual void ResumeCapture(ActionSender sender) = 0;
    virtual void StopCapture(bool cancel, ActionSender sender) = 0;
    virtual void LoadProject(std::string const& path) = 0;
    virtual void LoadProject(boost::shared_ptr<Tolbek::Vistrel::IProject> const& project) = 0;
    virtual void SetCaptureVolume(int volume) = 0;
    virtual void ProcessCaptureEvent(ICaptureEvent const& event) = 0;
    virtual void DeleteCurrentProject() = 0;
    virtual QString GetBundlePath() = 0;
    virtual QString GetProjectsDirectory() = 0;
    virtual boost::shared_ptr<Tolbek::Vistrel::IUserSettingsController> GetUserSettingsController() = 0;
    virtual boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> GetLookAndFeelManager() = 0;
    virtual StatisticsHandler& GetStatisticsHandler() = 0;
    virtual AbstractCaptureTrayMenu& GetCaptureTrayMenu() = 0;
    virtual QString GetHomeURL(QString const& sourceTag) const = 0;
    virtual QString GetHelpURL(QString const& sourceTag) const = 0;
    virtual QString GetSoundflowerHelpURL() const = 0;
    virtual GlobalHotkeyManager& GetGlobalHotkeyManager() = 0;
};

}  // namespace Vistrel
}  // namespace Tolbek
