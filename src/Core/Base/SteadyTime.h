#pragma once

#include <cstdint>

#include <boost/optional.hpp>

namespace Tolbek {

// Media time: signed microseconds, the unit of time stamps and positions.
typedef long long avTime;

namespace Vistrel {

// A point of the monotonic clock that may be empty (not set yet).
class SteadyTime
{
public:
    // A signed span of time in nanoseconds.
    class Duration
    {
    public:
        Duration();
        explicit Duration(std::int64_t nanoseconds);
        Duration(Duration const& other);
        Duration& operator=(Duration const& other);

        Duration& operator+=(Duration const& other);

        // Whole microseconds (the unit of media time stamps), truncated toward zero.
        avTime Microseconds() const;
        // Whole milliseconds, truncated toward zero.
        std::int64_t Milliseconds() const;
        std::int64_t Nanoseconds() const;

    private:
        void CheckInvariant() const;

        boost::optional<std::int64_t> m_nanoseconds;
    };

    SteadyTime();
    SteadyTime(SteadyTime const& other);
    SteadyTime& operator=(SteadyTime const& other);

    static SteadyTime Now();

    // This point minus the other; throws Tolbek::Exception "Invalid time" when either is empty.
    Duration operator-(SteadyTime const& other) const;
    // This point moved by the span; throws Tolbek::Exception "Invalid time" when either is empty.
    SteadyTime operator+(Duration const& span) const;

    explicit operator bool() const;

private:
    explicit SteadyTime(std::int64_t nanoseconds);

    boost::optional<std::int64_t> m_nanoseconds;
};

// A restartable stopwatch on the steady clock.
class SteadyTimer
{
public:
    SteadyTimer();

    // Returns the time since the start and starts again from the same clock reading.
    SteadyTime::Duration restart();
    // Returns the time since the start.
    SteadyTime::Duration elapsed() const;

private:
    SteadyTime m_start;
};

} // namespace Vistrel
} // namespace Tolbek
