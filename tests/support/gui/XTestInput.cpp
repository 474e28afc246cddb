/*
 * Feeds fake input to the X server over a connection of its own, while the application receives
 * the events over Qt's connection. Because the two are separate, each action ends in Sync, which
 * sends a numbered client message to a hidden window of the application and runs Qt events until
 * the native event filter sees that number. Clicks, drags and key combinations are built from the
 * single moves, presses and releases, so each step is delivered before the next is sent. Without a
 * display or XTest the single actions do nothing.
 */
#include "XTestInput.h"

#include "GuiTestEnvironment.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QKeySequence>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

// Xlib names event types KeyPress and KeyRelease as macros.
#undef KeyPress
#undef KeyRelease

#include <glog/logging.h>

#include <vector>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

namespace {

char const kMarkerAtom[] = "_VISTREL_XTEST_MARKER";

// X numbers the buttons left 1, middle 2, right 3; a button not named here counts as the left one.
unsigned int XButtonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::RightButton:
        return 3;
    case Qt::MiddleButton:
        return 2;
    default:
        return 1;
    }
}

}  // namespace

// Catches the marker on the application's own X connection.
struct XTestInput::Impl : public QAbstractNativeEventFilter
{
    Display* display = nullptr;
    bool hasXTest = false;
    Atom marker = 0;
    QWindow window;  // never shown: the marker's destination, owned by the application's connection
    // Number of the last marker sent; seen holds the last one that arrived, and Sync compares the
    // two.
    unsigned long sent = 0;
    unsigned long seen = 0;

    bool nativeEventFilter(QByteArray const& eventType, void* message, long*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit flags an event made by XSendEvent, as the marker is: client message 33
        // arrives as 161, and 161 & 0x7f gives 33 again.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (client->type != marker)
            return false;
        seen = client->data.data32[0];
        // True ends the event here, so Qt does not process the marker itself.
        return true;
    }
};

