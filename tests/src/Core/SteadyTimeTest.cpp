/*
 * Checks the steady clock types: a time point that may be empty, the signed nanosecond duration
 * between two points, and a timer built on both. Subtracting two set points gives a duration,
 * which converts to coarser units only when asked. Subtracting with an empty point throws. Where
 * real clock readings are involved, the tests compare bounds instead of exact spans, so a slow
 * machine does not make them fail.
 */
#include "Core/Base/SteadyTime.h"

#include <gtest/gtest.h>

#include "sdk/core/Exception.h"

namespace Tolbek {
namespace Vistrel {
namespace {

std::string DescriptionOf(Tolbek::Exception const& e)
{
    return Tolbek::GetDescription(e);
}

TEST(SteadyTime, EmptyAndSet)
{
    SteadyTime t;
    EXPECT_FALSE(t);
    t = SteadyTime::Now();
    EXPECT_TRUE(t);
    SteadyTime const copy(t);
    EXPECT_TRUE(copy);
    EXPECT_EQ((copy - t).Nanoseconds(), 0);
    t = t; // self-assignment keeps the point
    EXPECT_TRUE(t);
    t = SteadyTime();
    EXPECT_FALSE(t);
    // Copying an empty point gives an empty point, not the current time.
    EXPECT_FALSE(SteadyTime(SteadyTime()));
}

TEST(SteadyTime, SubtractingAnEmptyPointThrows)
{
    SteadyTime const set = SteadyTime::Now();
    SteadyTime const empty;
    // The members are references, so the points they name must be declared before the table and
    // outlive it.
    struct Case
    {
        SteadyTime const& a;
        SteadyTime const& b;
    };
    // One empty operand on either side is enough to throw, and two empty ones do not cancel out to
    // zero.
    Case const cases[] = {{set, empty}, {empty, set}, {empty, empty}};
    for (Case const& c : cases) {
        try {
            (void)(c.a - c.b);
            ADD_FAILURE() << "no exception";
        } catch (Tolbek::Exception const& e) {
            EXPECT_EQ(DescriptionOf(e), "Invalid time");
            EXPECT_NE(boost::get_error_info<Tolbek::TagCallStack>(e), nullptr);
        }
    }
}

TEST(SteadyTime, DifferencesAreSigned)
{
    // Points a known span apart, so that the sign and the size of the difference both show.
    SteadyTime const earlier = SteadyTime::Now();
    // The span is added, not slept, so the differences are exact: 1500000 ns one way and -1500000
    // ns the other.
    SteadyTime const later = earlier + SteadyTime::Duration(1500000);
    EXPECT_EQ((later - earlier).Nanoseconds(), 1500000);
    EXPECT_EQ((earlier - later).Nanoseconds(), -1500000);
    EXPECT_EQ((earlier - earlier).Nanoseconds(), 0);
}

TEST(SteadyTimeDuration, ConversionsTruncateTowardZero)
{
    struct Case
    {
        long long nanoseconds;
        long long microseconds;
        long long milliseconds;
    };
    // -1999 ns must give -1 microsecond, where rounding down would give -2. The last row is the
    // largest long long, so the conversion has no headroom for adding a rounding term first.
    Case const cases[] = {
        {0, 0, 0},
        {1999, 1, 0},
        {-1999, -1, 0},
        {-1000, -1, 0},
        {999999, 999, 0},
        {1000000, 1000, 1},
        {-2500000, -2500, -2},
        {9223372036854775807LL, 9223372036854775LL, 9223372036854LL},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.nanoseconds);
        SteadyTime::Duration const d(c.nanoseconds);
        EXPECT_EQ(d.Microseconds(), c.microseconds);
        EXPECT_EQ(d.Milliseconds(), c.milliseconds);
    }
    EXPECT_EQ(SteadyTime::Duration().Microseconds(), 0);
    EXPECT_EQ(SteadyTime::Duration().Milliseconds(), 0);
}

// Accumulating keeps nanoseconds, so truncation does not add up.
TEST(SteadyTimeDuration, AccumulatesBeforeConverting)
{
    // A default duration starts at zero. 1000 steps of 1500 ns make 1500000 ns, or 1500
    // microseconds; converting each step first would give only 1000.
    SteadyTime::Duration total;
    for (int i = 0; i < 1000; ++i)
        total += SteadyTime::Duration(1500);
    EXPECT_EQ(total.Microseconds(), 1500);
    SteadyTime::Duration copy;
    copy = total;
    EXPECT_EQ(copy.Nanoseconds(), 1500000);
}

TEST(SteadyTimer, RestartMeasuresFromTheLastRestart)
{
    // Taken before the timer exists, while the closing reading follows both restarts, so these
    // bounds hold however long the thread is paused in between.
    SteadyTime const beforeTimer = SteadyTime::Now();
    SteadyTimer timer;
    SteadyTime const before = SteadyTime::Now();
    SteadyTime::Duration const first = timer.restart();
    SteadyTime::Duration const second = timer.restart();
    SteadyTime const after = SteadyTime::Now();
    // The first restart covers no more than the timer's life; the second only the time since the
    // first one.
    EXPECT_LE(first.Nanoseconds(), (after - beforeTimer).Nanoseconds());
    EXPECT_LE(second.Nanoseconds(), (after - before).Nanoseconds());

    // Two readings without a restart cannot go backwards, but they may be equal if the clock has
    // not ticked.
    SteadyTime::Duration const a = timer.elapsed();
    SteadyTime::Duration const b = timer.elapsed();
    EXPECT_LE(a.Nanoseconds(), b.Nanoseconds());
    EXPECT_GE(timer.restart().Nanoseconds(), b.Nanoseconds()); // elapsed left the start alone
}

} // namespace
} // namespace Vistrel
} // namespace Tolbek
