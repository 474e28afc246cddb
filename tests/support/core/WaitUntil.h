#pragma once
// Waiting in a test for something that happens on another thread or in another process. The one
// waiting loop of the tests: WaitUntil sleeps between asks; ServeEventsUntil (ServeEventsUntil.h,
// for a condition that this thread's Qt events bring about) and GuiTestEnvironment::WaitFor serve
// events between asks through WaitUntilServing.

#include <chrono>
#include <thread>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

// Asks the condition until it holds or the deadline has passed, calling between() after each ask
// that failed; true when it held (asked once more at the deadline). The deadline only guards against
// a hang: a busy machine may take long, a working one returns at once.
template <class Condition, class Between>
bool WaitUntilServing(Condition&& condition, std::chrono::milliseconds deadline, Between&& between)
{
    auto const end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        between();
    }
    return true;
}

template <class Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    return WaitUntilServing(condition, deadline, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
}

} // namespace Testing
} // namespace Vistrel
} // namespace Tolbek
