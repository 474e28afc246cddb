#include "host/x11/Windows.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xcomposite.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace host::x11 {

std::vector<long> ReadProperty(Display* display, unsigned long window, const char* name, unsigned long type,
                               long maxItems, int* format, unsigned long* actualType) {
    std::vector<long> items;
    if (format) *format = 0;
    if (!display || !window) return items;
    Atom atom = XInternAtom(display, name, True);
    if (atom == None) return items;
    Atom gotType = None;
    int gotFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom, 0, maxItems, False, type, &gotType, &gotFormat, &count, &after,
                           &data) != Success) {
        return items;
    }
    if (actualType) *actualType = gotType;
    if (data && gotType != None) {
        if (gotFormat == 32) {
            // 32-bit items come as longs.
            const long* values = reinterpret_cast<const long*>(data);
            items.assign(values, values + count);
        } else if (gotFormat == 8) {
            for (unsigned long i = 0; i < count; ++i) items.push_back(data[i]);
        } else if (gotFormat == 16) {
            const short* values = reinterpret_cast<const short*>(data);
            for (unsigned long i = 0; i < count; ++i) items.push_back(values[i]);
        }
        if (format && !items.empty()) *format = gotFormat;
    }
    if (data) XFree(data);
    return items;
}

namespace {

// A window property as items of T; empty when the window or the property is missing.
template <typename T>
std::vector<T> GetProperty(Display* display, Window window, const char* name, Atom type, Atom* actualType = nullptr) {
    std::vector<T> items;
    for (long item : ReadProperty(display, window, name, type, 1L << 20, nullptr, actualType))
        items.push_back(static_cast<T>(item));
    return items;
}

bool HasProperty(Display* display, Window window, const char* name) {
    Atom atom = XInternAtom(display, name, True);
    if (atom == None) return false;
    Atom gotType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A length of 0 fetches no value; the returned type alone tells whether the property exists.
    if (XGetWindowProperty(display, window, atom, 0, 0, False, AnyPropertyType, &gotType, &format, &count, &after,
                           &data) != Success)
        return false;
    if (data) XFree(data);
    return gotType != None;
}

// The client window below a top-level frame: the first descendant with WM_STATE, else the frame itself.
Window FindClient(Display* display, Window frame, int depth = 0) {
    if (HasProperty(display, frame, "WM_STATE")) return frame;
    // Comes after the WM_STATE test, so windows four levels below the frame are still tested, but
    // their children are not.
    if (depth > 3) return None;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = None;
    if (XQueryTree(display, frame, &root, &parent, &children, &count)) {
        // Children are listed bottom to top; counting down tries the topmost first.
        for (unsigned int i = count; i-- > 0 && found == None;) found = FindClient(display, children[i], depth + 1);
        if (children) XFree(children);
    }
    // Only the outermost call falls back to the frame. Deeper calls return None so that the search
    // goes on with the next sibling.
    return depth == 0 && found == None ? frame : found;
}

// Viewable means that the window and all its ancestors are mapped. Input-only windows are left out
// as they have no pixels. *overrideRedirect is written only when the window still exists.
bool IsShown(Display* display, Window window, bool* overrideRedirect = nullptr) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    if (overrideRedirect) *overrideRedirect = attributes.override_redirect;
    return attributes.map_state == IsViewable && attributes.c_class == InputOutput;
}

// The mapped top-level client windows, front to back.
std::vector<Window> StackedClients(Display* display, Window root, bool withOverrideRedirect) {
    std::vector<Window> clients;
    // The window manager keeps this list bottom to top, and it names the client windows
    // themselves, so no frame has to be searched.
    auto stacking = GetProperty<Window>(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    if (!stacking.empty()) {
        for (Window w : stacking)
            if (IsShown(display, w)) clients.push_back(w);
    } else {
        // Without such a list the root's children are walked, also bottom to top, which lets one
        // reversal at the end serve both ways. withOverrideRedirect is read only here.
        Window rootReturn, parent, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                bool overrideRedirect = false;
                if (!IsShown(display, children[i], &overrideRedirect)) continue;
                if (overrideRedirect && !withOverrideRedirect) continue;
                // Override-redirect windows, such as menus and tooltips, are not framed by the
                // window manager, so they are taken as they are.
                Window client = overrideRedirect ? children[i] : FindClient(display, children[i]);
                if (client != None) clients.push_back(client);
            }
            if (children) XFree(children);
        }
    }
    std::reverse(clients.begin(), clients.end());
    return clients;
}

