#pragma once

#include <boost/optional.hpp>

#include <string>
#include <vector>

namespace Tolbek {
namespace Gui {

// Told of every write through the settings manager, on the writing thread, after the value is stored.
// The previous value is empty when the key had no value before the write.
class ISettingsManagerObserver
{
public:
    virtual ~ISettingsManagerObserver() {}

    virtual void SettingChangedBool(std::string const& key, bool value, boost::optional<bool> const& previous) = 0;
    virtual void SettingChangedInt(std::string const& key, int value, boost::optional<int> const& previous) = 0;
    virtual void SettingChangedString(std::string const& key, std::string const& value,
                                      boost::optional<std::string> const& previous) = 0;
    virtual void SettingChangedByteArray(std::string const& key, std::vector<unsigned char> const& value,
                                         boost::optional<std::vector<unsigned char>> const& previous) = 0;
    virtual void SettingChangedInt64(std::string const& key, long long value,
                                     boost::optional<long long> const& previous) = 0;
    virtual void SettingChangedDouble(std::string const& key, double value,
                                      boost::optional<double> const& previous) = 0;
};

// Typed access to the persistent settings store. Every read names its default, which is returned for a
// key without a value (or with a value that cannot be read as the asked type). Every write reaches the
// store at once.
class ISettingsManager
{
public:
    // The switch of the automatic update check.
    static inline const std::string KEY_AUTOUPDATE = "auto_update_check_enabled";
    static inline const bool DEFAULT_AUTOUPDATE = true;

    virtual ~ISettingsManager() {}

    virtual bool GetBool(std::string const& key, bool defaultValue) const = 0;
    virtual int GetInt(std::string const& key, int defaultValue) const = 0;
    virtual long long GetInt64(std::string const& key, long long defaultValue) const = 0;
    virtual double GetDouble(std::string const& key, double defaultValue) const = 0;
    virtual std::string GetString(std::string const& key, std::string const& defaultValue) const = 0;
    virtual std::vector<unsigned char> GetByteArray(std::string const& key,
                                                    std::vector<unsigned char> const& defaultValue) const = 0;

    virtual void SetBool(std::string const& key, bool value) = 0;
    virtual void SetInt(std::string const& key, int value) = 0;
    virtual void SetInt64(std::string const& key, long long value) = 0;
    virtual void SetDouble(std::string const& key, double value) = 0;
    virtual void SetString(std::string const& key, std::string const& value) = 0;
    virtual void SetByteArray(std::string const& key, std::vector<unsigned char> const& value) = 0;

    virtual bool Contains(std::string const& key) const = 0;

    // The observer is not owned; it must be removed before it is destroyed.
    virtual void AddObserver(ISettingsManagerObserver* observer) = 0;
    virtual void RemoveObserver(ISettingsManagerObserver* observer) = 0;
};

}  // namespace Gui
}  // namespace Tolbek
