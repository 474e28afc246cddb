#pragma once

#include <string>

#include "Core/Base/VistrelException.h"
#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Vistrel {

enum CaptureEventCode {
    // The window being recorded no longer exists.
    CAPTURED_WINDOW_CLOSED = 3
};

// Why a capture event was raised: the failing stream's device and what failed.
struct CaptureEventCause
{
    CaptureFailureKind kind = FAILURE_OTHER;
    int deviceType = 0;        // the failing stream's DeviceTypeId; 0 when it is not known
    std::string deviceName;    // the device as the user knows it; may be empty
    std::string description;   // the failure in words, as it was logged
    std::string path;          // the file or folder that could not be written, when known
};

class ICaptureEvent
{
public:
    virtual ~ICaptureEvent() {}
    virtual CaptureEventCode GetCaptureEventCode() const = 0;
    virtual CaptureEventCause GetCause() const { return CaptureEventCause(); }
};

class CaptureEvent : public ICaptureEvent
{
public:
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
    virtual void ProcessCaptureEvent(ICaptureEvent const& event) = 0;
};

} // namespace Vistrel
} // namespace Tolbek
