/*
 * Turns named hot keys into passive X key grabs and calls their handlers when the keys are
 * pressed. RegisterHotkey resolves a sequence to a keycode and modifiers, and Apply brings the
 * grab in line with the entry's state and the global switch. Key events arrive through a socket
 * notifier or a queued call, both ending in ProcessEvents. m_entries, keyed by name, is the shared
 * state, and entries with the same key share one grab, so grabs must be given up through Release.
 */
#include "sdk/gui/GlobalHotkeyManager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <glog/logging.h>
#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

#include <set>

#include "host/x11/KeyGrabs.h"

namespace Tolbek {
namespace Gui {

// A key as the X server knows it; keycode 0 means that none was found.
struct GlobalHotkeyManager::Key
{
    uint8_t keycode = 0;
    uint16_t modifiers = 0;
    bool operator==(Key const& other) const { return keycode == other.keycode && modifiers == other.modifiers; }
};

// State of one registered name. grabbed says that this entry relies on the grab for its key, so
// several entries can have it set for a single grab on the server.
struct GlobalHotkeyManager::Entry
{
    GlobalHotkey hotkey;
    Handler handler;
    bool enabled = false;
    bool resolved = false;  // the sequence names a key of this keyboard
    Key key;
    bool grabbed = false;
    bool refused = false;  // the X server refused the grab
};

struct GlobalHotkeyManager::Connection
{
    std::unique_ptr<host::x11::KeyGrabs> grabs;
    std::unique_ptr<QSocketNotifier> notifier;

