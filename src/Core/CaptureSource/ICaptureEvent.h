#pragma once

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
};

class CaptureEvent : public ICaptureEvent
{
public:
    explicit CaptureEvent(CaptureEventCode code) : m_code(code) {}
    CaptureEventCode GetCaptureEventCode() const override { return m_code; }

private:
    CaptureEventCode m_code;
};

// Receives the events a capture source raises.
class ICaptureEventHandler : public virtual Tolbek::IRefCountable
{
public:
    ~ICaptureEventHandler() override {}
    virtual void ProcessCaptureEvent(ICaptureEvent const& event) = 0;
};

} // namespace Vistrel
} // namespace Tolbek
