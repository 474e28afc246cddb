/*
 * Chooses the interface language and look from files below the resources folder. SetLocale
 * resolves the wanted language against the catalogues on disk, then swaps the installed
 * translators, which m_installed owns. SetLook merely stores a name; the style sheets are read
 * when GetUnitedStylesheet is called.
 */
#include "sdk/gui/LookAndFeelManager.h"

#include "sdk/gui/Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <set>

namespace Tolbek {
namespace Gui {


LookAndFeelManager::LookAndFeelManager(std::string const& resourcesFolder, std::list<std::string> const& catalogues)
    : m_resources(resourcesFolder), m_catalogues(catalogues), m_language(fallbackLanguage)
{
}

LookAndFeelManager::~LookAndFeelManager()
{
    RemoveCatalogues();
}

std::string LookAndFeelManager::GetLocalesFolder() const
{
    return QStringToUtf8(QDir(Utf8ToQString(m_resources)).filePath(Utf8ToQString(ROOT + "/" + LOCALES)));
}

std::string LookAndFeelManager::GetLookFolder(std::string const& look) const
{
    return QStringToUtf8(QDir(Utf8ToQString(m_resources)).filePath(Utf8ToQString(ROOT + "/" + look)));
}

std::vector<std::string> LookAndFeelManager::GetAvailableLocales() const
{
    // The set sorts the languages and drops duplicates, and a missing folder leaves just the
    // fallback.
    std::set<std::string> found{fallbackLanguage};
    QDir dir(Utf8ToQString(GetLocalesFolder()));
    for (QString const& file : dir.entryList(QStringList() << "*.qm", QDir::Files)) {
        QString const base = file.left(file.size() - 3);
        // The first underscore ends the catalogue's name, so "app_pt_BR.qm" gives "pt_BR"; a
        // catalogue name must therefore hold no underscore itself.
        int const underscore = base.indexOf('_');
        if (underscore > 0)
            found.insert(QStringToUtf8(base.mid(underscore + 1)));
    }
    return std::vector<std::string>(found.begin(), found.end());
}

std::string LookAndFeelManager::Resolve(std::string const& wanted) const
{
    std::vector<std::string> const available = GetAvailableLocales();
    auto has = [&](std::string const& language) {
        return std::find(available.begin(), available.end(), language) != available.end();
    };
    if (!wanted.empty() && wanted != localeDefault && has(wanted))
        return wanted;
    // A language unknown to the program, or none chosen: the system's language, else the fallback.
    std::string const system = QStringToUtf8(QLocale::system().name());
    // The full name is tried before the bare language: on a "de_AT" system with only "app_de.qm"
    // present, the first test fails and "de" is returned.
    if (has(system))
        return system;
    std::string const systemLanguage = system.substr(0, system.find('_'));
    if (has(systemLanguage))
        return systemLanguage;
    return fallbackLanguage;
}

void LookAndFeelManager::Select(std::string const& wantedLocale, std::string const& look)
{
    SetLocale(wantedLocale);
    SetLook(look);
}

void LookAndFeelManager::SetLocale(std::string const& wantedLocale)
{
    // Set first because InstallCatalogues reads m_language; the old catalogues go before the new
    // ones come, so two languages are never installed together.
    m_language = Resolve(wantedLocale);
    RemoveCatalogues();
    InstallCatalogues();
}

void LookAndFeelManager::SetLook(std::string const& look)
{
    m_look = look;
}

void LookAndFeelManager::RemoveCatalogues()
{
    // Qt does not own installed translators, so they are unregistered before clear() destroys
    // them.
    if (QCoreApplication::instance()) {
        for (auto& translator : m_installed)
            QCoreApplication::removeTranslator(translator.get());
    }
    m_installed.clear();
}

void LookAndFeelManager::InstallCatalogues()
{
    QString const folder = Utf8ToQString(GetLocalesFolder());
    QString const language = Utf8ToQString(m_language);
    for (std::string const& catalogue : m_catalogues) {
        std::unique_ptr<QTranslator> translator(new QTranslator);
        QString const name = Utf8ToQString(catalogue) + "_" + language;
        bool loaded = translator->load(name, folder);
        if (!loaded && catalogue == "qt")
            loaded = translator->load(name, QLibraryInfo::location(QLibraryInfo::TranslationsPath));
        // A catalogue missing in this language is skipped and its texts stay untranslated.
        if (!loaded)
            continue;
        if (QCoreApplication::instance())
            QCoreApplication::installTranslator(translator.get());
        // Keeps the translator alive while it is installed. Qt asks the last installed one first,
        // so later entries of m_catalogues take precedence.
        m_installed.push_back(std::move(translator));
    }
}

std::string LookAndFeelManager::GetUnitedStylesheet() const
{
    // Without this test an empty look would name the ROOT folder itself.
    if (m_look.empty())
        return std::string();
    QDir dir(Utf8ToQString(GetLookFolder(m_look)));
    QStringList files = dir.entryList(QStringList() << "*.qss", QDir::Files, QDir::Name);
    std::string united;
    for (QString const& name : files) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray const text = file.readAll();
        // Keeps the last line of one sheet from running into the first line of the next. Order
        // counts too: among equally specific rules the later one wins.
        if (!united.empty() && united.back() != '\n')
            united += '\n';
        united.append(text.constData(), size_t(text.size()));
    }
    return united;
}

}  // namespace Gui
}  // namespace Tolbek
