#pragma once

#include <QString>

#include "Settings/IConvertationSettingsController.h"

namespace Tolbek {
namespace Vistrel {

// True for a preset whose identifier equals the held one, byte for byte.
class FindPresetPredicate
{
public:
    explicit FindPresetPredicate(std::string const& id) : m_id(id) {}
    bool operator()(boost::intrusive_ptr<Tolbek::Conf::IPreset const> const& preset) const
    {
        return preset && preset->GetId() == m_id;
    }

private:
    std::string m_id;
};

// The presets over the SDK's preset storage: the standard presets and their order from the resources
// folder, the user's presets from "user_presets-utf8.txt" in the user's data folder.
class ConvertationSettingsController : public IConvertationSettingsController
{
public:
    static inline const std::string UserPresetsFile = "/user_presets-utf8.txt";
    static inline const std::string StandardPresetsFile = "/Presets-utf8.json";
    static inline const std::string PresetsOrderFile = "/PresetsOrder-utf8.json";

    ConvertationSettingsController();

    boost::intrusive_ptr<Tolbek::Conf::IPreset const> GetConvertationPreset(std::string const& id) override;
    PresetList const& GetAllStandardPresets() const override { return m_standardPresets; }
    PresetList const& GetUserPresets() const override { return m_userPresets; }
    boost::intrusive_ptr<Tolbek::ClientAPI::PresetStorage> GetPresetStorage() override { return m_storage; }
    void SetUserPresets(PresetList const& presets) override;
    void SaveSettings() override;
    void LoadSettings(std::string const& folder) override;

    QString const& GetUserPresetsFilePath() const { return m_userPresetsPath; }

private:
    void UpdatePresets();

    boost::intrusive_ptr<Tolbek::ClientAPI::PresetStorage> m_storage;
    PresetList m_standardPresets;
    PresetList m_userPresets;
    QString m_userPresetsPath;
};

}  // namespace Vistrel
}  // namespace Tolbek
