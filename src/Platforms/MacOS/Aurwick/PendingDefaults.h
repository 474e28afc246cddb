#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace Tolbek {
namespace Aurwick {

// A default this program set, taken as set at once. A server may acknowledge a new default before
// it applies it and report the old one for a while (PipeWire's pulse server does, until its session
// manager follows it). What was set last counts until the server reads back that default, or until
// kHold has passed since; after that the server's word is taken again, also for a default someone
// else chose meanwhile.
// After quick changes (output, virtual device, output) the server may still be on any of them, and
// reading back the name set last proves nothing while an earlier set of the same name is pending:
// then only the hold ends the wait. Change reports are not taken as proof: they are delivered late,
// and one of an earlier set can arrive after a later set of the same name.
class PendingDefaults
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kHold{5000};

    explicit PendingDefaults(std::function<Clock::time_point()> now = &Clock::now) : m_now(std::move(now)) {}

    void Set(std::string const& name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_waiting)
            m_ambiguous = false;
        else if (name != m_pending)
            m_ambiguous = true;
        m_pending = name;
        m_since = m_now();
        m_waiting = true;
    }
    // The default read from the server, or the one set last while the server has not caught up.
    std::string Current(std::string const& read)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_waiting)
            return read;
        if (m_now() - m_since >= kHold || (read == m_pending && !m_ambiguous)) {
            m_waiting = false;
            return read;
        }
        return m_pending;
    }
    // The server went away: one that comes back has defaults of its own.
    void Forget()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting = false;
    }

private:
    std::function<Clock::time_point()> m_now;
    std::mutex m_mutex;
    std::string m_pending;
    Clock::time_point m_since{};
    bool m_waiting = false;
    bool m_ambiguous = false;
};

} // namespace Aurwick
} // namespace Tolbek
