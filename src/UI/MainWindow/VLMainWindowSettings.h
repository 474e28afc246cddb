#pragma once

#include <string>

namespace Tolbek {
namespace Gui {
class ISettingsManager;
}
}

namespace VLMainWindowSettings {

// The application object's settings manager; a store named after the application when the
// application object has none (tools and tests).
Tolbek::Gui::ISettingsManager& Settings();

extern std::string const UserXID;
extern std::string const UserYID;
extern std::string const UserWidthID;
extern std::string const UserHeightID;
extern std::string const UserAudioDeviceUid;
extern std::string const UserAudioDeviceEnabled;
extern std::string const SYSTEM_SOUND_FAKE_UID;

}  // namespace VLMainWindowSettings
