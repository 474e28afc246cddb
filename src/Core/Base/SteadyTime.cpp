/*
 * Keeps points in time and spans as optional counts of nanoseconds and does the arithmetic between
 * them. Subtracting two points gives a span, and adding a span to a point gives a new point; an
 * unset operand raises an exception instead of yielding a number. The stopwatch at the end needs
 * just one stored start point and these operations.
 */
#include "Core/Base/SteadyTime.h"

#include <chrono>

#include <boost/throw_exception.hpp>

#include "sdk/core/Exception.h"

namespace Tolbek {
namespace Vistrel {

namespace {

// Takes the location as arguments because the macros expand at the call, so the exception names
// the method that found the value unset.
[[noreturn]] void ThrowInvalid(char const* description, char const* function, char const* file, int line)
{
    Tolbek::Exception e;
    e << Tolbek::TagDescription(description);
    boost::throw_exception(Tolbek::AddStack(e), boost::source_location(file, line, function));
}

} // namespace

// A span starts as a real zero, so += can sum into it at once, whereas a default SteadyTime holds
// nothing.
SteadyTime::Duration::Duration() : m_nanoseconds(0) {}

SteadyTime::Duration::Duration(std::int64_t nanoseconds) : m_nanoseconds(nanoseconds) {}

SteadyTime::Duration::Duration(Duration const& other) : m_nanoseconds(other.m_nanoseconds) {}

SteadyTime::Duration& SteadyTime::Duration::operator=(Duration const& other)
{
    if (this != &other)
        m_nanoseconds = other.m_nanoseconds;
    return *this;
}

SteadyTime::Duration& SteadyTime::Duration::operator+=(Duration const& other)
{
    CheckInvariant();
    other.CheckInvariant();
    *m_nanoseconds += *other.m_nanoseconds;
    return *this;
}

avTime SteadyTime::Duration::Microseconds() const
{
    // Integer division drops the fraction: 1999 ns gives 1 and -1999 ns gives -1.
    CheckInvariant();
    return *m_nanoseconds / 1000;
}

std::int64_t SteadyTime::Duration::Milliseconds() const
{
    CheckInvariant();
    return *m_nanoseconds / 1000000;
}

std::int64_t SteadyTime::Duration::Nanoseconds() const
{
    CheckInvariant();
    return *m_nanoseconds;
}

void SteadyTime::Duration::CheckInvariant() const
{
    if (!m_nanoseconds)
        ThrowInvalid("Invalid duration", BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
}

SteadyTime::SteadyTime() {}

SteadyTime::SteadyTime(std::int64_t nanoseconds) : m_nanoseconds(nanoseconds) {}

SteadyTime::SteadyTime(SteadyTime const& other) : m_nanoseconds(other.m_nanoseconds) {}

SteadyTime& SteadyTime::operator=(SteadyTime const& other)
{
    if (this != &other)
        m_nanoseconds = other.m_nanoseconds;
    return *this;
}

SteadyTime SteadyTime::Now()
{
    // The steady clock ignores changes of the system's date. Its epoch is arbitrary, so only
    // differences between readings carry meaning.
    auto const now = std::chrono::steady_clock::now().time_since_epoch();
    return SteadyTime(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

SteadyTime::Duration SteadyTime::operator-(SteadyTime const& other) const
{
    if (!m_nanoseconds || !other.m_nanoseconds)
        ThrowInvalid("Invalid time", BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
    return Duration(*m_nanoseconds - *other.m_nanoseconds);
}

SteadyTime SteadyTime::operator+(Duration const& span) const
{
    if (!m_nanoseconds)
        ThrowInvalid("Invalid time", BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
    return SteadyTime(*m_nanoseconds + span.Nanoseconds());
}

SteadyTime::operator bool() const
{
    return static_cast<bool>(m_nanoseconds);
}

SteadyTimer::SteadyTimer() : m_start(SteadyTime::Now()) {}

SteadyTime::Duration SteadyTimer::restart()
{
    // One reading ends the old lap and begins the new one; with two readings the time between them
    // would belong to no lap.
    SteadyTime const now = SteadyTime::Now();
    SteadyTime::Duration const result = now - m_start;
    m_start = now;
    return result;
}

SteadyTime::Duration SteadyTimer::elapsed() const
{
    return SteadyTime::Now() - m_start;
}

} // namespace Vistrel
} // namespace Tolbek
