/*
 * Creates or takes over the two settings controllers and releases them at the end.
 */
#include "Settings/UserSettingsController.h"

#include "Settings/ConvertationSettingsController.h"
#include "Settings/GeneralSettingsController.h"

namespace Tolbek {
namespace Vistrel {

UserSettingsController::UserSettingsController()
    : m_workMode(APP_MODE_DEFAULT), m_convertationSettingsController(new ConvertationSettingsController)
{
    // Made in the body, after the conversion controller. If this throws, that one is released by
    // its member pointer.
    m_generalSettingsController.reset(new GeneralSettingsController);
}

UserSettingsController::UserSettingsController(boost::shared_ptr<IConvertationSettingsController> const& conversion,
                                               boost::shared_ptr<IGeneralSettingsController> const& general)
    : m_workMode(APP_MODE_DEFAULT), m_convertationSettingsController(conversion), m_generalSettingsController(general)
{
}

UserSettingsController::~UserSettingsController()
{
    // Only this object's share is dropped, general settings first; a controller that a caller
    // still holds lives on.
    m_generalSettingsController.reset();
    m_convertationSettingsController.reset();
}

}  // namespace Vistrel
}  // namespace Tolbek
