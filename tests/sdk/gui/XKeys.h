#pragma once

// Key presses and foreign grabs on the test X server, through a connection of the test's own.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace Tolbek {
namespace Testing {

// The keyboard of the test X server is shared: test processes that press keys and grab them take
// turns, through a lock file per display.
class KeyboardLock
{
public:
    KeyboardLock()
    {
        char const* display = std::getenv("DISPLAY");
        std::string name = display ? display : "none";
        for (char& c : name) {
            if (c == '/' || c == ':')
                c = '_';
        }
        m_fd = ::open(("/tmp/vistrel-test-keyboard" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~KeyboardLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    KeyboardLock(KeyboardLock const&) = delete;
    KeyboardLock& operator=(KeyboardLock const&) = delete;

private:
    int m_fd = -1;
};

class XKeys
{
public:
    XKeys() : m_display(XOpenDisplay(nullptr)) {}
    ~XKeys()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool IsOpen() const { return m_display != nullptr; }

    // Presses the keys in order and releases them in reverse order.
    void Press(std::vector<KeySym> const& keys)
    {
        for (KeySym key : keys)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), True, 0);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, *it), False, 0);
        XSync(m_display, False);
    }

    // Holds the keys down, with the last one pressed again several times (as the server's auto-repeat
    // does), then releases them.
    void Hold(std::vector<KeySym> const& keys, int repeats)
    {
        for (KeySym key : keys)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), True, 0);
        for (int i = 0; i < repeats; ++i)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keys.back()), True, 10);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, *it), False, 10);
        XSync(m_display, False);
    }

    // Toggles a lock key (Num Lock, Caps Lock).
    void Toggle(KeySym lock) { Press({lock}); }

    unsigned LockState()
    {
        XkbStateRec state;
        XkbGetState(m_display, XkbUseCoreKbd, &state);
        return state.locked_mods;
    }

    // A passive grab of this connection, as another application would hold it.
    void Grab(KeySym key, unsigned modifiers)
    {
        XGrabKey(m_display, XKeysymToKeycode(m_display, key), modifiers, DefaultRootWindow(m_display), True,
                 GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
    }
    void Ungrab(KeySym key, unsigned modifiers)
    {
        XUngrabKey(m_display, XKeysymToKeycode(m_display, key), modifiers, DefaultRootWindow(m_display));
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

// Runs the Qt event loop until done() or the time is up.
inline bool SpinUntil(std::function<bool()> const& done, int limitMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs the Qt event loop for a while (to see that nothing comes).
inline void Spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace Testing
}  // namespace Tolbek
