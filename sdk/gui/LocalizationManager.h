#pragma once

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <string>

class QTranslator;

namespace Tolbek {
namespace Core {

// Message domains of the SDK and the program: one compiled catalogue per domain and language,
// "<folder>/<domain>_<language>.qm", installed on the Qt application when loaded.
class LocalizationManager
{
public:
    LocalizationManager();
    ~LocalizationManager();

    void SetLocalizationPath(std::string const& folder);
    std::string GetLocalizationPath() const;
    // The language ("en", "de", ...) whose catalogues LoadDomain loads; changing it reloads the loaded domains.
    void SetLanguage(std::string const& language);
    std::string GetLanguage() const;

    // Loads (or reloads) a domain; false when it has no catalogue for the language. A domain without a
    // catalogue still counts as loaded and translates to the source text.
    bool LoadDomain(std::string const& domain);
    bool IsDomainLoaded(std::string const& domain) const;

    // The text translated in the domain's catalogue (context = the domain), or the text itself.
    QString Translate(std::string const& domain, char const* text) const;

private:
    bool LoadLocked(std::string const& domain);

    mutable std::mutex m_mutex;
    std::string m_folder;
    std::string m_language;
    std::map<std::string, std::unique_ptr<QTranslator>> m_domains;
};

// The process-wide localization manager.
LocalizationManager& GetLocalizationManager();

}  // namespace Core
}  // namespace Tolbek
