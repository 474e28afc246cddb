/*
 * Keeps typed settings in a QSettings store and tells observers of each change. A getter reads the
 * raw QVariant and converts it with one of the To... helpers, and falls back to the caller's
 * default when the key is missing or the value doesn't convert. A setter reads the previous value
 * the same way, writes the new one, then calls the observers. One mutex guards the QSettings
 * object and the observer list; it isn't recursive, so no method here calls another locking one
 * while holding it.
 */
#include "sdk/gui/SettingsManager.h"

#include <QByteArray>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <algorithm>

namespace Tolbek {
namespace Gui {

namespace {

QString Key(std::string const& key)
{
    return QString::fromStdString(key);
}

// An INI file hands back an unquoted value with commas as a string list, and toString() gives
// nothing for a list of several items. Joining restores the text: [a, b] becomes "a,b".
QString AsText(QVariant const& value)
{
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(",");
    return value.toString();
}

// Native stores can return a real bool, INI files return text. Case and outer spaces don't matter,
// so " TRUE " is true, but "yes" or "2" gives none rather than a guess.
boost::optional<bool> ToBool(QVariant const& value)
{
    if (!value.isValid())
        return boost::none;
    if (value.type() == QVariant::Bool)
        return value.toBool();
    QString const text = AsText(value).trimmed().toLower();
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return boost::none;
}

// Going through text lets a stored number and an INI string take the same path. The whole text
// must be an integer: "12.5" and an empty text both give none.
boost::optional<long long> ToInt64(QVariant const& value)
{
    if (!value.isValid())
        return boost::none;
    bool ok = false;
    long long const result = AsText(value).trimmed().toLongLong(&ok);
    if (!ok)
        return boost::none;
    return result;
}

// Parsed as an int directly, not cut down from ToInt64: 3000000000 doesn't fit and gives none
// here, while ToInt64 reads it.
boost::optional<int> ToInt(QVariant const& value)
{
    if (!value.isValid())
        return boost::none;
    bool ok = false;
    int const result = AsText(value).trimmed().toInt(&ok);
    if (!ok)
        return boost::none;
    return result;
}

boost::optional<double> ToDouble(QVariant const& value)
{
    if (!value.isValid())
        return boost::none;
    // A stored double is returned as it is, without a detour through text that could cost digits.
    if (value.type() == QVariant::Double)
        return value.toDouble();
    bool ok = false;
    double const result = AsText(value).trimmed().toDouble(&ok);
    if (!ok)
        return boost::none;
    return result;
}

boost::optional<std::string> ToString(QVariant const& value)
{
    if (!value.isValid())
        return boost::none;
    // Raw bytes are passed on unchanged; other values become UTF-8. An empty text is still a
    // value, so the caller's default isn't used for it.
    if (value.type() == QVariant::ByteArray)
        return value.toByteArray().toStdString();
    return AsText(value).toStdString();
}

boost::optional<std::vector<unsigned char>> ToBytes(QVariant const& value)
{
    if (!value.isValid())
        return boost::none;
    // Text counts as its UTF-8 bytes, so a key written by SetString can be read by GetByteArray
    // too.
    QByteArray const bytes = value.type() == QVariant::ByteArray ? value.toByteArray() : AsText(value).toUtf8();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

}  // namespace

// QSettings expects the organisation first, the reverse of this constructor's own order.
SettingsManager::SettingsManager(std::string const& applicationName, std::string const& organisationName)
    : m_settings(new QSettings(QString::fromStdString(organisationName), QString::fromStdString(applicationName)))
{
}

SettingsManager::SettingsManager(QString const& iniFilePath)
    : m_settings(new QSettings(iniFilePath, QSettings::IniFormat))
{
}

SettingsManager::~SettingsManager()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings->sync();
}

QString SettingsManager::FileName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings->fileName();
}

// A missing key gives an invalid QVariant, which the To... helpers turn into none.
QVariant SettingsManager::Read(std::string const& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings->value(Key(key));
}

void SettingsManager::Write(std::string const& key, QVariant const& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings->setValue(Key(key), value);
    // Synced at once, so the store has been asked to save the value before a setter calls the
    // observers.
    m_settings->sync();
}

// Returns a copy so that setters can call observers without the lock. An observer may then read or
// write settings, or add and remove observers, without a deadlock; such a change to the list
// counts from the next notification on.
std::vector<ISettingsManagerObserver*> SettingsManager::Observers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_observers;
}

