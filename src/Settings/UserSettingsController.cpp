#include "Settings/UserSettingsController.h"

#include "Settings/ConvertationSettingsController.h"

#if __has_include("Settings/GeneralSettingsController.h")
#include "Settings/GeneralSettingsController.h"
#define VISTREL_HAVE_GENERAL_SETTINGS 1
#endif

#include <stdexcept>

#include <boost/throw_exception.hpp>

namespace Tolbek {
namespace Vistrel {

UserSettingsController::UserSettingsController()
    : m_workMode(APP_MODE_DEFAULT), m_convertationSettingsController(new ConvertationSettingsController)
{
#ifdef VISTREL_HAVE_GENERAL_SETTINGS
    m_generalSettingsController.reset(new GeneralSettingsController);
#else
    BOOST_THROW_EXCEPTION(std::logic_error("The general settings controller is not part of this build"));
#endif
}

UserSettingsController::UserSettingsController(boost::shared_ptr<IConvertationSettingsController> const& conversion,
                                               boost::shared_ptr<IGeneralSettingsController> const& general)
    : m_workMode(APP_MODE_DEFAULT), m_convertationSettingsController(conversion), m_generalSettingsController(general)
{
}

UserSettingsController::~UserSettingsController()
{
    m_generalSettingsController.reset();
    m_convertationSettingsController.reset();
}

}  // namespace Vistrel
}  // namespace Tolbek
