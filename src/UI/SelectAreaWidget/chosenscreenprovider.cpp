/*
 * Builds the tree from the caller's values as given: it neither converts between local and global
 * coordinates nor checks that the two rectangles describe the same area.
 */
#include "UI/SelectAreaWidget/chosenscreenprovider.h"

#include "Core/Base/DeviceTypeId.h"
#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "Settings/IGeneralSettingsController.h"

namespace Tolbek {
namespace Vistrel {

namespace {

// Adds a rectangle as origin and size, not as two corners: a QRect spanning columns 10 to 109 is
// stored as x 10 and width 100.
void SetArea(Tolbek::Core::Property& tree, std::string const& name, QRect const& rect)
{
    Tolbek::Core::Property& area = tree.SetChild(name);
    Tolbek::Core::Property& leftTop = area.SetChild(Keys::LEFT_TOP);
    leftTop.SetChildT<long long>(Keys::X, rect.x());
    leftTop.SetChildT<long long>(Keys::Y, rect.y());
    Tolbek::Core::Property& size = area.SetChild(Keys::SIZE);
    size.SetChildT<long long>(Keys::WIDTH, rect.width());
    size.SetChildT<long long>(Keys::HEIGHT, rect.height());
}

} // namespace

Tolbek::Core::Property CreateChosenScreenProvider(long long displayId, QRect const& area, QRect const& areaGlobal)
{
    Tolbek::Core::Property tree(Keys::ROOT_ID);
    tree.SetChildT<long long>(Keys::DEVICE_TYPE, SCREEN);
    tree.SetChildT<long long>(Keys::DEVICE_ID, displayId);
    tree.SetChildT<long long>(Keys::SCREEN_TYPE, SCREEN_TYPE_CUSTOM);
    SetArea(tree, Keys::CAPTURE_AREA, area);
    SetArea(tree, Keys::CAPTURE_AREA_GLOBAL, areaGlobal);
    return tree;
}

} // namespace Vistrel
} // namespace Tolbek
