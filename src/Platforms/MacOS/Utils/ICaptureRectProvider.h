#pragma once

#include <QRect>

#include "sdk/core/Property.h"

namespace Tolbek {
namespace Vistrel {

// Where the captured object (a window) lies on the screen right now.
class ICaptureRectProvider
{
public:
    virtual ~ICaptureRectProvider() {}
    // "root_id" with "capture_area" {"left_top" {"x", "y"}, "size" {"width", "height"}} (int64).
    virtual Tolbek::Core::Property GetCaptureRect() const = 0;
    virtual QRect GetCaptureQRect() const = 0;
};

} // namespace Vistrel
} // namespace Tolbek
