#pragma once

#include <QPixmap>
#include <QString>
#include <QVariant>

#include <map>
#include <string>

namespace Tolbek {
namespace Gui {

// The product's customization: a small INI file in the resources folder whose name the product gives
// (GetCustomSettingsFileName), read by InitSettings. Keys are read from its general section.
class CustomizationManager
{
public:
    CustomizationManager(std::string const& resourcesFolder, std::string const& executableName);
    virtual ~CustomizationManager();

    // Reads the customization file. Call it on the finished object, so that the overrides are seen.
    // A missing file leaves every key unset.
    void InitSettings();

    virtual QPixmap GetApplicationIcon() const;
    virtual std::string GetCustomSettingsFileName() const;

    // Fills out with the value of the key; leaves it alone and returns false for a missing key or a
    // value that cannot be read as T.
    template <typename T>
    bool GetValue(std::string const& key, T& out) const;

    std::string const& GetResourcesFolder() const { return m_resourcesFolder; }
    std::string const& GetExecutableName() const { return m_executableName; }
    // The full path of the customization file ("" when the product names none).
    std::string GetCustomSettingsFilePath() const;

    static std::string GetProductVersionMajor();
    static std::string GetProductVersionMinor();

private:
    bool Find(std::string const& key, QVariant& out) const;

    std::string m_resourcesFolder;
    std::string m_executableName;
    std::map<std::string, QVariant> m_values;
};

template <>
bool CustomizationManager::GetValue<std::string>(std::string const& key, std::string& out) const;
template <>
bool CustomizationManager::GetValue<QString>(std::string const& key, QString& out) const;
template <>
bool CustomizationManager::GetValue<int>(std::string const& key, int& out) const;
template <>
bool CustomizationManager::GetValue<bool>(std::string const& key, bool& out) const;

}  // namespace Gui
}  // namespace Tolbek
