/*
 * Loads one Qt translator per message domain and translates texts through it. The public methods
 * take m_mutex and LoadLocked expects it held, since the mutex is not recursive. Folder and
 * language are read at load time, so they have to be set before LoadDomain.
 */
#include "sdk/gui/LocalizationManager.h"

#include "sdk/gui/Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>

namespace Tolbek {
namespace Core {

LocalizationManager::LocalizationManager() : m_language("en") {}

LocalizationManager::~LocalizationManager()
{
    // The process-wide manager is destroyed at exit, when the application object may be gone
    // already.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (QCoreApplication::instance()) {
        for (auto& domain : m_domains)
            QCoreApplication::removeTranslator(domain.second.get());
    }
}

void LocalizationManager::SetLocalizationPath(std::string const& folder)
{
    // Domains loaded earlier keep their catalogues until the next LoadDomain or SetLanguage.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folder = folder;
}

std::string LocalizationManager::GetLocalizationPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_folder;
}

void LocalizationManager::SetLanguage(std::string const& language)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_language = language;
    std::vector<std::string> names;
    for (auto& domain : m_domains)
        names.push_back(domain.first);
    for (auto const& name : names)
        LoadLocked(name);
}

std::string LocalizationManager::GetLanguage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_language;
}

bool LocalizationManager::LoadDomain(std::string const& domain)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return LoadLocked(domain);
}

bool LocalizationManager::LoadLocked(std::string const& domain)
{
    // Creates the entry before loading, which is why a domain without a catalogue counts as
    // loaded. The old translator is uninstalled before reset() destroys it, and a failed load
    // leaves an empty one.
    std::unique_ptr<QTranslator>& translator = m_domains[domain];
    if (translator && QCoreApplication::instance())
        QCoreApplication::removeTranslator(translator.get());
    translator.reset(new QTranslator);
    QString const file = Gui::Utf8ToQString(domain + "_" + m_language);
    // Domain "sdk" and language "de" give "sdk_de"; QTranslator::load adds ".qm" itself. An empty
    // folder fails at once instead of searching the current directory.
    bool const loaded = !m_folder.empty() && translator->load(file, Gui::Utf8ToQString(m_folder));
    if (loaded && QCoreApplication::instance())
        QCoreApplication::installTranslator(translator.get());
    return loaded;
}

bool LocalizationManager::IsDomainLoaded(std::string const& domain) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_domains.count(domain) != 0;
}

QString LocalizationManager::Translate(std::string const& domain, char const* text) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_domains.find(domain);
    if (it != m_domains.end() && it->second && !it->second->isEmpty()) {
        QString const translated = it->second->translate(domain.c_str(), text);
        if (!translated.isEmpty())
            return translated;
    }
    return QString::fromUtf8(text);
}

LocalizationManager& GetLocalizationManager()
{
    static LocalizationManager manager;
    return manager;
}

}  // namespace Core
}  // namespace Tolbek
