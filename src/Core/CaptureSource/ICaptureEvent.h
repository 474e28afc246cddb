/*
 * Pairs an event code with a cause in an object without setters, which a handler receives by const
 * reference and reads through the abstract interface.
 */
#pragma once

#include <string>

#include "Core/Base/CaptureFailure.h"
#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Vistrel {

enum CaptureEventCode {
    // The window being recorded no longer exists.
    CAPTURED_WINDOW_CLOSED = 3
};

class ICaptureEvent
{
public:
    virtual ~ICaptureEvent() {}
    virtual CaptureEventCode GetCaptureEventCode() const = 0;
    // An event type that does not override this reports a default-constructed cause.
    virtual CaptureEventCause GetCause() const { return CaptureEventCause(); }
};

class CaptureEvent : public ICaptureEvent
{
public:
    // Taken by value and moved into the member, so a temporary cause is not copied.
    explicit CaptureEvent(CaptureEventCode code, CaptureEventCause cause = CaptureEventCause())
        : m_code(code), m_cause(std::move(cause))
    {
    }
    CaptureEventCode GetCaptureEventCode() const override { return m_code; }
    CaptureEventCause GetCause() const override { return m_cause; }

private:
    CaptureEventCode m_code;
    CaptureEventCause m_cause;
};

// Receives the events a capture source raises.
class ICaptureEventHandler : public virtual Tolbek::IRefCountable
{
public:
    ~ICaptureEventHandler() override {}
    // The event is not reference counted, unlike the handler: copy the code and cause to keep them
    // after the call.
    virtual void ProcessCaptureEvent(ICaptureEvent const& event) = 0;
};

} // namespace Vistrel
} // namespace Tolbek
