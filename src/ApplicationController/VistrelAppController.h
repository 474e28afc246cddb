#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include <boost/optional.hpp>

#include "ApplicationController/ControllerParts.h"
#include "ApplicationController/ICountdownNotificationHandler.h"
#include "ApplicationController/IVistrelAppController.h"
#include "Core/CaptureSource/ICaptureEvent.h"
#include "Tracking/StatisticsHandler.h"
#include "UI/MainWindow/GlobalHotkeyManager.h"
#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Gui {
class AlertBox;
class Dock;
class LookAndFeelManager;
}
namespace Vistrel {

class ICaptureController;
class ICaptureSourceSettingsProvider;

// The centre of the program: owns every settings controller, window and the capture controller for
// the whole run and carries out start (with its countdown), pause, resume, stop, cancel and load.
// Everything runs on the main thread except ProcessCaptureEvent.
class VistrelAppController : public IVistrelAppController,
                             ICountdownNotificationHandler,
                             ICaptureEventHandler
{
    Q_DECLARE_TR_FUNCTIONS(Tolbek::Vistrel::VistrelAppController)

public:
    explicit VistrelAppController(boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> lookAndFeel);
    // With the parts given (tests); an empty part is taken from DefaultControllerParts().
    VistrelAppController(boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> lookAndFeel, ControllerParts parts);
    ~VistrelAppController() override;

    VistrelAppController(VistrelAppController const&) = delete;
    VistrelAppController& operator=(VistrelAppController const&) = delete;

    // IVistrelAppController
    void Quit() override;
    void CheckForUpdates(bool automatic) override;
    void ShowAboutDialog() override;
    void ShowSettingsDialog() override;
    void ShowMainWindow() override;
    bool IsCapturing() const override;
    bool IsPaused() const override;
    void StartCapture(ActionSender sender) override;
    void PauseCapture(ActionSender sender) override;
    void ResumeCapture(ActionSender sender) override;
    void StopCapture(bool cancel, ActionSender sender) override;
    void LoadProject(std::string const& path) override;
    void LoadProject(boost::shared_ptr<IProject> const& project) override;
    void SetCaptureVolume(int volume) override;
    void ProcessCaptureEvent(ICaptureEvent const& event) override;
    void DeleteCurrentProject() override;
    QString GetBundlePath() override;
    QString GetProjectsDirectory() override;
    boost::shared_ptr<IUserSettingsController> GetUserSettingsController() override;
    boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> GetLookAndFeelManager() override;
    StatisticsHandler& GetStatisticsHandler() override;
    AbstractCaptureTrayMenu& GetCaptureTrayMenu() override;
    QString GetHomeURL(QString const& sourceTag) const override;
    QString GetHelpURL(QString const& sourceTag) const override;
    QString GetSoundflowerHelpURL() const override;
    GlobalHotkeyManager& GetGlobalHotkeyManager() override;

    // IRefCountable
    long AddRef() const override { return m_refCount.AddRefImpl(); }
    long GetRefCount() const override { return m_refCount.GetRefCountImpl(); }
    long Release() const override;

    // ICountdownNotificationHandler
    void ProcessCountdownNotification() override;

    // The rectangle a recording of the device tree captures, in global screen coordinates: its
    // "capture_area_global" for a display area, the window's current bounds for a window. Throws
    // when the tree holds neither.
    QRect CapturedRect(Tolbek::Core::Property const& device) const;

    // The alerts' texts: why a recording ended by itself (folder: the projects folder), and why a
    // start failed (the informative text under the start-failure alert).
    static QString EndedByItselfText(CaptureEventCode code, CaptureEventCause const& cause, QString const& folder);
    static QString StartFailureText(CaptureEventCause const& cause, QString const& folder);

private:
    StatisticsHandler::ExtendCaptureInfo GatherCaptureInfo() const;
    boost::shared_ptr<IGeneralSettingsController> GeneralSettings() const;
    // What a start that failed after the checks does: log, report, undo what shows, tell the user
    // why (the failure's cause as the box's informative text).
    void HandleFailedStart(std::string const& what, std::exception_ptr const& failure);
    // Tells the user why a recording ended by itself and that it was kept.
    void ShowEndedByItselfAlert(CaptureEventCode code, CaptureEventCause const& cause,
                                boost::shared_ptr<IProject> const& recorded);
    // Runs one of the controller's alerts; starts asked for meanwhile are ignored.
    void RunAlert(Tolbek::Gui::AlertBox& box);
    // True when the user chose to change the hot keys instead of starting.
    bool CollisionAlertAsksForSettings();
    bool IsCountdownRunning() const { return m_countdownWindow != nullptr; }
    // Asks the sound server again every PLAYER_WAIT_INTERVAL_MS and opens the player with the
    // recording once it answers, unless another recording or bundle came meanwhile.
    void OpenPlayerOnceTheSoundServerAnswers(boost::shared_ptr<IProject> const& recorded);
    static constexpr int PLAYER_WAIT_INTERVAL_MS = 1000;

    ControllerParts m_parts;

    // The first capture event of the running recording, with its cause: set on a capture thread,
    // taken by the stop it brings about.
    struct EndCause
    {
        CaptureEventCode code;
        CaptureEventCause cause;
    };
    std::mutex m_endCauseMutex;
    boost::optional<EndCause> m_endCause;
    bool m_alertOpen = false;
    bool m_quitting = false;   // a stop made by Quit: no player, no alert

    Tolbek::RefCountImpl m_refCount;
    boost::shared_ptr<IProject> m_currentProject;
    boost::shared_ptr<IUserSettingsController> m_userSettings;
    boost::intrusive_ptr<ICaptureController> m_captureController;
    std::unique_ptr<IPlayerView> m_player;
    boost::shared_ptr<IMainWindowView> m_mainWindow;
    std::unique_ptr<IAreaFrameView> m_areaFrame;
    std::unique_ptr<ICountdownView> m_countdownWindow;
    std::unique_ptr<AbstractCaptureTrayMenu> m_trayMenu;
    boost::shared_ptr<ICaptureSourceSettingsProvider> m_captureSourceSettings;
    boost::shared_ptr<Tolbek::Gui::Dock> m_dock;
    boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> m_lookAndFeel;
    std::unique_ptr<StatisticsHandler> m_statisticsHandler;
    // Lives for the rest of the process once made (the program's dialog is never deleted here).
    std::unique_ptr<ISettingsDialogView> m_settingsDialog;
    GlobalHotkeyManager m_hotkeys;
    std::unique_ptr<QTimer> m_playerWaiting;
};

} // namespace Vistrel
} // namespace Tolbek
