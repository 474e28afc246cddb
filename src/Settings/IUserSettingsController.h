/*
 * Gives the application one access point to its persistent settings, handing out the conversion
 * and the general controller as shared pointers, beside a work mode kept as a plain value.
 */
#pragma once

#include <boost/shared_ptr.hpp>

#include "Settings/IConvertationSettingsController.h"
#include "Settings/IGeneralSettingsController.h"

namespace Tolbek {
namespace Vistrel {

enum AppMode : int {
    APP_MODE_DEFAULT = 0,
};

// The application controller's handle on the persistent settings.
class IUserSettingsController
{
public:
    virtual ~IUserSettingsController() {}

    // Shared ownership: a caller's pointer keeps the controller alive.
    virtual boost::shared_ptr<IConvertationSettingsController> GetConvertationSettingsController() = 0;
    virtual boost::shared_ptr<IGeneralSettingsController> GetGeneralSettingsController() = 0;
    virtual void SetWorkMode(AppMode mode) = 0;
    virtual AppMode GetWorkMode() const = 0;
};

}  // namespace Vistrel
}  // namespace Tolbek