bool SettingsManager::Contains(std::string const& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings->contains(Key(key));
}

bool SettingsManager::GetBool(std::string const& key, bool defaultValue) const
{
    return ToBool(Read(key)).value_or(defaultValue);
}

int SettingsManager::GetInt(std::string const& key, int defaultValue) const
{
    return ToInt(Read(key)).value_or(defaultValue);
}

long long SettingsManager::GetInt64(std::string const& key, long long defaultValue) const
{
    return ToInt64(Read(key)).value_or(defaultValue);
}

double SettingsManager::GetDouble(std::string const& key, double defaultValue) const
{
    return ToDouble(Read(key)).value_or(defaultValue);
}

std::string SettingsManager::GetString(std::string const& key, std::string const& defaultValue) const
{
    return ToString(Read(key)).value_or(defaultValue);
}

std::vector<unsigned char> SettingsManager::GetByteArray(std::string const& key,
                                                         std::vector<unsigned char> const& defaultValue) const
{
    return ToBytes(Read(key)).value_or(defaultValue);
}

void SettingsManager::SetBool(std::string const& key, bool value)
{
    // Read before the write replaces it; none when the key was missing or held something that
    // isn't a bool. Observers are called on the setter's thread, even when the new value equals
    // the old one. The other setters work alike.
    boost::optional<bool> const previous = ToBool(Read(key));
    Write(key, QVariant(value));
    for (ISettingsManagerObserver* observer : Observers())
        observer->SettingChangedBool(key, value, previous);
}

void SettingsManager::SetInt(std::string const& key, int value)
{
    boost::optional<int> const previous = ToInt(Read(key));
    Write(key, QVariant(value));
    for (ISettingsManagerObserver* observer : Observers())
        observer->SettingChangedInt(key, value, previous);
}

void SettingsManager::SetInt64(std::string const& key, long long value)
{
    boost::optional<long long> const previous = ToInt64(Read(key));
    Write(key, QVariant(value));
    for (ISettingsManagerObserver* observer : Observers())
        observer->SettingChangedInt64(key, value, previous);
}

void SettingsManager::SetDouble(std::string const& key, double value)
{
    boost::optional<double> const previous = ToDouble(Read(key));
    Write(key, QVariant(value));
    for (ISettingsManagerObserver* observer : Observers())
        observer->SettingChangedDouble(key, value, previous);
}

void SettingsManager::SetString(std::string const& key, std::string const& value)
{
    boost::optional<std::string> const previous = ToString(Read(key));
    Write(key, QVariant(QString::fromStdString(value)));
    for (ISettingsManagerObserver* observer : Observers())
        observer->SettingChangedString(key, value, previous);
}

void SettingsManager::SetByteArray(std::string const& key, std::vector<unsigned char> const& value)
{
    boost::optional<std::vector<unsigned char>> const previous = ToBytes(Read(key));
    // The explicit size keeps zero bytes inside the data, and QByteArray makes its own copy.
    Write(key, QVariant(QByteArray(reinterpret_cast<char const*>(value.data()), int(value.size()))));
    for (ISettingsManagerObserver* observer : Observers())
        observer->SettingChangedByteArray(key, value, previous);
}

void SettingsManager::AddObserver(ISettingsManagerObserver* observer)
{
    // Setters call each listed pointer without a check, so null must never get in.
    if (!observer)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // An observer added twice is still called once per change.
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

// Does nothing for an observer that isn't listed. A notification already under way works on its
// own copy of the list, so the observer must stay alive until that ends.
void SettingsManager::RemoveObserver(ISettingsManagerObserver* observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

}  // namespace Gui
}  // namespace Tolbek
