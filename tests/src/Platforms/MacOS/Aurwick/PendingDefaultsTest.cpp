// The default the program set against what a lagging server reads back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platforms/MacOS/Aurwick/PendingDefaults.h"

using Tolbek::Aurwick::PendingDefaults;

namespace {

// One step: set a name, wait a number of milliseconds, or read one back and expect another.
struct Step
{
    // The kind decides which members count: ms for Wait, expected for Read, and name for Set and
    // Read. The helpers below fill the rest with blanks.
    enum Kind { Set, Wait, Read } kind;
    std::string name;
    std::string expected;
    int ms;
};

Step SetTo(std::string const& name) { return {Step::Set, name, "", 0}; }
Step WaitMs(int ms) { return {Step::Wait, "", "", ms}; }
Step Reads(std::string const& read, std::string const& expected) { return {Step::Read, read, expected, 0}; }

struct Case
{
    char const* what;
    std::vector<Step> steps;
};

} // namespace

// Runs each case as a script against a fake clock, so waits of several seconds cost no time.
TEST(PendingDefaults, TheSetDefaultCountsUntilTheServerHasIt)
{
    // The hold lasts 5000 ms and its end is inclusive: at 4999 ms the set name still wins, and one
    // millisecond later the server is believed. It restarts with a new name: set at 0 and again at
    // 4000, the second name still holds at 8000 and gives way at 9000. Reading the set name back
    // ends the hold early after a single change, but not after quick changes between different
    // names.
    const std::vector<Case> cases = {
        {"nothing set: the server's word",
         {Reads("speakers", "speakers"), Reads("aurwick", "aurwick")}},
        {"the old default read back for a while, then the new one",
         {SetTo("aurwick"), Reads("speakers", "aurwick"), WaitMs(1000), Reads("speakers", "aurwick"),
          Reads("aurwick", "aurwick")}},
        {"once read back, the server's word again (someone else chose)",
         {SetTo("aurwick"), Reads("aurwick", "aurwick"), Reads("headphones", "headphones")}},
        {"a server that never follows is believed after the hold",
         {SetTo("aurwick"), WaitMs(4999), Reads("speakers", "aurwick"), WaitMs(1), Reads("speakers", "speakers"),
          Reads("headphones", "headphones")}},
        // Output, virtual device, output, virtual device, output: the server may read back the
        // output of an earlier change while the virtual device it set next is still coming.
        {"quick changes: reading back the last name proves nothing while the hold lasts",
         {SetTo("aurwick"), SetTo("speakers"), SetTo("aurwick"), SetTo("speakers"), Reads("speakers", "speakers"),
          Reads("aurwick", "speakers"), WaitMs(4000), Reads("aurwick", "speakers"), WaitMs(1000),
          Reads("speakers", "speakers")}},
        {"the hold runs from the last change",
         {SetTo("aurwick"), WaitMs(4000), SetTo("speakers"), WaitMs(4000), Reads("aurwick", "speakers"),
          WaitMs(1000), Reads("aurwick", "aurwick")}},
        {"the same name set twice is still proved by reading it back",
         {SetTo("aurwick"), SetTo("aurwick"), Reads("aurwick", "aurwick"), Reads("speakers", "speakers")}},
        {"a set after a proved one starts clean",
         {SetTo("aurwick"), SetTo("speakers"), WaitMs(5000), Reads("speakers", "speakers"), SetTo("aurwick"),
          Reads("speakers", "aurwick"), Reads("aurwick", "aurwick"), Reads("headphones", "headphones")}},
    };
    for (Case const& c : cases) {
        // Starts at the clock's epoch for each case. The lambda holds a reference to it, so it
        // must be declared before the object that calls the lambda.
        PendingDefaults::Clock::time_point now{};
        PendingDefaults pending([&now] { return now; });
        int index = 0;
        for (Step const& step : c.steps) {
            switch (step.kind) {
            case Step::Set: pending.Set(step.name); break;
            case Step::Wait: now += std::chrono::milliseconds(step.ms); break;
            // A wrong read does not stop the script; the message gives the case and the step,
            // counted from 0.
            case Step::Read: EXPECT_EQ(pending.Current(step.name), step.expected) << c.what << ", step " << index; break;
            }
            ++index;
        }
    }
}

TEST(PendingDefaults, ALostServerEndsTheWait)
{
    // Uses the default clock. Hardly any time passes before the read, so the hold would still be
    // running, and only Forget can make the server's word count.
    PendingDefaults pending;
    pending.Set("aurwick");
    pending.Forget();
    EXPECT_EQ(pending.Current("speakers"), "speakers");
}
