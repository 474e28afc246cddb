#pragma once
// Global mouse buttons: XInput 2 raw button events of every pointer, whichever window has the focus.
//
// The watcher reads on a connection of its own and starts no thread: its owner watches Fd() on the
// thread that created it (for example with a socket notifier of its event loop) and calls Dispatch()
// when it is readable, so every callback runs on that thread.

#include "host/x11/Connection.h"

#include <functional>
#include <memory>

namespace host::x11 {

enum class MouseButton { Left, Right, Middle, Other };

class MouseButtonWatcher {
public:
    using Callback = std::function<void(MouseButton button, bool pressed)>;

    // Selects raw button events on the root. Where the server lacks XInput 2 (or there is no server),
    // the watcher is inactive: Fd() is -1 and no callback ever runs.
    explicit MouseButtonWatcher(const char* displayName = nullptr);
    ~MouseButtonWatcher();
    MouseButtonWatcher(const MouseButtonWatcher&) = delete;
    MouseButtonWatcher& operator=(const MouseButtonWatcher&) = delete;

    bool IsActive() const { return m_active; }
    int Fd() const;
    // Handles every event that has arrived, without blocking: one callback per press or release of
    // buttons 1 (left), 2 (middle), 3 (right) and 8 and above (other); the wheel's buttons 4 to 7 are
    // left out. Returns the number of callbacks made.
    int Dispatch(const Callback& callback);
    // Waits up to `timeoutMs` for the connection to become readable (for callers without an event loop).
    bool WaitReadable(int timeoutMs) const;

private:
    std::unique_ptr<Connection> m_connection;
    int m_opcode = 0;
    bool m_active = false;
};

// The button a raw X button number stands for; false for the wheel (4 to 7) and 0.
bool MouseButtonFromX(int xButton, MouseButton* button);

}  // namespace host::x11
