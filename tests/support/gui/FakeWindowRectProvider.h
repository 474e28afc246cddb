#pragma once

// A capture-rectangle provider whose rectangle the test sets.

#include "Platforms/MacOS/Utils/ICaptureRectProvider.h"

#include <QRect>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

class FakeWindowRectProvider : public ICaptureRectProvider
{
public:
    explicit FakeWindowRectProvider(QRect const& rect = QRect()) : rect(rect) {}

    QRect rect;

    // "root_id" with "capture_area" {"left_top" {"x", "y"}, "size" {"width", "height"}}.
    Tolbek::Core::Property GetCaptureRect() const override;
    QRect GetCaptureQRect() const override { return rect; }
};

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek
