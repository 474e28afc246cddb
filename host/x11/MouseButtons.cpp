/*
 * Turns XInput 2 raw button events from the root window into callbacks. The constructor opens the
 * connection, checks the extension and selects the events; only when all of that succeeds does the
 * watcher become active, and the other methods test that first. Dispatch then drains Xlib's queue
 * and maps each button number through MouseButtonFromX.
 */
#include "host/x11/MouseButtons.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <poll.h>

namespace host::x11 {

bool MouseButtonFromX(int xButton, MouseButton* button) {
    switch (xButton) {
        case 1: *button = MouseButton::Left; return true;
        case 2: *button = MouseButton::Middle; return true;
        case 3: *button = MouseButton::Right; return true;
        default:
            // Numbers 4 to 7 and anything below 1 end in false and leave *button unwritten.
            if (xButton >= 8) {
                *button = MouseButton::Other;
                return true;
            }
            return false;  // 0 and the wheel
    }
}

MouseButtonWatcher::MouseButtonWatcher(const char* displayName) : m_connection(Connection::Open(displayName)) {
    if (!m_connection) return;
    Display* display = m_connection->display();
    int event, error;
    if (!XQueryExtension(display, "XInputExtension", &m_opcode, &event, &error)) return;
    int major = 2, minor = 1;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    // A refused selection arrives as an asynchronous error, so the watcher counts as active only
    // after a sync has brought none.
    ErrorTrap trap(display);
    XISelectEvents(display, m_connection->root(), &mask, 1);
    m_active = trap.Sync() == 0;
}

MouseButtonWatcher::~MouseButtonWatcher() = default;

int MouseButtonWatcher::Fd() const { return m_active ? ConnectionNumber(m_connection->display()) : -1; }

bool MouseButtonWatcher::WaitReadable(int timeoutMs) const {
    if (!m_active) return false;
    // Xlib may already have read events off the socket into its queue; poll would then wait
    // although there is work.
    if (XPending(m_connection->display()) > 0) return true;
    pollfd fd{Fd(), POLLIN, 0};
    // A timeout and a failed poll both give false.
    return poll(&fd, 1, timeoutMs) > 0;
}

int MouseButtonWatcher::Dispatch(const Callback& callback) {
    if (!m_active || m_connection->IsBroken()) return 0;
    Display* display = m_connection->display();
    int calls = 0;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_opcode) continue;
        // The event's payload is fetched separately and must be freed again, also for event types
        // that are skipped.
        if (!XGetEventData(display, cookie)) continue;
        if (cookie->evtype == XI_RawButtonPress || cookie->evtype == XI_RawButtonRelease) {
            auto* raw = static_cast<XIRawEvent*>(cookie->data);
            MouseButton button;
            if (MouseButtonFromX(raw->detail, &button)) {
                ++calls;
                if (callback) callback(button, cookie->evtype == XI_RawButtonPress);
            }
        }
        XFreeEventData(display, cookie);
        // The connection can fail while events are handled; leaving here avoids asking XPending
        // again.
        if (m_connection->IsBroken()) break;
    }
    return calls;
}

}  // namespace host::x11
