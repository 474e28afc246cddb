/*
 * Connects two system-wide hot keys, start/stop and pause/resume, with the application controller.
 * The constructor reads their sequences from the general settings and registers them with the
 * shared Gui::GlobalHotkeyManager; the setters replace a registration and save the new sequence. A
 * key press comes back through a bound handler, which chooses the action from the controller's
 * current state. The controller is held as a plain pointer and must outlive this object.
 */
#include "UI/MainWindow/GlobalHotkeyManager.h"

#include <boost/bind/bind.hpp>
#include <boost/throw_exception.hpp>

#include <stdexcept>

#include "ApplicationController/IVistrelAppController.h"
#include "Settings/IUserSettingsController.h"
#include "sdk/core/Exception.h"

namespace Tolbek {
namespace Vistrel {

namespace {

// Asked for anew at each use, not cached. No pointer in the chain is checked, so the user settings
// controller must already exist when this object is constructed.
boost::shared_ptr<IGeneralSettingsController> GeneralSettings(IVistrelAppController* controller)
{
    return controller->GetUserSettingsController()->GetGeneralSettingsController();
}

}  // namespace

GlobalHotkeyManager::GlobalHotkeyManager(IVistrelAppController* controller)
    : m_controller(controller),
      m_startStop(QStringLiteral("captureStartStop"), QKeySequence()),
      m_pauseResume(QStringLiteral("capturePauseResume"), QKeySequence())
{
    // Thrown before anything is registered, which matters because the destructor does not run for
    // a constructor that throws.
    if (!m_controller)
        BOOST_THROW_EXCEPTION(Tolbek::AddStack(std::logic_error("Invalid application controller")));
    boost::shared_ptr<IGeneralSettingsController> const settings = GeneralSettings(m_controller);
    // Reads the same portable notation the setters write, so a saved key does not depend on the
    // interface language. An empty text gives an empty sequence.
    m_startStop.SetKeySequence(
        QKeySequence::fromString(settings->GetGlobalHotkeyStartStopCapture(), QKeySequence::PortableText));
    m_pauseResume.SetKeySequence(
        QKeySequence::fromString(settings->GetGlobalHotkeyPauseResumeCapture(), QKeySequence::PortableText));
    RegisterStartStop();
    RegisterPauseResume();
}

GlobalHotkeyManager::~GlobalHotkeyManager()
{
    // The registered callbacks hold a bare this pointer, so both must be gone from the shared
    // manager before the object is.
    Gui::GlobalHotkeyManager& manager = Gui::GlobalHotkeyManager::GetInstance();
    manager.UnregisterHotkey(m_startStop);
    manager.UnregisterHotkey(m_pauseResume);
}

void GlobalHotkeyManager::RegisterStartStop()
{
    Gui::GlobalHotkeyManager::GetInstance().RegisterHotkey(
        m_startStop, boost::bind(&GlobalHotkeyManager::TriggeredStartStopHandler, this, boost::placeholders::_1), true);
}

void GlobalHotkeyManager::RegisterPauseResume()
{
    Gui::GlobalHotkeyManager::GetInstance().RegisterHotkey(
        m_pauseResume, boost::bind(&GlobalHotkeyManager::TriggeredPauseResumeHandler, this, boost::placeholders::_1),
        true);
}

void GlobalHotkeyManager::SetStartStopKeySequence(QKeySequence const& sequence)
{
    // Unregister first, while m_startStop still carries the sequence it was registered with; after
    // SetKeySequence it would describe the new key.
    Gui::GlobalHotkeyManager::GetInstance().UnregisterHotkey(m_startStop);
    m_startStop.SetKeySequence(sequence);
    RegisterStartStop();
    // Saved last: if registering throws, the stored setting keeps its previous value.
    GeneralSettings(m_controller)->SetGlobalHotkeyStartStopCapture(sequence.toString(QKeySequence::PortableText));
}

void GlobalHotkeyManager::SetPauseResumeKeySequence(QKeySequence const& sequence)
{
    // The same order as for start/stop: remove the old key, change it, register it, then save.
    Gui::GlobalHotkeyManager::GetInstance().UnregisterHotkey(m_pauseResume);
    m_pauseResume.SetKeySequence(sequence);
    RegisterPauseResume();
    GeneralSettings(m_controller)->SetGlobalHotkeyPauseResumeCapture(sequence.toString(QKeySequence::PortableText));
}

// Drops the hot key's identity and keeps only its sequence. If two entries share one sequence,
// they merge and the later one in iteration order wins.
GlobalHotkeyManager::CollisionMap GlobalHotkeyManager::Convert(Gui::GlobalHotkeyManager::CollisionMap const& answer)
{
    CollisionMap result;
    for (auto const& entry : answer)
        result[entry.first.GetKeySequence()] = entry.second;
    return result;
}

GlobalHotkeyManager::CollisionMap GlobalHotkeyManager::CheckCollision(QKeySequence const& startStop,
                                                                      QKeySequence const& pauseResume) const
{
    Gui::GlobalHotkeyManager::HotkeyList const current = {m_startStop, m_pauseResume};
    // The candidates are copies that differ from the members only in their sequence, so a proposed
    // pair can be tested without changing or re-registering the active one.
    Gui::GlobalHotkey startStopCandidate = m_startStop;
    startStopCandidate.SetKeySequence(startStop);
    Gui::GlobalHotkey pauseResumeCandidate = m_pauseResume;
    pauseResumeCandidate.SetKeySequence(pauseResume);
    Gui::GlobalHotkeyManager::HotkeyList const candidates = {startStopCandidate, pauseResumeCandidate};
    return Convert(Gui::GlobalHotkeyManager::GetInstance().CheckCollision(candidates, current));
}

// Passes two empty lists, so neither a proposed pair nor the pair held here is handed over.
GlobalHotkeyManager::CollisionMap GlobalHotkeyManager::CheckCollision() const
{
    return Convert(Gui::GlobalHotkeyManager::GetInstance().CheckCollision(Gui::GlobalHotkeyManager::HotkeyList(),
                                                                          Gui::GlobalHotkeyManager::HotkeyList()));
}

void GlobalHotkeyManager::DisableHotkeys()
{
    // Acts on the shared manager and leaves the two members and the saved settings untouched, so
    // EnableHotkeys needs no sequences to be set again.
    Gui::GlobalHotkeyManager::GetInstance().DisableAllHotkeys();
}

void GlobalHotkeyManager::EnableHotkeys()
{
    Gui::GlobalHotkeyManager::GetInstance().EnableAllHotkeys();
}

// One key toggles: a running capture is stopped, otherwise one is started. HOTKEY tells the
// controller where the request came from.
void GlobalHotkeyManager::TriggeredStartStopHandler(Gui::GlobalHotkey const& hotkey) const
{
    if (hotkey != m_startStop)
        return;
    if (m_controller->IsCapturing())
        m_controller->StopCapture(false, IVistrelAppController::HOTKEY);
    else
        m_controller->StartCapture(IVistrelAppController::HOTKEY);
}

void GlobalHotkeyManager::TriggeredPauseResumeHandler(Gui::GlobalHotkey const& hotkey) const
{
    if (hotkey != m_pauseResume)
        return;
    // Without a running capture the key does nothing. During one, a paused recording resumes and
    // an active one pauses.
    if (!m_controller->IsCapturing())
        return;
    if (m_controller->IsPaused())
        m_controller->ResumeCapture(IVistrelAppController::HOTKEY);
    else
        m_controller->PauseCapture(IVistrelAppController::HOTKEY);
}

}  // namespace Vistrel
}  // namespace Tolbek
