/*
 * Serves conversion presets from a storage object, split into standard and user lists.
 * LoadSettings fills the storage from the application's folder and the user's file, and
 * UpdatePresets rebuilds both lists from it. The lists are copies of the storage's content, so a
 * change to the storage must be followed by that rebuild.
 */
#include "Settings/ConvertationSettingsController.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <clocale>

#include "sdk/gui/Utils.h"

namespace Tolbek {
namespace Vistrel {

ConvertationSettingsController::ConvertationSettingsController()
{
    QString const dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    m_userPresetsPath = dataFolder + Gui::Utf8ToQString(UserPresetsFile);
    // Created up front so that a later save finds the folder in place.
    QDir().mkpath(dataFolder);
    m_storage = ClientAPI::PresetStorage::Create();
}

boost::intrusive_ptr<Conf::IPreset const> ConvertationSettingsController::GetConvertationPreset(std::string const& id)
{
    FindPresetPredicate const matches(id);
    // Standard presets are searched first, so one of them wins over a user preset with the same
    // id.
    auto standard = std::find_if(m_standardPresets.begin(), m_standardPresets.end(), matches);
    if (standard != m_standardPresets.end())
        return *standard;
    auto user = std::find_if(m_userPresets.begin(), m_userPresets.end(), matches);
    if (user != m_userPresets.end())
        return *user;
    return nullptr;
}

void ConvertationSettingsController::LoadSettings(std::string const& folder)
{
    m_storage->LoadPresets(folder + StandardPresetsFile, Gui::QStringToUtf8(m_userPresetsPath));
    m_storage->SetPresetOrderer(ClientAPI::PresetOrderer::Create(folder + PresetsOrderFile));
    UpdatePresets();
}

void ConvertationSettingsController::SetUserPresets(PresetList const& presets)
{
    // Adds or updates only; presets absent from the given list are not removed here.
    for (auto const& preset : presets)
        m_storage->SetPreset(preset);
    SaveSettings();
    UpdatePresets();
}

void ConvertationSettingsController::SaveSettings()
{
    // The files are written with the portable number format whatever the user's locale.
    char const* current = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    std::string const remembered = current ? current : "";
    // A locale with a decimal comma would write 0.5 as 0,5. The setting is process-wide, so other
    // threads formatting numbers during the save are affected too.
    std::setlocale(LC_NUMERIC, "C");
    try {
        m_storage->SavePresets(std::string(), Gui::QStringToUtf8(m_userPresetsPath));
    } catch (...) {
        // Restored on this path as well, or a failed save would leave the whole process in the "C"
        // number format.
        std::setlocale(LC_NUMERIC, remembered.c_str());
        throw;
    }
    std::setlocale(LC_NUMERIC, remembered.c_str());
}

void ConvertationSettingsController::UpdatePresets()
{
    m_standardPresets.clear();
    m_userPresets.clear();
    for (auto const& preset : m_storage->GetPresets()) {
        if (preset->HasTag(Conf::IPreset::KEY_USER_PRESET))
            m_userPresets.push_back(preset);
        else
            m_standardPresets.push_back(preset);
    }
}

}  // namespace Vistrel
}  // namespace Tolbek
