/*
 * Supplies start-up with the program's customization manager and with the pair of functions that
 * start and stop usage tracking. The pair keeps no state of its own: each call asks the factory
 * for the tracker and does nothing if there is none. Starting combines the initialization string
 * from the customization settings with the product version split into four numbers.
 */
#include "ApplicationController/StartUp.h"

#include <QStringList>

#include <boost/shared_ptr.hpp>

#include "sdk/gui/Application.h"
#include "sdk/gui/Utils.h"
#include "sdk/tracking/ApplicationTracker.h"

namespace Tolbek {
namespace Vistrel {

DummyCustomizationManager::DummyCustomizationManager(std::string const& resourcesFolder,
                                                     std::string const& executableName)
    : Tolbek::Gui::CustomizationManager(resourcesFolder, executableName)
{
}

DummyCustomizationManager::~DummyCustomizationManager() {}

QPixmap DummyCustomizationManager::GetApplicationIcon() const
{
    return QPixmap();
}

std::string DummyCustomizationManager::GetCustomSettingsFileName() const
{
    return CUSTOM_SETTINGS_FILE_NAME;
}

// Splits the joined text at dots and fills missing places with 0: "2" and "5.1" give 2, 5, 1, 0.
// Empty parts keep their place, a part that is not a number becomes 0, and parts after the fourth
// are ignored.
std::array<int, 4> TrackerVersion(std::string const& major, std::string const& minor)
{
    QStringList const parts =
        Tolbek::Gui::Utf8ToQString(major + "." + minor).split(".", Qt::KeepEmptyParts, Qt::CaseSensitive);
    std::array<int, 4> version{{0, 0, 0, 0}};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        version[i] = parts[i].toInt(nullptr, 10);
    return version;
}

} // namespace Vistrel
} // namespace Tolbek

void InitializeApplicationTracker()
{
    boost::shared_ptr<Tolbek::Tracking::IApplicationTracker> tracker =
        Tolbek::Tracking::ApplicationTrackerFactory::GetApplicationTracker();
    if (!tracker)
        return;
    std::string initialization;
    // Without an application or a customization manager the string stays empty, and the tracker is
    // started all the same.
    if (Tolbek::Gui::Application* application = Tolbek::Gui::Application::Instance()) {
        if (boost::shared_ptr<Tolbek::Gui::CustomizationManager> const customization =
                application->GetCustomizationManager())
            customization->GetValue<std::string>(Tolbek::Vistrel::TRACKER_INITIALIZATION_STRING, initialization);
    }
    std::array<int, 4> const version =
        Tolbek::Vistrel::TrackerVersion(Tolbek::Gui::CustomizationManager::GetProductVersionMajor(),
                                        Tolbek::Gui::CustomizationManager::GetProductVersionMinor());
    tracker->Start(initialization, version[0], version[1], version[2], version[3]);
}

void DeinitializeApplicationTracker()
{
    boost::shared_ptr<Tolbek::Tracking::IApplicationTracker> tracker =
        Tolbek::Tracking::ApplicationTrackerFactory::GetApplicationTracker();
    if (tracker)
        tracker->Stop();
}
