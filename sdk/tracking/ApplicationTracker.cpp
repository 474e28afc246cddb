/*
 * Records usage events and exception reports as lines of JSON appended to a file, and hands out
 * the tracker the process shares. A record is built and written under the tracker's mutex, so
 * lines from several threads do not mix, and it is dropped unless Start has been called. The
 * factory makes the file tracker on first request, unless another one, or none, has been set in
 * its place.
 */
#include "sdk/tracking/ApplicationTracker.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <glog/logging.h>

namespace Tolbek {
namespace Tracking {

namespace {

QString Q(std::string const& text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

QString Now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Compact JSON has no line breaks of its own, and those inside strings are escaped, so a record
// takes exactly one line.
std::string Line(QJsonObject const& object)
{
    QByteArray const json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return std::string(json.constData(), size_t(json.size())) + "\n";
}

}  // namespace

FileApplicationTracker::FileApplicationTracker(std::string const& filePath) : m_path(filePath) {}

void FileApplicationTracker::Start(std::string const& initialization, int major, int minor, int build, int revision)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started = true;
    m_initialization = initialization;
    m_version = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + "." +
                std::to_string(revision);
}

void FileApplicationTracker::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started = false;
}

bool FileApplicationTracker::IsStarted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started;
}

void FileApplicationTracker::TrackEvent(std::string const& name, EventParameters const& parameters)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_started)
        return;
    QJsonObject values;
    for (auto const& parameter : parameters)
        values.insert(Q(parameter.first), Q(parameter.second));
    QJsonObject object;
    object.insert("time", Now());
    object.insert("version", Q(m_version));
    object.insert("event", Q(name));
    object.insert("parameters", values);
    Append(Line(object));
}

void FileApplicationTracker::TrackException(std::string const& name, std::string const& text,
                                            std::string const& details)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_started)
        return;
    QJsonObject object;
    object.insert("time", Now());
    object.insert("version", Q(m_version));
    object.insert("exception", Q(name));
    object.insert("text", Q(text));
    object.insert("details", Q(details));
    Append(Line(object));
}

// Called with m_mutex held. The file is opened and closed again for every record, so the folder or
// file may vanish between two records and is made anew. Failures are logged and the record is
// lost; the caller is not told.
void FileApplicationTracker::Append(std::string const& line)
{
    QString const path = Q(m_path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        LOG(ERROR) << "Usage tracker: cannot open " << m_path << ": " << file.errorString().toStdString();
        return;
    }
    if (file.write(line.data(), qint64(line.size())) != qint64(line.size()))
        LOG(ERROR) << "Usage tracker: cannot write " << m_path << ": " << file.errorString().toStdString();
}

namespace {

struct FactoryState
{
    std::mutex mutex;
    // Tells a null tracker that was set on purpose from one not yet made; without it, switching
    // tracking off would bring the default back at the next request.
    bool replaced = false;
    boost::shared_ptr<IApplicationTracker> tracker;
};

FactoryState& State()
{
    // Built on first use, under the language's thread-safe initialization, so it is ready even for
    // calls made while other statics are being constructed.
    static FactoryState state;
    return state;
}

}  // namespace

boost::shared_ptr<IApplicationTracker> ApplicationTrackerFactory::GetApplicationTracker()
{
    FactoryState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.replaced && !state.tracker)
        state.tracker.reset(new FileApplicationTracker(DefaultFilePath()));
    return state.tracker;
}

void ApplicationTrackerFactory::SetApplicationTracker(boost::shared_ptr<IApplicationTracker> const& tracker)
{
    FactoryState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.replaced = true;
    state.tracker = tracker;
}

void ApplicationTrackerFactory::ResetApplicationTracker()
{
    FactoryState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.replaced = false;
    // Callers still holding the old tracker keep it alive. The next one made starts out stopped,
    // so it records nothing until Start is called on it.
    state.tracker.reset();
}

std::string ApplicationTrackerFactory::DefaultFilePath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Used when Qt knows no data folder for the application.
    if (folder.isEmpty())
        folder = QDir::homePath() + "/.local/share/Tolbek/vistrel";
    QByteArray const path = QDir(folder).filePath("usage-events.jsonl").toUtf8();
    return std::string(path.constData(), size_t(path.size()));
}

}  // namespace Tracking
}  // namespace Tolbek
