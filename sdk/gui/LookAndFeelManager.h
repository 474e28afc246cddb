#pragma once

#include <QString>

#include <list>
#include <memory>
#include <string>
#include <vector>

class QTranslator;

namespace Tolbek {
namespace Gui {

// The interface language and the look of the program.
// Files, below the resources folder:
//   <ROOT>/<LOCALES>/<catalogue>_<language>.qm   translation catalogues (Qt's own "qt" catalogue is also
//                                                 looked for in Qt's translations folder)
//   <ROOT>/<look>/*.qss                           the look's style sheets, united in file-name order
class LookAndFeelManager
{
public:
    static inline const std::string ROOT = "lookandfeel";
    static inline const std::string LOCALES = "locales";
    // The settings key of the interface language and its default ("unknown": the system's language
    // when the program has catalogues for it, else English).
    static inline const std::string locale = "locale";
    static inline const std::string localeDefault = "unknown";
    static inline const std::string fallbackLanguage = "en";

    LookAndFeelManager(std::string const& resourcesFolder, std::list<std::string> const& catalogues);
    ~LookAndFeelManager();

    // Selects the language (installing its catalogues on the Qt application) and the look.
    void Select(std::string const& locale, std::string const& look);
    void SetLocale(std::string const& locale);
    void SetLook(std::string const& look);

    // The language in effect ("en", "de", ...), never "unknown".
    std::string GetCurrentLocale() const { return m_language; }
    std::string GetCurrentLook() const { return m_look; }
    // The languages that have a catalogue of the program, always with the fallback language.
    std::vector<std::string> GetAvailableLocales() const;

    // Every style sheet of the current look, in file-name order, joined by new lines.
    std::string GetUnitedStylesheet() const;

    std::string GetLocalesFolder() const;
    std::string GetLookFolder(std::string const& look) const;

private:
    std::string Resolve(std::string const& locale) const;
    void InstallCatalogues();
    void RemoveCatalogues();

    std::string m_resources;
    std::list<std::string> m_catalogues;
    std::string m_language;
    std::string m_look;
    std::vector<std::unique_ptr<QTranslator>> m_installed;
};

}  // namespace Gui
}  // namespace Tolbek
