#pragma once

#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "sdk/clientapi/Preset.h"
#include "sdk/clientapi/PresetStorage.h"

namespace Tolbek {
namespace Vistrel {

typedef std::vector<boost::intrusive_ptr<Tolbek::Conf::IPreset const>> PresetList;

// The standard and the user's conversion presets for the whole run.
class IConvertationSettingsController
{
public:
    virtual ~IConvertationSettingsController() {}

    // Null when no preset has that identifier; a standard preset wins over a user preset.
    virtual boost::intrusive_ptr<Tolbek::Conf::IPreset const> GetConvertationPreset(std::string const& id) = 0;
    virtual PresetList const& GetAllStandardPresets() const = 0;
    virtual PresetList const& GetUserPresets() const = 0;
    virtual boost::intrusive_ptr<Tolbek::ClientAPI::PresetStorage> GetPresetStorage() = 0;
    virtual void SetUserPresets(PresetList const& presets) = 0;
    virtual void SaveSettings() = 0;
    virtual void LoadSettings(std::string const& folder) = 0;
};

}  // namespace Vistrel
}  // namespace Tolbek
