/*
 * Puts typed access and change notices on top of one QSettings object. The typed getters and
 * setters go through the private Read and Write, which do the locking and pass QVariants, so
 * conversion happens outside the lock. Observers are held as bare pointers and must be removed
 * before they are destroyed.
 */
#pragma once

#include "sdk/gui/ISettingsManager.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class QSettings;
class QVariant;

namespace Tolbek {
namespace Gui {

// The settings store on QSettings (native format), named by the organisation and application names.
class SettingsManager : public ISettingsManager
{
public:
    SettingsManager(std::string const& applicationName, std::string const& organisationName);
    // A store in the given INI file (tests and tools).
    explicit SettingsManager(QString const& iniFilePath);
    // Defined in the .cpp file because QSettings is only declared here, and unique_ptr needs the
    // complete type to delete it.
    ~SettingsManager() override;

    bool GetBool(std::string const& key, bool defaultValue) const override;
    int GetInt(std::string const& key, int defaultValue) const override;
    long long GetInt64(std::string const& key, long long defaultValue) const override;
    double GetDouble(std::string const& key, double defaultValue) const override;
    std::string GetString(std::string const& key, std::string const& defaultValue) const override;
    std::vector<unsigned char> GetByteArray(std::string const& key,
                                            std::vector<unsigned char> const& defaultValue) const override;

    void SetBool(std::string const& key, bool value) override;
    void SetInt(std::string const& key, int value) override;
    void SetInt64(std::string const& key, long long value) override;
    void SetDouble(std::string const& key, double value) override;
    void SetString(std::string const& key, std::string const& value) override;
    void SetByteArray(std::string const& key, std::vector<unsigned char> const& value) override;

    bool Contains(std::string const& key) const override;

    void AddObserver(ISettingsManagerObserver* observer) override;
    void RemoveObserver(ISettingsManagerObserver* observer) override;

    // The file behind the store.
    QString FileName() const;

private:
    QVariant Read(std::string const& key) const;
    void Write(std::string const& key, QVariant const& value);
    std::vector<ISettingsManagerObserver*> Observers() const;

    std::unique_ptr<QSettings> m_settings;
    // Guards m_settings and m_observers; mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    // Not owned. Holds no null and no duplicate, in the order of AddObserver calls, which is also
    // the order of notification.
    std::vector<ISettingsManagerObserver*> m_observers;
};

}  // namespace Gui
}  // namespace Tolbek
