#pragma once

#include <QPixmap>
#include <QString>

#include <array>
#include <string>

#include "sdk/gui/CustomizationManager.h"

namespace Tolbek {
namespace Vistrel {

// The program's customization: no icon of its own, and the name of its customization file.
class DummyCustomizationManager : public Tolbek::Gui::CustomizationManager
{
public:
    DummyCustomizationManager(std::string const& resourcesFolder, std::string const& executableName);
    ~DummyCustomizationManager() override;

    QPixmap GetApplicationIcon() const override;
    std::string GetCustomSettingsFileName() const override;

    static inline const std::string CUSTOM_SETTINGS_FILE_NAME = "TolbekVistrelCustom.ini";
};

// The key of the customization file that holds the usage tracker's initialisation string.
static inline const std::string TRACKER_INITIALIZATION_STRING = "TRACKER_INITIALIZATION_STRING";

// The four version numbers the usage tracker starts with, from the product's major and minor texts
// joined by ".": each part read as a decimal number (0 when it is none or missing), parts after the
// fourth ignored.
std::array<int, 4> TrackerVersion(std::string const& major, std::string const& minor);

} // namespace Vistrel
} // namespace Tolbek

// The enter and leave actions of the usage tracker's scope: start the tracker with the product's
// initialisation string and version, and stop it. Both do nothing without a tracker.
void InitializeApplicationTracker();
void DeinitializeApplicationTracker();