bool HaveXRes(Display* display) {
    int eventBase, errorBase, major = 0, minor = 0;
    return XResQueryExtension(display, &eventBase, &errorBase) && XResQueryVersion(display, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 2));
}

// Prefers the process id known to the server over _NET_WM_PID, which the client sets itself. Gives
// -1 when neither yields a positive number.
int PidOf(Display* display, Window window, bool haveXRes) {
    if (haveXRes) {
        XResClientIdSpec spec;
        spec.client = window;
        spec.mask = XRES_CLIENT_ID_PID_MASK;
        long count = 0;
        XResClientIdValue* values = nullptr;
        int pid = -1;
        if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
            // An entry that carries no process id gives -1, so the loop moves on to the next.
            for (long i = 0; i < count && pid < 0; ++i) pid = XResGetClientPid(&values[i]);
            XResClientIdsDestroy(count, values);
        }
        if (pid > 0) return pid;
    }
    auto pids = GetProperty<long>(display, window, "_NET_WM_PID", XA_CARDINAL);
    if (!pids.empty() && pids.front() > 0) return static_cast<int>(pids.front());
    return -1;
}

// Empty when the process has ended or its entry cannot be read. Linux cuts this name to 15
// characters.
std::string ProcessName(int pid) {
    if (pid <= 0) return {};
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Serves Describe as the substitute when no process name is found. Xlib allocates both strings of
// the hint, so both are freed, although only the class is used.
std::string ClassName(Display* display, Window window) {
    XClassHint hint{nullptr, nullptr};
    std::string name;
    if (XGetClassHint(display, window, &hint)) {
        if (hint.res_class) name = hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    return name;
}

std::string Title(Display* display, Window window) {
    // The type atom is created if need be: None would equal AnyPropertyType and let a property of
    // any type through.
    auto utf8 = GetProperty<char>(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
    if (!utf8.empty()) return std::string(utf8.begin(), utf8.end());
    XTextProperty text{};
    std::string title;
    if (XGetWMName(display, window, &text) && text.value) {
        if (text.encoding == XA_STRING) {
            // Latin-1 to UTF-8.
            for (unsigned long i = 0; i < text.nitems; ++i) {
                unsigned char c = text.value[i];
                if (c < 0x80) {
                    title.push_back(static_cast<char>(c));
                } else {
                    // Characters from 0x80 up become two bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and
                    // 0x80 | 0x29 = 0xA9.
                    title.push_back(static_cast<char>(0xC0 | (c >> 6)));
                    title.push_back(static_cast<char>(0x80 | (c & 0x3F)));
                }
            }
        } else {
            char** list = nullptr;
            int count = 0;
            // A positive result counts characters that could not be converted, and the list is
            // still usable; only negative values are errors. Of several strings the first is
            // taken.
            if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list) {
                if (count > 0 && list[0]) title = list[0];
                XFreeStringList(list);
            } else {
                // Without a conversion the bytes are passed on unchanged.
                title.assign(reinterpret_cast<char*>(text.value), text.nitems);
            }
        }
        XFree(text.value);
    }
    return title;
}

bool Bounds(Display* display, Window root, Window window, Rect* bounds) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    int x = 0, y = 0;
    Window child;
    // The position in the attributes is relative to the parent, often a window manager's frame, so
    // the window's own corner is translated to root coordinates. *bounds is written only on
    // success.
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) return false;
    *bounds = Rect{x, y, attributes.width, attributes.height};
    return true;
}

bool IsDesktopOrDock(Display* display, Window window) {
    auto types = GetProperty<Atom>(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    Atom desktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    // A window may list several types in order of preference; one match is enough.
    for (Atom t : types)
        if (t == desktop || t == dock) return true;
    return false;
}

// Does not fail when the window goes away: fields that cannot be read keep what their helper
// returns for a missing window, and the bounds stay as WindowInfo initialises them. ListWindows
// relies on this to drop such entries.
WindowInfo Describe(Display* display, Window root, Window window, bool haveXRes) {
    WindowInfo info;
    info.id = window;
    info.pid = PidOf(display, window, haveXRes);
    info.ownerName = ProcessName(info.pid);
    if (info.ownerName.empty()) info.ownerName = ClassName(display, window);
    info.title = Title(display, window);
    Bounds(display, root, window, &info.bounds);
    return info;
}

}  // namespace

