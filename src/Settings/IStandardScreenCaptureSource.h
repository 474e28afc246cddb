#pragma once

#include <QString>

#include "sdk/core/Property.h"

namespace Tolbek {
namespace Vistrel {

// The standard and widescreen capture-area sizes of the application's resources.
class IStandardScreenCaptureSource
{
public:
    virtual ~IStandardScreenCaptureSource() {}

    // A copy of the area entries read from the file.
    virtual Tolbek::Core::Property GetAvaliableDevices() const = 0;
    // Reads the entries from the resources of the application folder bundlePath.
    virtual void LoadSettings(QString const& bundlePath) = 0;
};

} // namespace Vistrel
} // namespace Tolbek
