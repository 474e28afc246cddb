#pragma once

#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "sdk/clientapi/Preset.h"
#include "sdk/clientapi/PresetStorage.h"

namespace Tolbek {
namespace Gui {

typedef std::vector<boost::intrusive_ptr<Tolbek::Conf::IPreset const>> PresetList;

// The preset's name in the interface language (the preset storage's message domain), UTF-8.
std::string LocalizedPresetName(Tolbek::Conf::IPreset const& preset);

// Appends to out every preset of the storage that carries the tag, in the storage's order.
void GetPresetsByTag(Tolbek::ClientAPI::PresetStorage const& storage, std::string const& tag, PresetList& out);

// True for a preset the user made (tagged IPreset::KEY_USER_PRESET).
bool IsUserPreset(Tolbek::Conf::IPreset const& preset);

}  // namespace Gui
}  // namespace Tolbek
