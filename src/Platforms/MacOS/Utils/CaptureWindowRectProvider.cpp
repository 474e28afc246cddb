/*
 * Reports where one window lies, as a QRect or as a property tree. Both forms come from a single
 * query of MacUtils, so they follow the same truncation, and nothing is cached between calls.
 */
#include "Platforms/MacOS/Utils/CaptureWindowRectProvider.h"

#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "Platforms/MacOS/Utils/MacUtils.h"

namespace Tolbek {
namespace Vistrel {

CaptureWindowRectProvider::CaptureWindowRectProvider(long long windowNumber) : m_windowNumber(windowNumber) {}

CaptureWindowRectProvider::~CaptureWindowRectProvider() {}

QRect CaptureWindowRectProvider::GetCaptureQRect() const
{
    CGRect const r = MacUtils::GetWindowRect(m_windowNumber);
    return QRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height));
}

Tolbek::Core::Property CaptureWindowRectProvider::GetCaptureRect() const
{
    // One query feeds all four values, so position and size belong to the same moment. For a
    // window that is gone the tree still has its full shape, with zeros in it.
    QRect const rect = GetCaptureQRect();
    Tolbek::Core::Property tree(Keys::ROOT_ID);
    Tolbek::Core::Property& area = tree.SetChild(Keys::CAPTURE_AREA);
    Tolbek::Core::Property& leftTop = area.SetChild(Keys::LEFT_TOP);
    leftTop.SetChildT<long long>(Keys::X, rect.x());
    leftTop.SetChildT<long long>(Keys::Y, rect.y());
    Tolbek::Core::Property& size = area.SetChild(Keys::SIZE);
    size.SetChildT<long long>(Keys::WIDTH, rect.width());
    size.SetChildT<long long>(Keys::HEIGHT, rect.height());
    return tree;
}

} // namespace Vistrel
} // namespace Tolbek
