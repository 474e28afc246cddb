/*
 * Checks that ScopedFunctionCall pairs its enter and leave actions even when calls are repeated or
 * come without a partner, and that destruction leaves a scope that is still entered. The actions
 * mostly just bump counters, which the tests compare with the entered flag.
 */
#include "Utils/ScopedFunctionCall.h"

#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

struct Counts
{
    int enters = 0;
    int leaves = 0;
};

// `counts` is captured by reference and must outlive the returned object, whose destructor may
// still run the leave action.
std::unique_ptr<ScopedFunctionCall> Make(Counts& counts, bool enterNow)
{
    return std::unique_ptr<ScopedFunctionCall>(
        new ScopedFunctionCall([&counts] { ++counts.enters; }, [&counts] { ++counts.leaves; }, enterNow));
}

TEST(ScopedFunctionCall, EnterAndLeaveRunOncePerEntry)
{
    struct Case
    {
        char const* what;
        bool enterNow;
        void (*steps)(ScopedFunctionCall&);
        int enters;       // after the steps
        int leaves;       // after the steps
        bool entered;     // after the steps
        int leavesAtEnd;  // after destruction
    };
    // The last row traced as enters and leaves: construction gives 1 and 0, ScopeLeave 1 and 1,
    // ScopeEnter 2 and 1, and destruction brings the leaves to 2.
    Case const cases[] = {
        {"enter now", true, [](ScopedFunctionCall&) {}, 1, 0, true, 1},
        {"never entered", false, [](ScopedFunctionCall&) {}, 0, 0, false, 0},
        {"entered twice", false, [](ScopedFunctionCall& s) { s.ScopeEnter(); s.ScopeEnter(); }, 1, 0, true, 1},
        {"leave without enter", false, [](ScopedFunctionCall& s) { s.ScopeLeave(); }, 0, 0, false, 0},
        {"enter, leave", false, [](ScopedFunctionCall& s) { s.ScopeEnter(); s.ScopeLeave(); }, 1, 1, false, 1},
        {"enter, leave, enter", true, [](ScopedFunctionCall& s) { s.ScopeLeave(); s.ScopeEnter(); }, 2, 1, true, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Counts counts;
        std::unique_ptr<ScopedFunctionCall> scope = Make(counts, c.enterNow);
        c.steps(*scope);
        EXPECT_EQ(counts.enters, c.enters);
        EXPECT_EQ(counts.leaves, c.leaves);
        EXPECT_EQ(scope->IsScopeEntered(), c.entered);
        scope.reset();
        EXPECT_EQ(counts.leaves, c.leavesAtEnd);
    }
}

TEST(ScopedFunctionCall, FailingEnterLeavesTheScopeNotEntered)
{
    int leaves = 0;
    ScopedFunctionCall scope([] { throw std::runtime_error("tracker"); }, [&] { ++leaves; }, false);
    EXPECT_THROW(scope.ScopeEnter(), std::runtime_error);
    EXPECT_FALSE(scope.IsScopeEntered());
}

TEST(ScopedFunctionCall, EmptyActionsStillTrackTheFlag)
{
    // Calling an empty boost::function throws, so the flag has to change without the call.
    ScopedFunctionCall scope(boost::function<void()>(), boost::function<void()>(), true);
    EXPECT_TRUE(scope.IsScopeEntered());
    scope.ScopeLeave();
    EXPECT_FALSE(scope.IsScopeEntered());
}

TEST(ScopedFunctionCall, ThrowingLeaveDoesNotEscapeTheDestructor)
{
    // The scope ends inside the braces, so the destructor runs within the checked block.
    EXPECT_NO_THROW({ ScopedFunctionCall scope([] {}, [] { throw std::runtime_error("stop"); }, true); });
}

} // namespace
