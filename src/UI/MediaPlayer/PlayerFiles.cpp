/*
 * Guards a loaded recording with hard links and picks, copies and checks files for saving and
 * playing. CreateLinkToFile finds the folder through LinkFolderFor, clears old entries with
 * RemoveStaleLinks and then adds its own link, which the caller later hands to UnlinkFilePath. The
 * link's name is the only record of its owner, so creation and clean-up must agree on its form. No
 * state is kept between calls; failures come back as an empty string, an error number or a reason
 * text.
 */
#include "UI/MediaPlayer/PlayerFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <glog/logging.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "sdk/clientapi/Transcoding.h"
#include "sdk/core/Property.h"
#include "sdk/gui/Utils.h"

char const* const LINK_FOLDER_NAME = ".vistrel-player-links";

namespace {

// Signal 0 delivers nothing and only tests that the process exists; EPERM means it does, under
// another user. Zero and negative numbers would address process groups, so they count as not
// running.
bool ProcessRuns(long pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

// "/x/Name.tvlproj/a.mp4" gives the folder in "/x". Where there is no parent to go up to, the
// file's own folder is used.
QString LinkFolderFor(QString const& path)
{
    QFileInfo const file(path);
    QDir bundle = file.absoluteDir();
    QDir parent = bundle;
    if (!parent.cdUp())
        parent = bundle;
    return parent.absoluteFilePath(QString::fromLatin1(LINK_FOLDER_NAME));
}

QString CreateLinkToFile(QString const& path)
{
    if (path.isEmpty())
        return QString();
    QString const folder = LinkFolderFor(path);
    std::string const folderName = Tolbek::Gui::QStringToUtf8(folder);
    if (::mkdir(folderName.c_str(), 0700) != 0 && errno != EEXIST) {
        LOG(WARNING) << "Can't create the link folder " << folderName << ": " << std::strerror(errno);
        return QString();
    }
    struct stat info;
    // lstat does not follow a symbolic link, so a link placed under this name is refused, as is a
    // folder owned by another user.
    if (::lstat(folderName.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        LOG(WARNING) << "The link folder " << folderName << " is not a folder of this user";
        return QString();
    }
    ::chmod(folderName.c_str(), 0700);
    RemoveStaleLinks(folder);

    // The process number comes before the first dash, where RemoveStaleLinks reads it; the unique
    // id lets one process hold several links.
    QString const name = QString("%1-%2").arg(::getpid()).arg(QUuid::createUuid().toString(QUuid::Id128));
    QString const link = QDir(folder).absoluteFilePath(name);
    if (::link(Tolbek::Gui::QStringToUtf8(path).c_str(), Tolbek::Gui::QStringToUtf8(link).c_str()) != 0) {
        LOG(WARNING) << "Can't link " << Tolbek::Gui::QStringToUtf8(path) << ": " << std::strerror(errno);
        return QString();
    }
    return link;
}

// Expects a path from CreateLinkToFile, since the containing folder is removed too once empty;
// rmdir fails harmlessly while other links remain.
void UnlinkFilePath(QString const& path)
{
    if (path.isEmpty())
        return;
    ::unlink(Tolbek::Gui::QStringToUtf8(path).c_str());
    // The folder goes with its last link.
    ::rmdir(Tolbek::Gui::QStringToUtf8(QFileInfo(path).absolutePath()).c_str());
}

void RemoveStaleLinks(QString const& folder)
{
    QDir const dir(folder);
    for (QString const& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        bool ok = false;
        // A name that does not start with a number leaves ok false, and that file is removed as
        // well.
        long const pid = name.section('-', 0, 0).toLong(&ok);
        if (ok && ProcessRuns(pid))
            continue;
        ::unlink(Tolbek::Gui::QStringToUtf8(dir.absoluteFilePath(name)).c_str());
    }
}

QString OutputPathBesideBundle(QString const& projectPath, QString const& extension)
{
    QString base = projectPath;
    // Trailing slashes go first, or the bundle suffix would not be found at the end.
    while (base.endsWith('/'))
        base.chop(1);
    QString const bundleSuffix = QStringLiteral(".tvlproj");
    if (base.endsWith(bundleSuffix))
        base.chop(bundleSuffix.size());
    return extension.isEmpty() ? base : base + '.' + extension;
}

QString FreeOutputPath(QString const& path)
{
    // exists() follows symbolic links and is false for a dangling one, so the link itself is
    // tested too.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return path;
    int const slash = path.lastIndexOf('/');
    int dot = path.lastIndexOf('.');
    // A dot before the last slash belongs to a folder: "/x.y/Name" has no extension and becomes
    // "/x.y/Name_1".
    if (dot <= slash)
        dot = path.size();
    QString const stem = path.left(dot);
    QString const extension = path.mid(dot);
    for (long n = 1;; ++n) {
        QString const candidate = stem + '_' + QString::number(n) + extension;
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

int CopyToNewFile(QString const& from, QString const& to)
{
    QByteArray const source = QFile::encodeName(from);
    QByteArray const target = QFile::encodeName(to);
    int const in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat status;
    if (::fstat(in, &status) != 0) {
        // Saved before close, which may change errno.
        int const error = errno;
        ::close(in);
        return error;
    }
    // O_EXCL makes an existing target fail with EEXIST, and this return comes before the unlink
    // below, so that file stays untouched.
    int const out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 0777);
    if (out < 0) {
        int const error = errno;
        ::close(in);
        return error;
    }
    int error = 0;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t const got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        // write may take fewer bytes than asked, so the rest is offered again from where it
        // stopped.
        for (ssize_t done = 0; done < got && !error;) {
            ssize_t const put = ::write(out, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                error = errno;
            else
                done += put;
        }
        if (error)
            break;
    }
    ::close(in);
    // A network file system may tell of a full disk only as the file is closed.
    if (::close(out) != 0 && !error && errno != EINTR)
        error = errno;
    if (error)
        ::unlink(target.constData());
    return error;
}

QString UnplayableReason(QString const& path, qint64* lengthMs)
{
    if (lengthMs)
        *lengthMs = -1;
    if (path.isEmpty())
        return QStringLiteral("no recording is listed");
    QFileInfo const info(path);
    if (!info.isFile())
        return QStringLiteral("the file does not exist");
    if (info.size() == 0)
        return QStringLiteral("the file is empty");
    boost::intrusive_ptr<Tolbek::ClientAPI::MediaSourceInfo> const media =
        Tolbek::ClientAPI::MediaSourceInfo::Create(path.toUtf8().toStdString(), Tolbek::Core::Property(std::string()));
    if (!media->GetError().empty())
        return QString::fromStdString(media->GetError());
    // Seconds to the nearest millisecond: 1.2346 gives 1235.
    if (lengthMs && media->GetDuration() > 0)
        *lengthMs = qint64(media->GetDuration() * 1000.0 + 0.5);
    return QString();
}
