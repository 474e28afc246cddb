#pragma once

#include <QKeySequence>

#include <map>

#include "sdk/gui/GlobalHotkeyManager.h"

namespace Tolbek {
namespace Vistrel {

class IVistrelAppController;

// The application's two system-wide hot keys: start/stop and pause/resume of a recording. Their key
// sequences live in the general settings as portable text.
class GlobalHotkeyManager
{
public:
    typedef std::map<QKeySequence, Tolbek::Gui::GlobalHotkeyManager::Collision> CollisionMap;

    // Reads the stored sequences and registers both hot keys. A null controller throws
    // std::logic_error "Invalid application controller".
    explicit GlobalHotkeyManager(IVistrelAppController* controller);
    ~GlobalHotkeyManager();

    GlobalHotkeyManager(GlobalHotkeyManager const&) = delete;
    GlobalHotkeyManager& operator=(GlobalHotkeyManager const&) = delete;

    QKeySequence const& GetStartStopKeySequence() const { return m_startStop.GetKeySequence(); }
    QKeySequence const& GetPauseResumeKeySequence() const { return m_pauseResume.GetKeySequence(); }

    // Re-registers the hot key with the new sequence and stores it.
    void SetStartStopKeySequence(QKeySequence const& sequence);
    void SetPauseResumeKeySequence(QKeySequence const& sequence);

    // Collisions of candidate sequences (one entry per colliding sequence: 0 used by this application,
    // 1 held by another application); without arguments, of the registered hot keys.
    CollisionMap CheckCollision(QKeySequence const& startStop, QKeySequence const& pauseResume) const;
    CollisionMap CheckCollision() const;

    void DisableHotkeys();
    void EnableHotkeys();

    void TriggeredStartStopHandler(Tolbek::Gui::GlobalHotkey const& hotkey) const;
    void TriggeredPauseResumeHandler(Tolbek::Gui::GlobalHotkey const& hotkey) const;

private:
    void RegisterStartStop();
    void RegisterPauseResume();
    static CollisionMap Convert(Tolbek::Gui::GlobalHotkeyManager::CollisionMap const& answer);

    IVistrelAppController* m_controller;
    Tolbek::Gui::GlobalHotkey m_startStop;
    Tolbek::Gui::GlobalHotkey m_pauseResume;
};

}  // namespace Vistrel
}  // namespace Tolbek
