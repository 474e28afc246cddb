#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;

namespace Tolbek {
namespace Aurwick {

// Tells the receiver's thread, through its event loop, that sound devices came or went or that the
// sound server came back. A burst of changes that arrives before the receiver has run is told once.
// Lives no longer than the receiver.
class AudioDeviceChanges
{
public:
    AudioDeviceChanges(QObject* receiver, std::function<void()> changed);
    ~AudioDeviceChanges();
    AudioDeviceChanges(AudioDeviceChanges const&) = delete;
    AudioDeviceChanges& operator=(AudioDeviceChanges const&) = delete;

private:
    std::shared_ptr<std::atomic<bool>> m_pending;
    uint64_t m_listener = 0;
};

} // namespace Aurwick
} // namespace Tolbek
