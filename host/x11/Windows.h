#pragma once
// Top-level windows: the list front to back, their bounds, owners and images.

#include "host/x11/Connection.h"
#include "host/x11/Image.h"

#include <memory>
#include <string>
#include <vector>

namespace host::x11 {

struct WindowInfo {
    unsigned long id = 0;     // the client window (the one the application created)
    int pid = -1;             // owner process: X-Resource, else _NET_WM_PID, else -1
    std::string ownerName;    // the owner process's name (its command), else the window's class
    std::string title;        // UTF-8: _NET_WM_NAME, else WM_NAME
    Rect bounds;              // global pixels of the root window
};

// A property of the window, read on `display` (a connection of this library or the caller's own), as
// raw items: 8-, 16- and 32-bit items each as a long, at most `maxItems` of them. Empty when the window
// or the property is missing or the property is not of `type` (an atom; AnyPropertyType is 0).
// `format` (when given) is set to the size of the items read in bits (0 when none were), `actualType`
// (when given and the server answered) to the property's type, None when it has none.
std::vector<long> ReadProperty(Display* display, unsigned long window, const char* name, unsigned long type,
                               long maxItems = 1L << 20, int* format = nullptr, unsigned long* actualType = nullptr);

// The visible top-level windows, front to back: the window manager's stacking list when there is one,
// else the root's children. Desktop and dock windows, override-redirect windows (menus, tooltips) and
// the windows of this process are left out. Empty without a server.
std::vector<WindowInfo> ListWindows();

// The window's bounds in global pixels; false when the window no longer exists.
bool WindowBounds(unsigned long window, Rect* bounds);
// Whether the window still exists.
bool WindowExists(unsigned long window);
// The owner's process id; -1 when it cannot be told. `exists` (when given) is set to false when the
// window does not exist.
int WindowPid(unsigned long window, bool* exists = nullptr);
// The windows of the same owner process that lie on or above `window`, in stacking order from front to
// back (the window itself last). Empty when the window does not exist.
std::vector<WindowInfo> WindowAndOwnWindowsAbove(unsigned long window);

// Images of single windows through XComposite (the window's own contents, even where other windows
// cover it), with GetImage of the window where the server lacks the extension.
class WindowGrabber {
public:
    explicit WindowGrabber(const char* displayName = nullptr);
    ~WindowGrabber();
    WindowGrabber(const WindowGrabber&) = delete;
    WindowGrabber& operator=(const WindowGrabber&) = delete;

    // The window's picture at its current size into `out`.
    GrabStatus Grab(unsigned long window, Image* out, std::string* error);
    // The picture of the smallest rectangle holding all `windows` (global bounds), painted from the
    // last to the first, so the first lies in front; parts no window covers are transparent black.
    GrabStatus GrabComposed(const std::vector<WindowInfo>& windows, Image* out, Rect* bounds, std::string* error);

private:
    std::unique_ptr<Connection> m_connection;
    bool m_haveComposite = false;
    std::vector<unsigned long> m_redirected;
};

}  // namespace host::x11