    // The notifier watches the descriptor obtained from grabs, so it has to go first.
    ~Connection() { notifier.reset(); }
};

namespace {

uint32_t KeySymOf(int qtKey)
{
    // Must precede the Latin-1 test, whose range also contains the letters: Qt::Key_B has to
    // become the lower-case XK_b, not the symbol for a capital B.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return uint32_t(XK_a + (qtKey - Qt::Key_A));
    // Both sets of codes run without gaps, so Key_F5 gives XK_F1 + 4, which is XK_F5.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return uint32_t(XK_F1 + (qtKey - Qt::Key_F1));
    if (qtKey >= Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde)
        return uint32_t(qtKey);  // Latin-1 keys share their codes with the X key symbols
    switch (qtKey) {
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Insert: return XK_Insert;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Pause: return XK_Pause;
    case Qt::Key_Print: return XK_Print;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_PageUp: return XK_Page_Up;
    case Qt::Key_PageDown: return XK_Page_Down;
    // 0 is X's NoSymbol.
    default: return 0;
    }
}

// Translates the four modifiers a hot key can use; others, such as Qt's KeypadModifier, are
// dropped.
uint16_t ModifiersOf(int combined)
{
    uint16_t modifiers = 0;
    if (combined & Qt::ShiftModifier)
        modifiers |= host::x11::kModShift;
    if (combined & Qt::ControlModifier)
        modifiers |= host::x11::kModControl;
    if (combined & Qt::AltModifier)
        modifiers |= host::x11::kModAlt;
    if (combined & Qt::MetaModifier)
        modifiers |= host::x11::kModMeta;
    return modifiers;
}

}  // namespace

GlobalHotkeyManager& GlobalHotkeyManager::GetInstance()
{
    // Held by pointer, so leaving the process does not run the destructor; the X server drops a
    // client's grabs when its connection closes.
    static GlobalHotkeyManager* instance = new GlobalHotkeyManager;
    return *instance;
}

GlobalHotkeyManager::GlobalHotkeyManager()
{
    // The grabs keep a connection of their own, with the host layer's error handling: a server
    // that goes away turns the hot keys off instead of ending the program.
    std::unique_ptr<Connection> connection(new Connection);
    connection->grabs = host::x11::KeyGrabs::Open();
    if (!connection->grabs) {
        LOG(ERROR) << "Global hot keys: cannot connect to the X server; hot keys are off";
        return;
    }
    // Stored only after a successful open, so a non-null m_connection implies that grabs is set.
    // Other methods rely on this.
    m_connection = std::move(connection);
}

GlobalHotkeyManager::~GlobalHotkeyManager()
{
    for (auto& entry : m_entries)
        Release(entry.second);
}

bool GlobalHotkeyManager::IsConnected() const
{
    return m_connection != nullptr;
}

void GlobalHotkeyManager::EnsureNotifier()
{
    // Before the application object exists nothing is made and the flag stays false, so the next
    // RegisterHotkey tries again.
    if (m_notifierMade || !m_connection || !QCoreApplication::instance())
        return;
    if (thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
    m_connection->notifier.reset(
        new QSocketNotifier(m_connection->grabs->FileDescriptor(), QSocketNotifier::Read));
    connect(m_connection->notifier.get(), &QSocketNotifier::activated, this, &GlobalHotkeyManager::ProcessEvents);
    m_notifierMade = true;
}

void GlobalHotkeyManager::ScheduleProcessEvents()
{
    // A reply wait may have read events into the connection's queue, which the socket no longer signals.
    if (m_processScheduled || !m_connection || !QCoreApplication::instance())
        return;
    // Several requests collapse into one queued call until ProcessEvents clears the flag. Queuing
    // also keeps handlers from running inside the method that asked.
    m_processScheduled = true;
    QMetaObject::invokeMethod(this, "ProcessEvents", Qt::QueuedConnection);
}

bool GlobalHotkeyManager::Resolve(QKeySequence const& sequence, Key& key) const
{
    if (!m_connection || sequence.isEmpty())
        return false;
    // Ctrl+Shift+K splits into the key K, looked up as a key symbol, and the Control and Shift
    // bits.
    int const combined = sequence[0];
    key.keycode = m_connection->grabs->KeycodeOf(KeySymOf(combined & ~Qt::KeyboardModifierMask));
    key.modifiers = ModifiersOf(combined);
    return key.keycode != 0;
}

bool GlobalHotkeyManager::Grab(Key const& key) const
{
    // Needs a connection; callers get here only with a key that Resolve accepted, which implies
    // one.
    return m_connection->grabs->Grab(key.keycode, key.modifiers);
}

void GlobalHotkeyManager::Ungrab(Key const& key) const
{
    // Without the grab the key's release may go elsewhere.
    m_down.erase(key.keycode);
    m_connection->grabs->Ungrab(key.keycode, key.modifiers);
}

void GlobalHotkeyManager::Apply(Entry& entry)
{
    // Safe to repeat: nothing happens when the grab already matches the wish. A refused entry
    // stays ungrabbed, so the next Apply that wants it tries again.
    bool const wanted = entry.enabled && m_allEnabled && entry.resolved;
    if (wanted && !entry.grabbed) {
        // Two registered hot keys with one sequence share one grab.
        bool shared = false;
        for (auto const& other : m_entries) {
            if (&other.second != &entry && other.second.grabbed && other.second.key == entry.key)
                shared = true;
        }
        if (shared || Grab(entry.key)) {
            entry.grabbed = true;
            entry.refused = false;
        } else {
            entry.refused = true;
            LOG(ERROR) << "Global hot key " << entry.hotkey.GetKeySequence().toString().toStdString()
                       << " is held by another application";
        }
        ScheduleProcessEvents();
    } else if (!wanted && entry.grabbed) {
        Release(entry);
    }
}

void GlobalHotkeyManager::Release(Entry& entry)
{
    if (!entry.grabbed || !m_connection)
        return;
    // Cleared before the early return below, so this hot key stops firing even if the grab stays.
    // With "play" and "pause" both on Ctrl+K, releasing "play" keeps the grab and releasing
    // "pause" then ends it.
    entry.grabbed = false;
    for (auto const& other : m_entries) {
        if (&other.second != &entry && other.second.grabbed && other.second.key == entry.key)
            return;  // still needed by the other hot key
    }
    Ungrab(entry.key);
}

void GlobalHotkeyManager::RegisterHotkey(GlobalHotkey const& hotkey, Handler const& handler, bool enabled)
{
    EnsureNotifier();
    auto existing = m_entries.find(hotkey.GetName());
    if (existing != m_entries.end()) {
        // Release before erasing, or the grab would remain with no entry left to give it up.
        Release(existing->second);
        m_entries.erase(existing);
    }
    Entry& entry = m_entries[hotkey.GetName()];
    entry.hotkey = hotkey;
    entry.handler = handler;
    entry.enabled = enabled;
    entry.resolved = Resolve(hotkey.GetKeySequence(), entry.key);
    // An empty sequence is a valid way to register a hot key without a key, so it is not logged.
    if (!entry.resolved && !hotkey.GetKeySequence().isEmpty() && m_connection) {
        LOG(ERROR) << "Global hot key " << hotkey.GetKeySequence().toString().toStdString()
                   << " names no key of this keyboard";
    }
    Apply(entry);
}

void GlobalHotkeyManager::UnregisterHotkey(GlobalHotkey const& hotkey)
{
    auto it = m_entries.find(hotkey.GetName());
    if (it == m_entries.end())
        return;
    Release(it->second);
    m_entries.erase(it);
}

void GlobalHotkeyManager::DisableAllHotkeys()
{
    // Each entry's own enabled flag is untouched, so EnableAllHotkeys brings back only those
    // registered as enabled. One registered meanwhile is stored and waits for that call.
    m_allEnabled = false;
    for (auto& entry : m_entries)
        Apply(entry.second);
}

void GlobalHotkeyManager::EnableAllHotkeys()
{
    m_allEnabled = true;
    for (auto& entry : m_entries)
        Apply(entry.second);
}

bool GlobalHotkeyManager::IsGrabbed(QString const& name) const
{
    auto it = m_entries.find(name);
    return it != m_entries.end() && it->second.grabbed;
}

GlobalHotkeyManager::CollisionMap GlobalHotkeyManager::CheckCollision(HotkeyList const& candidatesIn,
                                                                      HotkeyList const& current) const
{
    HotkeyList candidates = candidatesIn;
    std::set<QString> replaced;
    if (candidates.empty() && current.empty()) {
        for (auto const& entry : m_entries)
            candidates.push_back(entry.second.hotkey);
    }
    for (GlobalHotkey const& hotkey : current)
        replaced.insert(hotkey.GetName());
    for (GlobalHotkey const& hotkey : candidates)
        replaced.insert(hotkey.GetName());

    // The hot keys as they would stand: the registered ones not replaced, then the candidates.
    HotkeyList standing;
    // Say "play" is Ctrl+K and "stop" is Ctrl+L, and the candidate sets "play" to Ctrl+L. "stop"
    // is still standing, so the result is COLLISION_OWN; if current lists "stop", it drops out and
    // no own collision is found. Disabled hot keys count as standing too.
    for (auto const& entry : m_entries) {
        if (!replaced.count(entry.first))
            standing.push_back(entry.second.hotkey);
    }

    CollisionMap result;
    for (size_t i = 0; i < candidates.size(); ++i) {
        GlobalHotkey const& candidate = candidates[i];
        QKeySequence const& sequence = candidate.GetKeySequence();
        if (sequence.isEmpty())
            continue;
        bool own = false;
        for (GlobalHotkey const& other : standing)
            own = own || (other.GetName() != candidate.GetName() && other.GetKeySequence() == sequence);
        for (size_t j = 0; j < candidates.size(); ++j)
            own = own || (j != i && candidates[j].GetName() != candidate.GetName() &&
                          candidates[j].GetKeySequence() == sequence);
        if (own) {
            result[candidate] = COLLISION_OWN;
            continue;
        }
        Key key;
        // With no connection or no such key there is nothing to ask the server, so the candidate
        // gets no entry in the result.
        if (!Resolve(sequence, key))
            continue;
        // A grab this process already holds for the same key is no collision; a grab the server
        // refused to one of our hot keys of the same key is.
        bool held = false;
        bool refused = false;
        for (auto const& entry : m_entries) {
            if (entry.second.resolved && entry.second.key == key) {
                held = held || entry.second.grabbed;
                refused = refused || entry.second.refused;
            }
        }
        if (held)
            continue;
        // The server is probed with a real grab, undone at once on success. The held test above
        // guarantees that this Ungrab does not take away a grab some entry relies on.
        if (refused || !Grab(key)) {
            result[candidate] = COLLISION_SYSTEM;
        } else {
            Ungrab(key);
        }
    }
    const_cast<GlobalHotkeyManager*>(this)->ScheduleProcessEvents();
    return result;
}

void GlobalHotkeyManager::ProcessEvents()
{
    // Cleared first, so that a handler which registers a hot key can schedule another pass.
    m_processScheduled = false;
    if (!m_connection)
        return;
    // Handlers are copied and run after the loops, because they may register or unregister hot
    // keys and so change m_entries.
    std::vector<std::pair<Handler, GlobalHotkey>> fired;
    for (host::x11::KeyEvent const& event : m_connection->grabs->TakeEvents()) {
        if (!event.press) {
            m_down.erase(event.keycode);
            continue;
        }
        // A key held down repeats its press: only the first one counts.
        bool const repeat = !m_down.insert(event.keycode).second;
        for (auto const& entry : m_entries) {
            Entry const& e = entry.second;
            if (!repeat && e.grabbed && e.key.keycode == event.keycode && e.key.modifiers == event.modifiers &&
                e.handler)
                fired.emplace_back(e.handler, e.hotkey);
        }
    }
    // On a broken connection the method returns before the calls below, so presses gathered in
    // this pass are dropped.
    if (m_connection->grabs->IsBroken()) {
        LOG(ERROR) << "Global hot keys: the connection to the X server broke; hot keys are off";
        m_connection->notifier.reset();
        return;
    }
    for (auto& call : fired)
        call.first(call.second);
}

}  // namespace Gui
}  // namespace Tolbek
