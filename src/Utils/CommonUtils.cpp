/*
 * Turns times into text, reads rectangles out of property trees, and finds, deletes and composes
 * file system paths. The two rectangle readers differ only in the key they start from and share
 * one conversion. The search for a free path tries numbers upwards until a probe of the file
 * system finds nothing there; it creates nothing, so the name stays free only until someone takes
 * it. No function here keeps results between calls.
 */
#include "Utils/CommonUtils.h"

#include <stdexcept>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>

#include <boost/throw_exception.hpp>

#include "Core/Interfaces/Keys.h"
#include "sdk/core/Property.h"

namespace Tolbek {
namespace Vistrel {
namespace CommonUtils {

namespace {

QRect AreaToQRect(Tolbek::Core::Property const& area)
{
    Tolbek::Core::Property const& leftTop = area[Keys::LEFT_TOP];
    Tolbek::Core::Property const& size = area[Keys::SIZE];
    return QRect(static_cast<int>(leftTop[Keys::X].GetInt64()), static_cast<int>(leftTop[Keys::Y].GetInt64()),
                 static_cast<int>(size[Keys::WIDTH].GetInt64()), static_cast<int>(size[Keys::HEIGHT].GetInt64()));
}

// Whether anything (file, folder, link, even a dangling one) exists at the path.
bool PathTaken(QString const& path)
{
    // With a trailing slash lstat would follow a link to its target, and a dangling link would
    // look free. A lone "/" is kept.
    QString bare = path;
    while (bare.size() > 1 && bare.endsWith(QLatin1Char('/')))
        bare.chop(1);
    struct stat info;
    return ::lstat(QFile::encodeName(bare).constData(), &info) == 0;
}

} // namespace

QString msecsToString(int ms, bool withMilliseconds)
{
    // For example, 3723004 ms gives 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and a rest
    // of 4: "01:02:03.004".
    int const hours = ms / (60 * 60 * 1000);
    int const minutes = (ms / (60 * 1000)) % 60;
    int const seconds = (ms / 1000) % 60;
    QString text = QString("%1:%2:%3")
                       .arg(hours, 2, 10, QLatin1Char('0'))
                       .arg(minutes, 2, 10, QLatin1Char('0'))
                       .arg(seconds, 2, 10, QLatin1Char('0'));
    if (withMilliseconds)
        text += QString(".%1").arg(ms - (ms / 1000) * 1000, 3, 10, QLatin1Char('0'));
    return text;
}

QRect IPropertyToQRect(Tolbek::Core::Property const& tree)
{
    return AreaToQRect(tree[Keys::CAPTURE_AREA]);
}

QRect IPropertyToQRectGlobal(Tolbek::Core::Property const& tree)
{
    return AreaToQRect(tree[Keys::CAPTURE_AREA_GLOBAL]);
}

std::string GeneratePathWithFormat(QString format, int start)
{
    // Split off the trailing separators and the folder part: only the last name is numbered.
    QString suffix;
    while (format.size() > 1 && format.endsWith(QLatin1Char('/'))) {
        format.chop(1);
        suffix += QLatin1Char('/');
    }
    // Without a slash the index is -1, so the folder is empty and the name is the whole format.
    // "/a/%1/Rec %1/" with start 0 splits into "/a/%1/", "Rec %1" and "/", and is first tried as
    // "/a/%1/Rec 1/".
    int const slash = format.lastIndexOf(QLatin1Char('/'));
    QString const folder = format.left(slash + 1);
    QString const name = format.mid(slash + 1);

    static QRegularExpression const marker(QStringLiteral("%[0-9]+"));
    // Without a marker every candidate would be the same path, and the loop below could never get
    // past a taken one.
    if (!marker.match(name).hasMatch())
        BOOST_THROW_EXCEPTION(std::logic_error("No place marker in the file name of \"" +
                                               (folder + name).toUtf8().toStdString() + "\""));

    for (qlonglong n = start + 1;; ++n) {
        QString const candidate = folder + name.arg(n) + suffix;
        if (!PathTaken(candidate))
            return candidate.toUtf8().toStdString();
    }
}

bool RecursiveDeleteDirectory(QString const& path)
{
    QFileInfo const info(path);
    // This test comes before isDir, which follows links: a link to a folder would otherwise have
    // its target emptied.
    if (info.isSymLink())
        return QFile::remove(info.absoluteFilePath());
    if (!info.isDir())
        return true;

    QDir dir(path);
    QFileInfoList const entries =
        dir.entryInfoList(QDir::AllEntries | QDir::AllDirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDir::Name | QDir::DirsFirst);
    for (QFileInfo const& entry : entries) {
        bool const removed = (entry.isDir() && !entry.isSymLink()) ? RecursiveDeleteDirectory(entry.absoluteFilePath())
                                                                  : QFile::remove(entry.absoluteFilePath());
        // The first failure ends the work; entries already removed stay removed.
        if (!removed)
            return false;
    }
    // rmdir takes only an empty folder, hence the contents go first.
    return QDir().rmdir(info.absoluteFilePath());
}

QString GetDefaultPathForProjects(QString const& name)
{
    return QString("%1/%2/").arg(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation), name);
}

int GetMinXOfAllDesktops()
{
    // Screens left of the primary one have negative coordinates, so the result can be below zero.
    int minX = 1000000;
    for (int i = 0; i < QGuiApplication::screens().size(); ++i)
        minX = qMin(minX, QGuiApplication::screens().at(i)->geometry().left());
    return minX;
}

} // namespace CommonUtils
} // namespace Vistrel
} // namespace Tolbek