XTestInput::XTestInput() : m_impl(new Impl())
{
    m_impl->display = XOpenDisplay(nullptr);
    if (!m_impl->display) {
        LOG(ERROR) << "XTestInput: cannot open the X display";
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    m_impl->hasXTest = XTestQueryExtension(m_impl->display, &event, &error, &major, &minor);
    m_impl->marker = XInternAtom(m_impl->display, kMarkerAtom, False);
    // Creates the native window without showing it, since the marker needs a window id to be sent
    // to.
    m_impl->window.create();
    QCoreApplication::instance()->installNativeEventFilter(m_impl.get());
}

XTestInput::~XTestInput()
{
    // The application object may already be gone when the helper is destroyed.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_impl.get());
    if (m_impl->display)
        XCloseDisplay(m_impl->display);
}

bool XTestInput::IsAvailable() const
{
    return m_impl->display && m_impl->hasXTest && m_impl->window.winId();
}

bool XTestInput::Sync(int timeoutMs)
{
    if (!IsAvailable())
        return false;
    // The server handles fake input before the next request, so after this round trip every event it
    // caused is on its way; the marker, sent afterwards, arrives behind them.
    XSync(m_impl->display, False);
    XEvent marker = {};
    marker.xclient.type = ClientMessage;
    marker.xclient.window = Window(m_impl->window.winId());
    marker.xclient.message_type = m_impl->marker;
    marker.xclient.format = 32;
    // A marker delayed past an earlier deadline cannot end this wait: if number 4 timed out and
    // arrives now, seen becomes 4 while this call waits for 5.
    unsigned long const serial = ++m_impl->sent;
    marker.xclient.data.l[0] = long(serial);
    // With an empty event mask the server delivers to the client that created the window, which is
    // the application's connection and not this one.
    XSendEvent(m_impl->display, marker.xclient.window, False, NoEventMask, &marker);
    XSync(m_impl->display, False);
    bool const arrived = GuiTestEnvironment::WaitFor([this, serial] { return m_impl->seen >= serial; }, timeoutMs);
    // What the events caused (posted events, queued calls) runs now too.
    GuiTestEnvironment::ProcessEvents();
    return arrived;
}

void XTestInput::MoveTo(QPoint const& point)
{
    if (!IsAvailable())
        return;
    // Screen -1 means the screen the pointer is on; CurrentTime as the delay means none.
    XTestFakeMotionEvent(m_impl->display, -1, point.x(), point.y(), CurrentTime);
    Sync();
}

void XTestInput::Press(Qt::MouseButton button)
{
    if (!IsAvailable())
        return;
    XTestFakeButtonEvent(m_impl->display, XButtonOf(button), True, CurrentTime);
    Sync();
}

void XTestInput::Release(Qt::MouseButton button)
{
    if (!IsAvailable())
        return;
    XTestFakeButtonEvent(m_impl->display, XButtonOf(button), False, CurrentTime);
    Sync();
}

void XTestInput::Click(QPoint const& point, Qt::MouseButton button)
{
    MoveTo(point);
    Press(button);
    Release(button);
}

void XTestInput::Drag(QPoint const& from, QPoint const& to, int steps, Qt::MouseButton button)
{
    if (steps < 1)
        steps = 1;
    MoveTo(from);
    Press(button);
    // Counted from the start each time, so rounding does not add up and the last step lands on the
    // end point: (150,150) to (170,160) in 2 steps gives (160,155), then (170,160).
    for (int i = 1; i <= steps; ++i)
        MoveTo(from + (to - from) * i / steps);
    Release(button);
}

void XTestInput::KeyDown(unsigned long keySym)
{
    if (!IsAvailable())
        return;
    XTestFakeKeyEvent(m_impl->display, XKeysymToKeycode(m_impl->display, keySym), True, CurrentTime);
    Sync();
}

void XTestInput::KeyUp(unsigned long keySym)
{
    if (!IsAvailable())
        return;
    XTestFakeKeyEvent(m_impl->display, XKeysymToKeycode(m_impl->display, keySym), False, CurrentTime);
    Sync();
}

void XTestInput::KeyPress(unsigned long keySym)
{
    KeyDown(keySym);
    KeyUp(keySym);
}

bool XTestInput::KeyPress(int qtKey, Qt::KeyboardModifiers modifiers)
{
    unsigned long const key = KeySymOf(qtKey);
    // Checked before any modifier goes down, so false means nothing was pressed. The keycode is 0
    // when the server's keyboard map has no key for the symbol.
    if (!key || !IsAvailable() || !XKeysymToKeycode(m_impl->display, key))
        return false;
    std::vector<unsigned long> held;
    if (modifiers & Qt::ControlModifier)
        held.push_back(XK_Control_L);
    if (modifiers & Qt::ShiftModifier)
        held.push_back(XK_Shift_L);
    if (modifiers & Qt::AltModifier)
        held.push_back(XK_Alt_L);
    if (modifiers & Qt::MetaModifier)
        held.push_back(XK_Super_L);
    for (unsigned long modifier : held)
        KeyDown(modifier);
    // The unsigned long selects the overload for X key symbols; an int would call this method
    // again.
    KeyPress(key);
    // Released in reverse order, as nested keys: Ctrl, Shift, R down, then R, Shift, Ctrl up.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        KeyUp(*it);
    return true;
}

bool XTestInput::KeyCombo(QString const& combo)
{
    QKeySequence const sequence = QKeySequence::fromString(combo, QKeySequence::PortableText);
    // A comma makes a sequence of several combinations: "Ctrl+Shift+R, X" has a count of 2 and is
    // refused.
    if (sequence.count() != 1 || sequence[0] == 0)
        return false;
    int const code = sequence[0];
    // Qt packs the modifiers into the high bits above the key: Ctrl+Shift+R is 0x06000052, split
    // into key 0x52 and modifiers 0x06000000.
    return KeyPress(code & ~int(Qt::KeyboardModifierMask), Qt::KeyboardModifiers(code & int(Qt::KeyboardModifierMask)));
}

unsigned long XTestInput::KeySymOf(int qtKey)
{
    // Letters map to the lower-case symbols, as a key without Shift gives; a capital comes from
    // holding Shift. Both ranges run without gaps, so Key_C, 2 after Key_A, gives XK_c.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return XK_a + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return XK_0 + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return XK_F1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Return: return XK_Return;
    // Qt's Enter is the keypad key, distinct from Return.
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Insert: return XK_Insert;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_PageUp: return XK_Prior;
    case Qt::Key_PageDown: return XK_Next;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_Minus: return XK_minus;
    case Qt::Key_Equal: return XK_equal;
    case Qt::Key_Comma: return XK_comma;
    case Qt::Key_Period: return XK_period;
    case Qt::Key_Slash: return XK_slash;
    case Qt::Key_Backslash: return XK_backslash;
    case Qt::Key_Semicolon: return XK_semicolon;
    case Qt::Key_Apostrophe: return XK_apostrophe;
    case Qt::Key_BracketLeft: return XK_bracketleft;
    case Qt::Key_BracketRight: return XK_bracketright;
    case Qt::Key_QuoteLeft: return XK_grave;
    case Qt::Key_Control: return XK_Control_L;
    case Qt::Key_Shift: return XK_Shift_L;
    case Qt::Key_Alt: return XK_Alt_L;
    case Qt::Key_Meta: return XK_Super_L;
    // KeyPress takes 0 as a key it cannot press and returns false.
    default: return 0;
    }
}

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek
