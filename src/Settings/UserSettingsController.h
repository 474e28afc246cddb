#pragma once

#include "Settings/IUserSettingsController.h"

namespace Tolbek {
namespace Vistrel {

// Owns the conversion settings and the general settings controllers; keeps a work mode.
class UserSettingsController : public IUserSettingsController
{
public:
    // Makes the conversion settings controller, then the general settings controller (which reads the
    // general settings through the application object's settings manager).
    UserSettingsController();
    // For tests and tools: the two controllers given.
    UserSettingsController(boost::shared_ptr<IConvertationSettingsController> const& conversion,
                           boost::shared_ptr<IGeneralSettingsController> const& general);
    ~UserSettingsController() override;

    boost::shared_ptr<IConvertationSettingsController> GetConvertationSettingsController() override
    {
        return m_convertationSettingsController;
    }
    boost::shared_ptr<IGeneralSettingsController> GetGeneralSettingsController() override
    {
        return m_generalSettingsController;
    }
    void SetWorkMode(AppMode mode) override { m_workMode = mode; }
    AppMode GetWorkMode() const override { return m_workMode; }

private:
    AppMode m_workMode;
    boost::shared_ptr<IConvertationSettingsController> m_convertationSettingsController;
    boost::shared_ptr<IGeneralSettingsController> m_generalSettingsController;
};

}  // namespace Vistrel
}  // namespace Tolbek
