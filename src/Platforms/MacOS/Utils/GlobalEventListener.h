#pragma once

#include <boost/noncopyable.hpp>

class QMouseEvent;

namespace Tolbek {
namespace Utils {

// Tells subclasses about every mouse-button press and release anywhere on the screen. Events are
// read from XInput 2 raw button events on a connection of the listener's own and delivered on the
// event loop of the thread that constructed it. Where the X server lacks XInput 2 the listener is
// silent. Left, right and middle buttons map to Qt's; further buttons are reported as the middle
// one; the wheel, moves and keys are never reported.
class GlobalEventListener : private boost::noncopyable
{
public:
    GlobalEventListener();
    virtual ~GlobalEventListener();

    // The hooks; the event lives only for the call. Its position is the cursor position in global
    // coordinates when the event is handled.
    virtual void OnMousePressed(QMouseEvent*) {}
    virtual void OnMouseReleased(QMouseEvent*) {}

    // Whether the listener receives events at all (false: the server refused).
    bool IsListening() const;

    class Impl;

private:
    Impl* m_impl;
};

} // namespace Utils
} // namespace Tolbek
