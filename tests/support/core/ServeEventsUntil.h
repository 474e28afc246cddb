#pragma once
// WaitUntil for a condition that this thread's own Qt events bring about (a socket answered, a
// timer fired, a queued signal): the events are served between asks.

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>

#include "tests/support/core/WaitUntil.h"

namespace Tolbek {
namespace Vistrel {
namespace Testing {

// Serves this thread's pending events once (for at most 20 ms), posted ones included.
inline void ServeEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents();
}

template <class Condition>
bool ServeEventsUntil(Condition&& condition, std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    return WaitUntilServing(condition, deadline, &ServeEvents);
}

} // namespace Testing
} // namespace Vistrel
} // namespace Tolbek
