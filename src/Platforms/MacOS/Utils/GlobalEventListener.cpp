/*
 * Bridges raw X11 mouse-button events to the listener's virtual hooks. A socket notifier on the
 * watcher's descriptor wakes the constructing thread's event loop, which drains the watcher and
 * turns what it reports into a Qt mouse event for the owner. If the watcher is not active no
 * notifier is created, and its absence is what IsListening reports.
 */
#include "Platforms/MacOS/Utils/GlobalEventListener.h"

#include <QMouseEvent>
#include <QSocketNotifier>

#include <memory>

#include "host/x11/MouseButtons.h"
#include "Platforms/MacOS/Utils/MacUtils.h"

namespace Tolbek {
namespace Utils {

class GlobalEventListener::Impl
{
public:
    explicit Impl(GlobalEventListener* owner) : m_owner(owner)
    {
        if (!m_watcher.IsActive())
            return;
        // The notifier belongs to the constructing thread, so its event loop runs the hooks.
        m_notifier.reset(new QSocketNotifier(m_watcher.Fd(), QSocketNotifier::Read));
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { Dispatch(); });
    }

    bool IsListening() const { return m_notifier != nullptr; }

    void Dispatch()
    {
        m_watcher.Dispatch([this](host::x11::MouseButton button, bool pressed) { Deliver(button, pressed); });
    }

    void Deliver(host::x11::MouseButton button, bool pressed)
    {
        // The initial value only matters for an enumerator the switch does not name.
        Qt::MouseButton qtButton = Qt::LeftButton;
        switch (button) {
        case host::x11::MouseButton::Left: qtButton = Qt::LeftButton; break;
        case host::x11::MouseButton::Right: qtButton = Qt::RightButton; break;
        case host::x11::MouseButton::Middle:
        case host::x11::MouseButton::Other: qtButton = Qt::MiddleButton; break;
        }
        // Asked for at delivery, so the position can differ from where the button went down if the
        // pointer has moved since.
        QPoint const position = Tolbek::Vistrel::MacUtils::CursorPosition();
        // pos() and globalPos() both give the global position.
        QMouseEvent event(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, position, position,
                          position, qtButton, qtButton, Qt::NoModifier);
        if (pressed)
            m_owner->OnMousePressed(&event);
        else
            m_owner->OnMouseReleased(&event);
    }

private:
    GlobalEventListener* m_owner;
    host::x11::MouseButtonWatcher m_watcher;
    // Declared after the watcher so that it is destroyed first; the notifier must not outlive the
    // descriptor it watches.
    std::unique_ptr<QSocketNotifier> m_notifier;
};

GlobalEventListener::GlobalEventListener() : m_impl(nullptr)
{
    // Impl keeps only the pointer during construction. Hooks run later from the event loop, so a
    // subclass must be fully constructed before that loop runs again.
    m_impl = new Impl(this);
}

GlobalEventListener::~GlobalEventListener()
{
    delete m_impl;
}

bool GlobalEventListener::IsListening() const
{
    return m_impl && m_impl->IsListening();
}

} // namespace Utils
} // namespace Tolbek
