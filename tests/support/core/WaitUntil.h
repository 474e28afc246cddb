#pragma once
// Waiting in a test for something that happens on another thread or in another process.

#include <chrono>
#include <thread>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

// Asks the condition until it holds or the deadline has passed; true when it held. The deadline
// only guards against a hang: a busy machine may take long, a working one returns at once.
template <class Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    auto const end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace Testing
} // namespace Vistrel
} // namespace Tolbek
