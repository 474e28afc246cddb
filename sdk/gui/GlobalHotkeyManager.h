#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <boost/function.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Tolbek {
namespace Gui {

// One named, system-wide hot key. Only the first key of the sequence counts.
class GlobalHotkey
{
public:
    GlobalHotkey() {}
    explicit GlobalHotkey(QString const& name, QKeySequence const& sequence = QKeySequence())
        : m_name(name), m_sequence(sequence)
    {
    }

    QString const& GetName() const { return m_name; }
    QKeySequence const& GetKeySequence() const { return m_sequence; }
    void SetKeySequence(QKeySequence const& sequence) { m_sequence = sequence; }

    bool operator==(GlobalHotkey const& other) const
    {
        return m_name == other.m_name && m_sequence == other.m_sequence;
    }
    bool operator!=(GlobalHotkey const& other) const { return !(*this == other); }
    bool operator<(GlobalHotkey const& other) const
    {
        if (m_name != other.m_name)
            return m_name < other.m_name;
        return m_sequence < other.m_sequence;
    }

private:
    QString m_name;
    QKeySequence m_sequence;
};

// The process's system-wide hot keys, as passive key grabs on the X server's root window (each grab
// also with Caps Lock and Num Lock on). Ctrl is the Control key, Alt Mod1, Meta Mod4. A pressed hot key
// calls its handler on the main thread, from the Qt event loop. Hot keys are named; registering a name
// again replaces the earlier hot key of that name.
class GlobalHotkeyManager : public QObject
{
    Q_OBJECT
public:
    enum Collision {
        COLLISION_OWN = 0,     // another hot key of this application uses the sequence
        COLLISION_SYSTEM = 1,  // the X server refuses the grab: another client holds the sequence
    };
    typedef boost::function<void(GlobalHotkey const&)> Handler;
    typedef std::vector<GlobalHotkey> HotkeyList;
    typedef std::map<GlobalHotkey, Collision> CollisionMap;

    // The process's manager, made on first use; call it on the main thread.
    static GlobalHotkeyManager& GetInstance();

    void RegisterHotkey(GlobalHotkey const& hotkey, Handler const& handler, bool enabled);
    // Unregisters the hot key of the same name.
    void UnregisterHotkey(GlobalHotkey const& hotkey);

    // Collisions of the candidate hot keys, as they would stand if the candidates replaced the registered
    // hot keys of the same names (the hot keys of "current" being the ones the candidates replace).
    // With both lists empty, the registered hot keys are checked as they are.
    CollisionMap CheckCollision(HotkeyList const& candidates, HotkeyList const& current) const;

    // Switch every registered hot key off (its grab is released) and on again.
    void DisableAllHotkeys();
    void EnableAllHotkeys();
    bool AreHotkeysEnabled() const { return m_allEnabled; }

    // Whether a connection to the X server exists; without one the hot keys never fire.
    bool IsConnected() const;
    // Whether the hot key of that name currently holds its grab (registered, enabled, not refused).
    bool IsGrabbed(QString const& name) const;

    ~GlobalHotkeyManager() override;

private slots:
    void ProcessEvents();

private:
    struct Key;
    struct Entry;
    struct Connection;

    GlobalHotkeyManager();
    void EnsureNotifier();
    void ScheduleProcessEvents();
    bool Resolve(QKeySequence const& sequence, Key& key) const;
    // Grabs every lock variant; false when the server refused one (the others are released again).
    bool Grab(Key const& key) const;
    void Ungrab(Key const& key) const;
    void Apply(Entry& entry);
    void Release(Entry& entry);

    std::unique_ptr<Connection> m_connection;
    std::map<QString, Entry> m_entries;
    bool m_allEnabled = true;
    bool m_notifierMade = false;
    bool m_processScheduled = false;
    mutable std::set<uint8_t> m_down;  // keys of grabbed hot keys now held down
};

}  // namespace Gui
}  // namespace Tolbek
