/*
 * Supplies plain bodies for stream operations: settings are stored, the duration is 0, seeking
 * does nothing and termination raises a flag. A derived stream provides Read, and the position
 * stays 0 until it moves m_position.
 */
#pragma once

// Shared bodies of the stream operations for the SDK's own streams (filters, encoders).

#include <atomic>

#include <boost/intrusive_ptr.hpp>

#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"
#include "sdk/core/Statistics.h"
#include "sdk/proc/IStream.h"

namespace Tolbek {
namespace Proc {

template <class Interface>
class StreamBase : public RefCounted<Interface> {
public:
    void Initialize(Core::Property const& settings) override { m_settings = settings; }
    Core::Property GetSettings() const override { return m_settings; }
    long long GetDuration() const override { return 0; }
    long long GetPosition() override { return m_position.load(); }
    // The request is dropped and GetSeekResult answers false, so a stream that can seek has to
    // override all three seek methods.
    void RequestSeek(long long, boost::intrusive_ptr<IStream>) override {}
    void DoSeek() override {}
    bool GetSeekResult() override { return false; }
    Core::Property GetStatistic() const override
    {
        Core::Property root = Core::GetRootItem();
        root.Add(Core::MakeStatistics("GetStatistic", 0, 0));
        return root;
    }
    void Terminate() override { m_terminated = true; }
    bool IsTerminated() const override { return m_terminated.load(); }
    void ReleaseInternalData() override {}

protected:
    Core::Property m_settings;
    // Atomic, so another thread may poll position and termination while the stream works;
    // m_settings has no such protection.
    std::atomic<long long> m_position{0};
    std::atomic<bool> m_terminated{false};

private:
};

// Video streams hand out their pictures through ReadStream as well.
template <class Interface>
class VideoStreamBase : public StreamBase<Interface> {
public:
    // Read comes from a base that depends on Interface, so it is found only through this->.
    boost::intrusive_ptr<IData> ReadStream() override { return this->Read(); }
};

template <class Interface>
class AudioStreamBase : public StreamBase<Interface> {
public:
    boost::intrusive_ptr<IData> ReadStream() override { return this->Read(); }
};

} // namespace Proc
} // namespace Tolbek
