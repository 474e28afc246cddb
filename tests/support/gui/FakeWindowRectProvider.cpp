/*
 * Builds the property tree for a capture rectangle from the public `rect`, afresh at each call, so
 * a change to `rect` shows in the next answer.
 */
#include "FakeWindowRectProvider.h"

#include "Core/Interfaces/Keys.h"

namespace Tolbek {
namespace Vistrel {
namespace Testing {

Tolbek::Core::Property FakeWindowRectProvider::GetCaptureRect() const
{
    Tolbek::Core::Property tree(Keys::ROOT_ID);
    Tolbek::Core::Property& area = tree.SetChild(Keys::CAPTURE_AREA);
    Tolbek::Core::Property& leftTop = area.SetChild(Keys::LEFT_TOP);
    // Widened from QRect's int; QRect(10, 20, 640, 480) gives x 10, y 20, width 640, height 480.
    leftTop.SetChildT<long long>(Keys::X, rect.x());
    leftTop.SetChildT<long long>(Keys::Y, rect.y());
    Tolbek::Core::Property& size = area.SetChild(Keys::SIZE);
    size.SetChildT<long long>(Keys::WIDTH, rect.width());
    size.SetChildT<long long>(Keys::HEIGHT, rect.height());
    return tree;
}

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek
