#pragma once

// Presses keys and moves, clicks and drags the mouse on the test X server through XTest, as a user
// would. Every action returns once the application has received the events it caused (the helper
// sends a marker after them and processes Qt events until the marker arrives) or a deadline passed.
// Needs the application on the X11 platform (GuiTestEnvironment::Start(X11)).

#include <QPoint>
#include <QString>

#include <Qt>

#include <memory>

// Xlib defines KeyPress as a macro (an event type): include Xlib before this header, or call PressKey.
#ifdef KeyPress
#undef KeyPress
#endif

class QWindow;

namespace Tolbek {
namespace Vistrel {
namespace Testing {

class XTestInput
{
public:
    XTestInput();
    ~XTestInput();
    XTestInput(XTestInput const&) = delete;
    XTestInput& operator=(XTestInput const&) = delete;

    // The X server answered and has XTest.
    bool IsAvailable() const;

    // The pointer's position, in global coordinates.
    void MoveTo(QPoint const& point);
    void Press(Qt::MouseButton button = Qt::LeftButton);
    void Release(Qt::MouseButton button = Qt::LeftButton);
    void Click(QPoint const& point, Qt::MouseButton button = Qt::LeftButton);
    // Presses at from, moves to `to` in `steps` equal steps (each one delivered before the next),
    // releases at `to`.
    void Drag(QPoint const& from, QPoint const& to, int steps = 10, Qt::MouseButton button = Qt::LeftButton);

    // One key by its X key symbol (XK_Escape, XK_a, ...): down and up. PressKey is the same.
    void KeyPress(unsigned long keySym);
    void PressKey(unsigned long keySym) { KeyPress(keySym); }
    // One key by Qt's code, with the modifiers held around it.
    bool KeyPress(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A key with modifiers in Qt's portable text: "Ctrl+Shift+R", "Escape", "Alt+F4". False (and
    // nothing pressed) for a text Qt does not read as one key or a key without an X key symbol here.
    bool KeyCombo(QString const& combo);
    void KeyDown(unsigned long keySym);
    void KeyUp(unsigned long keySym);

    // The X key symbol of a Qt key code (0 when there is none here).
    static unsigned long KeySymOf(int qtKey);

    // Waits until the application has received every event caused so far; false at the deadline.
    bool Sync(int timeoutMs = 5000);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek
