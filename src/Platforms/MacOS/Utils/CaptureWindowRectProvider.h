#pragma once

#include "Platforms/MacOS/Utils/ICaptureRectProvider.h"

namespace Tolbek {
namespace Vistrel {

// The current rectangle of one window, asked afresh at every call.
class CaptureWindowRectProvider : public ICaptureRectProvider
{
public:
    explicit CaptureWindowRectProvider(long long windowNumber);
    ~CaptureWindowRectProvider() override;

    // The window's bounds, each value truncated; QRect(0, 0, 0, 0) once the window is gone.
    QRect GetCaptureQRect() const override;
    Tolbek::Core::Property GetCaptureRect() const override;

private:
    long long m_windowNumber;
};

} // namespace Vistrel
} // namespace Tolbek