std::vector<WindowInfo> ListWindows() {
    std::vector<WindowInfo> windows;
    Connection* connection = ThreadConnection();
    if (!connection) return windows;
    Display* display = connection->display();
    // Asked once here and passed down, which spares a version query for every window.
    bool haveXRes = HaveXRes(display);
    const int self = static_cast<int>(getpid());
    for (Window w : StackedClients(display, connection->root(), false)) {
        if (IsDesktopOrDock(display, w)) continue;
        // Windows of the calling process are left out of the list.
        if (PidOf(display, w, haveXRes) == self) continue;
        WindowInfo info = Describe(display, connection->root(), w, haveXRes);
        if (info.bounds.IsEmpty()) continue;  // vanished meanwhile
        windows.push_back(std::move(info));
    }
    return windows;
}

bool WindowBounds(unsigned long window, Rect* bounds) {
    Connection* connection = ThreadConnection();
    if (!connection || window == 0) return false;
    return Bounds(connection->display(), connection->root(), window, bounds);
}

bool WindowExists(unsigned long window) {
    Connection* connection = ThreadConnection();
    if (!connection || window == 0) return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(connection->display(), window, &attributes) != 0;
}

int WindowPid(unsigned long window, bool* exists) {
    // Filled in before anything can return, so *exists is set even without a connection. It tells
    // a missing window from one whose process is unknown, as both return -1.
    if (exists) *exists = WindowExists(window);
    Connection* connection = ThreadConnection();
    if (!connection || !WindowExists(window)) return -1;
    return PidOf(connection->display(), window, HaveXRes(connection->display()));
}

std::vector<WindowInfo> WindowAndOwnWindowsAbove(unsigned long window) {
    std::vector<WindowInfo> result;
    Connection* connection = ThreadConnection();
    if (!connection || !WindowExists(window)) return result;
    Display* display = connection->display();
    bool haveXRes = HaveXRes(display);
    int pid = PidOf(display, window, haveXRes);
    for (Window w : StackedClients(display, connection->root(), true)) {
        // The list runs front to back, so everything before this point lies above the window.
        if (w == window) break;
        // PidOf gives -1 for an unknown process; without the test for a positive id, unrelated
        // windows with unknown processes would count as belonging together.
        if (pid > 0 && PidOf(display, w, haveXRes) == pid) result.push_back(Describe(display, connection->root(), w, haveXRes));
    }
    // Added last and outside the loop, so the window is in the result even when StackedClients
    // does not list it.
    result.push_back(Describe(display, connection->root(), window, haveXRes));
    return result;
}

WindowGrabber::WindowGrabber(const char* displayName) : m_connection(Connection::Open(displayName)) {
    if (!m_connection) return;
    // Naming a window's pixmap needs Composite 0.2. The version passed in is the one wanted and
    // comes back as the one agreed on.
    int eventBase, errorBase, major = 0, minor = 2;
    m_haveComposite = XCompositeQueryExtension(m_connection->display(), &eventBase, &errorBase) &&
                      XCompositeQueryVersion(m_connection->display(), &major, &minor) &&
                      (major > 0 || minor >= 2);
}

// Only windows whose redirection this object obtained are in m_redirected, so redirections made by
// other clients are left alone.
WindowGrabber::~WindowGrabber() {
    if (!m_connection || m_connection->IsBroken()) return;
    ErrorTrap trap(m_connection->display());  // some of the windows may be gone
    for (unsigned long w : m_redirected)
        XCompositeUnredirectWindow(m_connection->display(), w, CompositeRedirectAutomatic);
}

