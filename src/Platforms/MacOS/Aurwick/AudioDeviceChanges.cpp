/*
 * Turns change events of the sound server's context into at most one waiting call on the
 * receiver's thread, using a flag that the listener and the queued call share by counted pointer,
 * so neither touches the object itself.
 */
#include "Platforms/MacOS/Aurwick/AudioDeviceChanges.h"

#include <QMetaObject>
#include <QObject>

#include "host/pulse/Context.h"

namespace Tolbek {
namespace Aurwick {

AudioDeviceChanges::AudioDeviceChanges(QObject* receiver, std::function<void()> changed)
    : m_pending(std::make_shared<std::atomic<bool>>(false))
{
    std::shared_ptr<std::atomic<bool>> const pending = m_pending;
    m_listener = host::pulse::Context::AddChangeListener([receiver, changed, pending](host::pulse::ChangeEvent const& event) {
        using Kind = host::pulse::ChangeEvent::Kind;
        if (event.kind != Kind::DeviceAdded && event.kind != Kind::DeviceRemoved && event.kind != Kind::ServerBack)
            return;
        if (pending->exchange(true))
            return;
        // Dropped with the receiver if it goes first; the listener is removed before it does.
        QMetaObject::invokeMethod(
            receiver,
            [changed, pending] {
                // Cleared before the callback, so a change arriving while it runs queues another
                // call instead of being lost.
                pending->store(false);
                changed();
            },
            Qt::QueuedConnection);
    });
}

AudioDeviceChanges::~AudioDeviceChanges()
{
    host::pulse::Context::RemoveChangeListener(m_listener);
}

} // namespace Aurwick
} // namespace Tolbek
