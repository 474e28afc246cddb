/*
 * Translates preset names and tests or filters presets by tag, keeping no state between calls.
 */
#include "sdk/gui/PresetNames.h"

#include "sdk/gui/LocalizationManager.h"
#include "sdk/gui/Utils.h"

namespace Tolbek {
namespace Gui {

std::string LocalizedPresetName(Tolbek::Conf::IPreset const& preset)
{
    std::string const name = preset.GetName();
    return QStringToUtf8(
        Tolbek::Core::GetLocalizationManager().Translate(Tolbek::ClientAPI::PresetStorage::MESSAGE_DOMAIN, name.c_str()));
}

void GetPresetsByTag(Tolbek::ClientAPI::PresetStorage const& storage, std::string const& tag, PresetList& out)
{
    // Null entries are skipped. The list in out is not cleared first, so calls with different tags
    // accumulate and a preset carrying both tags appears twice.
    for (auto const& preset : storage.GetPresets()) {
        if (preset && preset->HasTag(tag))
            out.push_back(preset);
    }
}

bool IsUserPreset(Tolbek::Conf::IPreset const& preset)
{
    return preset.HasTag(Tolbek::Conf::IPreset::KEY_USER_PRESET);
}

}  // namespace Gui
}  // namespace Tolbek
