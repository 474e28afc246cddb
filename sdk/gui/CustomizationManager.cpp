/*
 * Reads a product's customization values from an INI file in the resources folder and hands them
 * out by type. InitSettings fills m_values once per call, and the GetValue specializations look
 * there through Find, so they return false until it has run. Values are kept as QVariant and
 * converted on each request, by way of text.
 */
#include "sdk/gui/CustomizationManager.h"

#include "sdk/gui/Utils.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace Tolbek {
namespace Gui {

#ifndef VISTREL_VERSION_MAJOR
// Used when the build sets no version; a replacement must be a string literal too, as the getters
// return it as text.
#define VISTREL_VERSION_MAJOR "1"
#endif
#ifndef VISTREL_VERSION_MINOR
#define VISTREL_VERSION_MINOR "0"
#endif

CustomizationManager::CustomizationManager(std::string const& resourcesFolder, std::string const& executableName)
    : m_resourcesFolder(resourcesFolder), m_executableName(executableName)
{
}

CustomizationManager::~CustomizationManager() {}

QPixmap CustomizationManager::GetApplicationIcon() const
{
    return QPixmap();
}

std::string CustomizationManager::GetCustomSettingsFileName() const
{
    return std::string();
}

std::string CustomizationManager::GetCustomSettingsFilePath() const
{
    std::string const name = GetCustomSettingsFileName();
    // An empty name gives an empty path, which InitSettings takes as no file.
    if (name.empty())
        return std::string();
    return QStringToUtf8(QDir(Utf8ToQString(m_resourcesFolder)).filePath(Utf8ToQString(name)));
}

void CustomizationManager::InitSettings()
{
    // Cleared before the checks, so a repeated call that finds no file leaves no old values
    // behind.
    m_values.clear();
    std::string const path = GetCustomSettingsFilePath();
    if (path.empty() || !QFileInfo(Utf8ToQString(path)).isFile())
        return;
    QSettings file(Utf8ToQString(path), QSettings::IniFormat);
    // Keys inside an INI section carry its name, as in "section/key".
    for (QString const& key : file.allKeys())
        m_values[QStringToUtf8(key)] = file.value(key);
}

bool CustomizationManager::Find(std::string const& key, QVariant& out) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return false;
    out = it->second;
    return true;
}

namespace {
QString Text(QVariant const& value)
{
    // QSettings splits an unquoted INI value at its commas into a list, for which toString would
    // give an empty text. Joining restores it: a, b comes back as "a,b", without the space.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(",");
    return value.toString();
}
}  // namespace

template <>
bool CustomizationManager::GetValue<QString>(std::string const& key, QString& out) const
{
    QVariant value;
    if (!Find(key, value))
        return false;
    out = Text(value);
    return true;
}

template <>
bool CustomizationManager::GetValue<std::string>(std::string const& key, std::string& out) const
{
    QString text;
    if (!GetValue<QString>(key, text))
        return false;
    out = QStringToUtf8(text);
    return true;
}

template <>
bool CustomizationManager::GetValue<int>(std::string const& key, int& out) const
{
    QVariant value;
    if (!Find(key, value))
        return false;
    bool ok = false;
    // Parsed as a decimal int: " 12 " gives 12, while "1,2", "12px" or a number too large for int
    // fails and leaves out unchanged.
    int const number = Text(value).trimmed().toInt(&ok);
    if (!ok)
        return false;
    out = number;
    return true;
}

template <>
bool CustomizationManager::GetValue<bool>(std::string const& key, bool& out) const
{
    QVariant value;
    if (!Find(key, value))
        return false;
    // Letter case and outer spaces do not matter. Other words, "on" for instance, return false
    // with out untouched, so a caller's default survives.
    QString const text = Text(value).trimmed().toLower();
    if (text == "true" || text == "1" || text == "yes")
        out = true;
    else if (text == "false" || text == "0" || text == "no")
        out = false;
    else
        return false;
    return true;
}

std::string CustomizationManager::GetProductVersionMajor()
{
    return VISTREL_VERSION_MAJOR;
}

std::string CustomizationManager::GetProductVersionMinor()
{
    return VISTREL_VERSION_MINOR;
}

}  // namespace Gui
}  // namespace Tolbek