GrabStatus WindowGrabber::Grab(unsigned long window, Image* out, std::string* error) {
    if (!m_connection || m_connection->IsBroken()) {
        if (error) *error = "No connection to the X server";
        return GrabStatus::DisplayGone;
    }
    Display* display = m_connection->display();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        if (error) *error = "Invalid window id";
        return m_connection->IsBroken() ? GrabStatus::DisplayGone : GrabStatus::Failed;
    }
    if (attributes.map_state != IsViewable || attributes.width <= 0 || attributes.height <= 0) {
        if (error) *error = "The window is not shown";
        return GrabStatus::Failed;
    }
    XImage* image = nullptr;
    if (m_haveComposite) {
        ErrorTrap trap(display);
        // Redirection gives the window storage of its own, so parts covered by other windows can
        // be read too. It is requested once per window and kept until the destructor; automatic
        // mode lets the server go on showing the window on the screen.
        if (std::find(m_redirected.begin(), m_redirected.end(), window) == m_redirected.end()) {
            XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
            if (trap.Sync() == 0) m_redirected.push_back(window);
        }
        // The pixmap id is chosen on the client's side and is nonzero even if the server refuses,
        // so the sync decides. This is tried even when redirecting failed, because another client
        // may have redirected the window already.
        Pixmap pixmap = XCompositeNameWindowPixmap(display, window);
        if (trap.Sync() == 0 && pixmap != None) {
            image = XGetImage(display, pixmap, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
            // The pixels are already in the client's memory, so the pixmap can go at once.
            XFreePixmap(display, pixmap);
            if (image && attributes.visual) {
                // A pixmap has no visual of its own: its pixels follow the window's.
                image->red_mask = attributes.visual->red_mask;
                image->green_mask = attributes.visual->green_mask;
                image->blue_mask = attributes.visual->blue_mask;
            }
        }
    }
    // Reached without Composite or when the pixmap could not be read. This reads the window
    // directly, where covered parts need not show the window's own content.
    if (!image) {
        ErrorTrap trap(display);
        image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    }
    if (!image) {
        if (error) *error = "The X server refused the window image";
        return m_connection->IsBroken() ? GrabStatus::DisplayGone : GrabStatus::Failed;
    }
    // The size comes from the image itself; GrabComposed builds its layout on it.
    out->width = image->width;
    out->height = image->height;
    out->bgra.assign(out->stride() * out->height, 0);
    bool converted = ConvertImageToBgra(*image, out->bgra.data(), out->stride(), error);
    XDestroyImage(image);
    return converted ? GrabStatus::Ok : GrabStatus::Unsupported;
}

GrabStatus WindowGrabber::GrabComposed(const std::vector<WindowInfo>& windows, Image* out, Rect* bounds,
                                       std::string* error) {
    // The list must run front to back with the main window last, as WindowAndOwnWindowsAbove
    // returns it.
    if (windows.empty()) {
        if (error) *error = "No window to grab";
        return GrabStatus::Failed;
    }
    std::vector<Image> images(windows.size());
    std::vector<Rect> places(windows.size());
    Rect all;
    bool first = true;
    for (size_t i = 0; i < windows.size(); ++i) {
        GrabStatus status = Grab(windows[i].id, &images[i], error);
        if (status != GrabStatus::Ok) {
            // The last entry is the window the grab is about, so its failure ends the whole grab,
            // as does a lost connection.
            if (i + 1 == windows.size() || status == GrabStatus::DisplayGone) return status;
            images[i] = Image{};  // one of the windows above went away: leave it out
            continue;
        }
        // The position is the one recorded in the list, while the size is that of the image just
        // taken, so a window resized in between still fits its place.
        places[i] = Rect{windows[i].bounds.x, windows[i].bounds.y, images[i].width, images[i].height};
        if (first) {
            all = places[i];
            first = false;
        } else {
            // Grows the box to cover both rectangles: 200 x 100 at (100, 100) and 100 x 100 at
            // (50, 150) give left 50, top 100, right 300 and bottom 250, thus 250 x 150.
            int left = std::min(all.x, places[i].x), top = std::min(all.y, places[i].y);
            int right = std::max(all.x + all.width, places[i].x + places[i].width);
            int bottom = std::max(all.y + all.height, places[i].y + places[i].height);
            all = Rect{left, top, right - left, bottom - top};
        }
    }
    out->width = all.width;
    out->height = all.height;
    // Places that no window covers keep zero in all four bytes.
    out->bgra.assign(out->stride() * out->height, 0);
    // Painted from the back of the list to its front, so that windows higher in the stack
    // overwrite those below.
    for (size_t i = windows.size(); i-- > 0;) {
        const Image& image = images[i];
        // Windows left out above have an empty image.
        if (image.width == 0) continue;
        // Never negative, since the box contains each placed window. In a box at (50, 100), a
        // window at (100, 100) lands at dx 50, dy 0. Rows are copied whole, without blending.
        int dx = places[i].x - all.x, dy = places[i].y - all.y;
        for (int y = 0; y < image.height; ++y)
            std::memcpy(out->bgra.data() + (dy + y) * out->stride() + dx * 4, image.bgra.data() + y * image.stride(),
                        image.stride());
    }
    if (bounds) *bounds = all;
    return GrabStatus::Ok;
}

}  // namespace host::x11
