#pragma once

#include <memory>

#include <QString>

#include "Core/Base/DeviceTypeId.h"
#include "sdk/core/Property.h"

namespace Tolbek {
namespace Vistrel {

class IStandardScreenCaptureSource;

// Lists the capture devices of a kind: the displays followed by the standard and widescreen area
// sizes, the windows, or the sound inputs.
class CaptureSourceProvidersController
{
public:
    // bundlePath: the application folder; its standard area sizes are read here, once.
    explicit CaptureSourceProvidersController(QString const& bundlePath);
    virtual ~CaptureSourceProvidersController();

    CaptureSourceProvidersController(CaptureSourceProvidersController const&) = delete;
    CaptureSourceProvidersController& operator=(CaptureSourceProvidersController const&) = delete;

    // Asks the system anew at every call; an empty property named "" for a kind without a list.
    Tolbek::Core::Property GetAvaliableDevicesByType(DeviceTypeId type);
    // The main display's id for SCREEN; -1 for every other kind.
    long long GetCurrentDeviceByType(DeviceTypeId type);

private:
    std::unique_ptr<IStandardScreenCaptureSource> m_standardScreenCaptureSource;
};

} // namespace Vistrel
} // namespace Tolbek
