#pragma once

#include <QRect>

#include "sdk/core/Property.h"

namespace Tolbek {
namespace Vistrel {

// The tree that describes a chosen capture area: "root_id" with "device_type" 1 (a screen),
// "device_id" (the display), "screen_type" 3 (a custom area), "capture_area" (the area in the area
// windows' local coordinates) and "capture_area_global" (the same area in global coordinates), each
// area as "left_top" {"x", "y"} then "size" {"width", "height"}; every value a 64-bit integer.
Tolbek::Core::Property CreateChosenScreenProvider(long long displayId, QRect const& area, QRect const& areaGlobal);

} // namespace Vistrel
} // namespace Tolbek
