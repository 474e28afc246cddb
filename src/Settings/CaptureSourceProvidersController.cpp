/*
 * Answers device queries by kind, forwarding them to the capture source classes. Displays, windows
 * and microphones come from static calls, while the standard area sizes come from an object
 * created once with the bundle path and kept for the controller's life.
 */
#include "Settings/CaptureSourceProvidersController.h"

#include "Platforms/MacOS/CaptureSource/MacMicrophoneCaptureSource.h"
#include "Platforms/MacOS/CaptureSource/MacScreenCaptureSource.h"
#include "Platforms/MacOS/CaptureSource/MacWindowCaptureSource.h"
#include "Settings/StandardScreenCaptureSource.h"

namespace Tolbek {
namespace Vistrel {

CaptureSourceProvidersController::CaptureSourceProvidersController(QString const& bundlePath)
    : m_standardScreenCaptureSource(new StandardScreenCaptureSource(bundlePath))
{
}

// Must stay in this file: the header only forward-declares the interface that the unique_ptr
// deletes.
CaptureSourceProvidersController::~CaptureSourceProvidersController() {}

Tolbek::Core::Property CaptureSourceProvidersController::GetAvaliableDevicesByType(DeviceTypeId type)
{
    switch (type) {
    case SCREEN: {
        Tolbek::Core::Property devices = MacScreenCaptureSource::GetAvaliableDevices();
        Tolbek::Core::Property const standard = m_standardScreenCaptureSource->GetAvaliableDevices();
        // Appended after the displays, so the displays keep the leading positions in the list.
        for (unsigned long i = 0; i < standard.Count(); ++i)
            devices.Add(standard[i]);
        return devices;
    }
    case WINDOW:
        return MacWindowCaptureSource::GetAvaliableDevices();
    case MICROPHONE:
        return MacMicrophoneCaptureSource::GetAvaliableDevices();
    default:
        // Kinds such as SYSTEM_SOUND end here.
        return Tolbek::Core::Property(std::string());
    }
}

long long CaptureSourceProvidersController::GetCurrentDeviceByType(DeviceTypeId type)
{
    if (type == SCREEN)
        return MacScreenCaptureSource::GetCurrentDisplayID();
    return -1;
}

} // namespace Vistrel
} // namespace Tolbek
