/*
 * Turns action calls on the application controller into texts appended to `calls`, each then
 * passed to `onCall`. No action is carried out: the capture state changes only when a test or its
 * hook writes the public fields. The getters leave no record and answer from those fields. Where a
 * reference must be returned and the field is unset, the tray menu and hot-key getters throw,
 * while statistics fall back to a handler made on demand.
 */
#include "FakeAppController.h"

#include "CaptureProject/IProject.h"
#include "Tracking/StatisticsHandler.h"

#include <stdexcept>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

// userSettings copies fakeUserSettings, so the latter must stay declared first in the class; both
// then share one object until a test replaces userSettings.
FakeAppController::FakeAppController()
    : fakeUserSettings(new FakeUserSettingsController()), userSettings(fakeUserSettings)
{
}

// Defined here because deleting m_ownStatistics needs the complete StatisticsHandler type.
FakeAppController::~FakeAppController() = default;

std::string FakeAppController::SenderName(ActionSender sender)
{
    switch (sender) {
    case UNKNOWN:
        return "UNKNOWN";
    case BAR:
        return "BAR";
    case MENU:
        return "MENU";
    case HOTKEY:
        return "HOTKEY";
    case TRAY:
        return "TRAY";
    }
    return std::to_string(int(sender));
}

void FakeAppController::Record(std::string const& call)
{
    // Stored before the hook runs, so onCall already finds the text at the end of `calls`. A hook
    // that calls the controller again adds its texts after this one.
    calls.push_back(call);
    if (onCall)
        onCall(call);
}

void FakeAppController::Quit() { Record("Quit()"); }
void FakeAppController::CheckForUpdates(bool automatic)
{
    Record(std::string("CheckForUpdates(") + (automatic ? "true" : "false") + ")");
}
void FakeAppController::ShowAboutDialog() { Record("ShowAboutDialog()"); }
void FakeAppController::ShowSettingsDialog() { Record("ShowSettingsDialog()"); }
void FakeAppController::ShowMainWindow() { Record("ShowMainWindow()"); }
void FakeAppController::StartCapture(ActionSender sender) { Record("StartCapture(" + SenderName(sender) + ")"); }
void FakeAppController::PauseCapture(ActionSender sender) { Record("PauseCapture(" + SenderName(sender) + ")"); }
void FakeAppController::ResumeCapture(ActionSender sender) { Record("ResumeCapture(" + SenderName(sender) + ")"); }
void FakeAppController::StopCapture(bool cancel, ActionSender sender)
{
    Record(std::string("StopCapture(") + (cancel ? "true" : "false") + "," + SenderName(sender) + ")");
}
void FakeAppController::LoadProject(std::string const& path) { Record("LoadProject(" + path + ")"); }
void FakeAppController::LoadProject(boost::shared_ptr<IProject> const& project)
{
    // Kept before recording, so an onCall hook can look at the project; a null pointer is kept
    // too.
    loadedProjects.push_back(project);
    Record("LoadProject(" + (project ? project->GetProjectPath() : std::string("null")) + ")");
}
void FakeAppController::SetCaptureVolume(int volume) { Record("SetCaptureVolume(" + std::to_string(volume) + ")"); }
void FakeAppController::ProcessCaptureEvent(ICaptureEvent const&) { Record("ProcessCaptureEvent()"); }
void FakeAppController::DeleteCurrentProject() { Record("DeleteCurrentProject()"); }

StatisticsHandler& FakeAppController::GetStatisticsHandler()
{
    if (statistics)
        return *statistics;
    // Made at the first request and kept, so repeated calls return the same object while
    // `statistics` is unset.
    if (!m_ownStatistics)
        m_ownStatistics.reset(new StatisticsHandler());
    return *m_ownStatistics;
}

AbstractCaptureTrayMenu& FakeAppController::GetCaptureTrayMenu()
{
    if (!trayMenu)
        throw std::logic_error("FakeAppController: no tray menu set");
    return *trayMenu;
}

GlobalHotkeyManager& FakeAppController::GetGlobalHotkeyManager()
{
    if (!hotkeyManager)
        throw std::logic_error("FakeAppController: no hot-key manager set");
    return *hotkeyManager;
}

QString FakeAppController::GetHomeURL(QString const& sourceTag) const
{
    // The tag is appended as it stands, without URL encoding: "menu" adds "?source=menu".
    return sourceTag.isEmpty() ? homeURL : homeURL + "?source=" + sourceTag;
}

QString FakeAppController::GetHelpURL(QString const& sourceTag) const
{
    return sourceTag.isEmpty() ? helpURL : helpURL + "?source=" + sourceTag;
}

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek
