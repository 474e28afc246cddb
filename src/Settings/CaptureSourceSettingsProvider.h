/*
 * Declares the store of selected capture devices, one property per device kind, that is filled by
 * kind and read back singly or combined.
 */
#pragma once

#include <map>

#include "Settings/ICaptureSourceSettingsProvider.h"

namespace Tolbek {
namespace Vistrel {

class CaptureSourceSettingsProvider : public ICaptureSourceSettingsProvider
{
public:
    CaptureSourceSettingsProvider();
    ~CaptureSourceSettingsProvider() override;

    void SetProvider(Tolbek::Core::Property const& provider) override;
    Tolbek::Core::Property providerByType(DeviceTypeId type) override;
    void UnsetProviderByType(DeviceTypeId type) override;
    Tolbek::Core::Property GetCaptureSettings() override;

private:
    // At most one entry per kind; an entry may be an empty placeholder left by providerByType.
    std::map<DeviceTypeId, Tolbek::Core::Property> m_providers;
};

} // namespace Vistrel
} // namespace Tolbek
