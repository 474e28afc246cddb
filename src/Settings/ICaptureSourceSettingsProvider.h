#pragma once

#include "Core/Base/DeviceTypeId.h"
#include "sdk/core/Property.h"

namespace Tolbek {
namespace Vistrel {

// The capture devices the user has chosen: at most one provider tree per device type. A display
// area excludes a window and the reverse; a sound input excludes the system sound and the reverse.
class ICaptureSourceSettingsProvider
{
public:
    virtual ~ICaptureSourceSettingsProvider() {}

    // Stores a copy of the provider under its "device_type", replacing the previous one.
    virtual void SetProvider(Tolbek::Core::Property const& provider) = 0;
    // A copy of the provider of the type; an empty property named "" (stored from now on) when
    // none was set.
    virtual Tolbek::Core::Property providerByType(DeviceTypeId type) = 0;
    virtual void UnsetProviderByType(DeviceTypeId type) = 0;
    // The device tree of a recording: "root_id" with a copy of every stored provider that is not
    // empty, by ascending device type.
    virtual Tolbek::Core::Property GetCaptureSettings() = 0;
};

} // namespace Vistrel
} // namespace Tolbek
