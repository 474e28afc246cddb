#pragma once

#include "Settings/IStandardScreenCaptureSource.h"

namespace Tolbek {
namespace Vistrel {

class StandardScreenCaptureSource : public IStandardScreenCaptureSource
{
public:
    // The file of the area sizes inside "<bundle>/Contents/Resources/".
    static const char* const STANDARD_SETTINGS_FILE;

    // Reads the file at once; a missing or malformed file throws and no source is built.
    explicit StandardScreenCaptureSource(QString const& bundlePath);
    ~StandardScreenCaptureSource() override;

    Tolbek::Core::Property GetAvaliableDevices() const override;
    void LoadSettings(QString const& bundlePath) override;

private:
    Tolbek::Core::Property m_devices;
};

} // namespace Vistrel
} // namespace Tolbek
