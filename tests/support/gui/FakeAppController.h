#pragma once

// A recording stand-in for the application controller: every call lands in `calls`, in order, as a
// text such as "StartCapture(BAR)", "StopCapture(true,TRAY)", "LoadProject(/p/x.tvlproj)",
// "SetCaptureVolume(80)". The answers are the public fields; the controller changes none of them
// itself (a test that wants StartCapture to start sets `capturing`, or uses onCall).

#include "ApplicationController/IVistrelAppController.h"
#include "FakeSettings.h"

#include <QString>

#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

class FakeAppController : public IVistrelAppController
{
public:
    FakeAppController();
    ~FakeAppController() override;

    // The sender as the call texts name it: UNKNOWN, BAR, MENU, HOTKEY, TRAY (a number otherwise).
    static std::string SenderName(ActionSender sender);

    std::vector<std::string> calls;
    // Called after each call is recorded, with its text (for a test that reacts, e.g. sets capturing).
    std::function<void(std::string const&)> onCall;

    bool capturing = false;
    bool paused = false;
    QString bundlePath = "/tmp/Vistrel.app";
    QString projectsDirectory = "/tmp/Vistrel Projects";
    QString homeURL = "https://vistrel.example/home";
    QString helpURL = "https://vistrel.example/help";
    QString soundflowerHelpURL = "https://vistrel.example/aurwick";
    // Fake settings by default; a test may put a real controller here.
    boost::shared_ptr<FakeUserSettingsController> fakeUserSettings;
    boost::shared_ptr<IUserSettingsController> userSettings;
    boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> lookAndFeel;  // null unless a test sets one
    // Not owned. GetCaptureTrayMenu and GetGlobalHotkeyManager throw std::logic_error while unset.
    AbstractCaptureTrayMenu* trayMenu = nullptr;
    GlobalHotkeyManager* hotkeyManager = nullptr;
    // Not owned; when unset the controller's own statistics handler answers.
    StatisticsHandler* statistics = nullptr;

    void Quit() override;
    void CheckForUpdates(bool automatic) override;
    void ShowAboutDialog() override;
    void ShowSettingsDialog() override;
    void ShowMainWindow() override;
    bool IsCapturing() const override { return capturing; }
    bool IsPaused() const override { return paused; }
    void StartCapture(ActionSender sender) override;
    void PauseCapture(ActionSender sender) override;
    void ResumeCapture(ActionSender sender) override;
    void StopCapture(bool cancel, ActionSender sender) override;
    void LoadProject(std::string const& path) override;
    // Recorded as "LoadProject(<project>)" with GetProjectPath(), or "null".
    void LoadProject(boost::shared_ptr<IProject> const& project) override;
    void SetCaptureVolume(int volume) override;
    // Recorded as "ProcessCaptureEvent()".
    void ProcessCaptureEvent(ICaptureEvent const& event) override;
    void DeleteCurrentProject() override;
    QString GetBundlePath() override { return bundlePath; }
    QString GetProjectsDirectory() override { return projectsDirectory; }
    boost::shared_ptr<IUserSettingsController> GetUserSettingsController() override { return userSettings; }
    boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> GetLookAndFeelManager() override { return lookAndFeel; }
    StatisticsHandler& GetStatisticsHandler() override;
    AbstractCaptureTrayMenu& GetCaptureTrayMenu() override;
    QString GetHomeURL(QString const& sourceTag) const override;
    QString GetHelpURL(QString const& sourceTag) const override;
    QString GetSoundflowerHelpURL() const override { return soundflowerHelpURL; }
    GlobalHotkeyManager& GetGlobalHotkeyManager() override;

    // The projects a test's LoadProject(project) calls handed over, in order.
    std::vector<boost::shared_ptr<IProject>> loadedProjects;

private:
    void Record(std::string const& call);

    std::unique_ptr<StatisticsHandler> m_ownStatistics;
};

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek
