/*
 * Creates, opens and updates project bundles on disk. The constructor is private, so callers come
 * in through CreateProject or OpenProject, which settle the folder first and then let the
 * constructor write a new project file or parse the existing one into m_project. From then on
 * m_project is the working copy: the getters read it, and adding a source changes it and rewrites
 * the file. Generating a name for a recording does not reserve it; the name enters the project
 * only when it is passed to the matching Add method.
 */
#include "CaptureProject/Project.h"

#include <cerrno>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/types.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTime>

#include <boost/exception/enable_error_info.hpp>
#include <boost/exception/errinfo_errno.hpp>
#include <boost/exception/errinfo_file_name.hpp>
#include <boost/throw_exception.hpp>
#include <glog/logging.h>

#include "Core/Interfaces/Property.h"
#include "Utils/CommonUtils.h"
#include "sdk/core/DataFile.h"
#include "sdk/core/PropertySerializer.h"

namespace Tolbek {
namespace Vistrel {

namespace ProjectKeys {
// These keys are part of the saved format. If a list's key were renamed, ParseProjectFile would
// not find that list in bundles saved earlier and would start it empty.
const std::string KEY_PROJECT = "vl_project";
const std::string KEY_PROJECTINFO = "project_info";
const std::string KEY_CREATION_TIME = "creation_time";
const std::string KEY_VIDEOFILES = "video_files";
const std::string KEY_AUDIOFILES = "audio_files";
} // namespace ProjectKeys

// The %1 takes the bundle's number, so 3 gives "VistrelProject3.tvlproj/". CreateProject relies on
// the final slash, and SplitNumberedBundle on the %1.
const std::string Project::ProjectName = "VistrelProject%1.tvlproj/";
// QString::arg fills the lowest marker first, so the extension is %1 and the number %2: "mp4"
// gives "video_%2.mp4", which still has room for the number.
const std::string Project::VideoSourceFileName = "video_%2.%1";
const std::string Project::AudioSourceFileName = "audio_%1.aac";
// Both names are read, this one first, but only this one is written. A bundle opened from
// "project.json" therefore gets a "project.tvlproj" with its first added source, and that file is
// used from then on.
const std::string Project::ProjectSettingsFileNameTVLPROJ = "project.tvlproj";
const std::string Project::ProjectSettingsFileNameJSON = "project.json";
const std::string Project::MetaDataFileName = "metadata.json";

namespace {

// A folder with the right name does not count, while a link to a regular file does, because stat
// follows links. A failed stat counts as no file.
bool FileExists(std::string const& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool AnythingAt(std::string const& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// An empty path becomes "/". In CreateProject that leaves an empty name for mkdir, which refuses
// it, so the call ends in an exception.
std::string WithTrailingSeparator(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// Splits a bundle path ".../VistrelProject<n>.tvlproj/" into its folder and number; false when
// the last name is not a numbered bundle name.
bool SplitNumberedBundle(std::string const& path, std::string& folder, long long& number)
{
    // For example, "/a/VistrelProject12.tvlproj/" gives the folder "/a/" and the number 12. The
    // folder keeps its slash so that a new name can be appended directly; it is empty for a path
    // without folders.
    std::string bare = path;
    while (bare.size() > 1 && bare.back() == '/')
        bare.pop_back();
    std::string::size_type const slash = bare.rfind('/');
    folder = slash == std::string::npos ? std::string() : bare.substr(0, slash + 1);
    std::string const name = slash == std::string::npos ? bare : bare.substr(slash + 1);

    std::string pattern = Project::ProjectName;
    while (!pattern.empty() && pattern.back() == '/')
        pattern.pop_back();
    std::string::size_type const marker = pattern.find("%1");
    std::string const prefix = pattern.substr(0, marker);
    std::string const suffix = pattern.substr(marker + 2);
    // The length test demands at least one character between prefix and suffix. It also keeps the
    // two from overlapping and the unsigned subtraction in the last comparison from wrapping
    // round.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string const digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Eighteen digits always fit a long long, so stoll cannot throw. Leading zeros are accepted
    // but not kept: "007" is read as 7, and the next name tried uses 8.
    if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    number = std::stoll(digits);
    return true;
}

// With the error number of the failed call, which tells a full disk from a refused folder.
[[noreturn]] void ThrowCouldNotCreate(std::string const& path, int error)
{
    // The exception can still be caught as std::logic_error; the path and error number travel with
    // it as Boost error info.
    auto e = boost::enable_error_info(std::logic_error("Could not create project file with path " + path + "!"))
             << boost::errinfo_file_name(path);
    if (error != 0)
        e << boost::errinfo_errno(error);
    boost::throw_exception(e, BOOST_CURRENT_LOCATION);
}

} // namespace

Project::Project(std::string const& path, bool fresh)
    : m_path(path)
    , m_project(ProjectKeys::KEY_PROJECT)
{
    std::string const current = m_path + ProjectSettingsFileNameTVLPROJ;
    std::string const old = m_path + ProjectSettingsFileNameJSON;
    // A fresh bundle skips both lookups and gets its project file at once, so it can be opened
    // again even if nothing is ever recorded into it.
    if (!fresh && FileExists(current)) {
        ParseProjectFile(current);
    } else if (!fresh && FileExists(old)) {
        ParseProjectFile(old);
    } else {
        Tolbek::Core::Property& info = m_project.SetChild(ProjectKeys::KEY_PROJECTINFO);
        // Only the time of day is stored, for example "14:05:09", without a date.
        info.SetChildT<std::string>(ProjectKeys::KEY_CREATION_TIME,
                                    QTime::currentTime().toString("hh:mm:ss").toStdString());
        // Both lists are made even while empty, because the getters and AddSourcePath look them up
        // by key without testing for them.
        m_project.SetChild(ProjectKeys::KEY_VIDEOFILES);
        m_project.SetChild(ProjectKeys::KEY_AUDIOFILES);
        WriteProjectSettingsToFile();
    }
}

// An empty folder stays empty, which keeps the result relative to the current directory instead of
// the root. Nothing is created here, so the name may be taken before it is used; CreateProject
// copes with that.
std::string Project::GenerateProjectPath(std::string const& folder, int start)
{
    // A folder written without its last separator (a settings file edited by hand) still holds
    // the bundle, instead of giving its name as the bundle's prefix.
    std::string const inside = folder.empty() ? folder : WithTrailingSeparator(folder);
    return CommonUtils::GeneratePathWithFormat(QString::fromStdString(inside + ProjectName), start);
}

boost::shared_ptr<IProject> Project::CreateProject(std::string const& requested)
{
    std::string path = WithTrailingSeparator(requested);

    // The parent folders may be missing; the bundle folder itself is made exclusively so that
    // an existing folder (another bundle, the user's files) is never touched.
    std::string bare = path.substr(0, path.size() - 1);
    std::string::size_type const slash = bare.rfind('/');
    // mkpath reports only true or false, so errno is cleared first; otherwise an older, unrelated
    // error could be given as the reason.
    errno = 0;
    if (slash != std::string::npos && slash > 0 &&
        !QDir().mkpath(QString::fromStdString(bare.substr(0, slash))))
        ThrowCouldNotCreate(requested, errno);

    std::string folder;
    long long number = 0;
    bool const numbered = SplitNumberedBundle(path, folder, number);
    for (;;) {
        // mkdir tests and creates in one step, so two processes cannot both get the same folder. A
        // separate test for existence would leave a gap between the two.
        if (::mkdir(bare.c_str(), 0777) == 0)
            break;
        int const error = errno;
        // Only a taken, numbered name is tried again: if 5 and 6 exist, 7 is used. Other failures,
        // and a taken name without a number, throw at once. The limit is the largest number of
        // eighteen digits.
        if (error != EEXIST || !numbered || number >= 999999999999999999LL)
            ThrowCouldNotCreate(requested, error);
        // Taken meanwhile: the next number.
        ++number;
        QString const name = QString::fromStdString(ProjectName).arg(number);
        path = folder + name.toStdString();
        bare = path.substr(0, path.size() - 1);
    }
    // Passes the path that was really made, which can differ from the requested one in its number.
    return boost::shared_ptr<IProject>(new Project(path, true));
}

boost::shared_ptr<IProject> Project::OpenProject(std::string const& requested)
{
    if (!AnythingAt(requested))
        BOOST_THROW_EXCEPTION(std::logic_error("Project file " + requested + " doesn't exists!"));
    std::string const path = WithTrailingSeparator(requested);
    // Without this test the constructor would take its last branch and write an empty project file
    // into whatever folder was named.
    if (!FileExists(path + ProjectSettingsFileNameTVLPROJ) && !FileExists(path + ProjectSettingsFileNameJSON))
        BOOST_THROW_EXCEPTION(std::logic_error("Folder " + requested + " holds no project file (" +
                                               ProjectSettingsFileNameTVLPROJ + " or " +
                                               ProjectSettingsFileNameJSON + ")!"));
    return boost::shared_ptr<IProject>(new Project(path, false));
}

// An embedded NUL is refused because C file calls would stop at it and use a shorter name than the
// one tested. Dots inside a name, as in "a..b", are allowed.
bool Project::IsPlainFileName(std::string const& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void Project::ParseProjectFile(std::string const& filePath)
{
    // Reading goes into a separate tree, so an exception from the parser leaves m_project as it
    // was.
    Tolbek::Core::Property read(ProjectKeys::KEY_PROJECT);
    Tolbek::Core::PropertySerializer::Deserialize(read, Tolbek::Core::DataInputFile::Create(filePath), false);

    // Take over only what the project file is made of; file names must be plain names inside
    // the bundle, anything else (a path, "..") is left out.
    Tolbek::Core::Property tree(ProjectKeys::KEY_PROJECT);
    if (read.ChildExists(ProjectKeys::KEY_PROJECTINFO) && read[ProjectKeys::KEY_PROJECTINFO].IsNode())
        tree.Add(read[ProjectKeys::KEY_PROJECTINFO]);
    else
        tree.SetChild(ProjectKeys::KEY_PROJECTINFO);
    for (std::string const& key : {ProjectKeys::KEY_VIDEOFILES, ProjectKeys::KEY_AUDIOFILES}) {
        // The list is added before the test for its key, so a file that lacks it still yields an
        // empty list.
        Tolbek::Core::Property& list = tree.SetChild(key);
        if (!read.ChildExists(key))
            continue;
        for (Tolbek::Core::Property const& entry : read[key]) {
            // The value decides, not the entry's name, and it becomes the key as well. One bad
            // entry is logged and skipped while the rest load; it disappears from the file at the
            // next write.
            if (entry.GetType() == Tolbek::PROPERTY_STRING && IsPlainFileName(entry.GetString())) {
                list.SetChildT<std::string>(entry.GetString(), entry.GetString());
            } else {
                LOG(ERROR) << "Project file " << filePath << ": ignoring the entry \"" << entry.GetName() << "\" of "
                           << key << ", which is not a file name inside the bundle";
            }
        }
    }
    m_project.Swap(tree);
}

void Project::WriteProjectSettingsToFile()
{
    // The file output replaces the project file only with a complete new one.
    Tolbek::Core::PropertySerializer::Serialize(
        m_project, Tolbek::Core::DataOutputFile::Create(m_path + ProjectSettingsFileNameTVLPROJ), false);
}

Tolbek::Core::Property Project::GetVideoSources() const
{
    return m_project[ProjectKeys::KEY_VIDEOFILES];
}

Tolbek::Core::Property Project::GetAudioSources() const
{
    return m_project[ProjectKeys::KEY_AUDIOFILES];
}

Tolbek::Core::Property Project::GetProjectInfo() const
{
    return m_project[ProjectKeys::KEY_PROJECTINFO];
}

std::string Project::GetProjectPath() const
{
    return m_path;
}

// The search starts at the number of files already listed, so with two recordings it begins at 2
// and need not try the earlier numbers. With the bundle at "/p/", a full path "/p/audio_2.aac" is
// returned as "audio_2.aac".
std::string Project::GenerateSourcePath(std::string const& nameTemplate, std::string const& listKey) const
{
    // The free-name test looks into the bundle's folder; the result is relative to it.
    int const start = static_cast<int>(m_project[listKey].Count());
    std::string const full =
        CommonUtils::GeneratePathWithFormat(QString::fromStdString(m_path) + QString::fromStdString(nameTemplate), start);
    return full.substr(m_path.size());
}

std::string Project::GenerateVideoSourcePath(std::string const& extension) const
{
    QString const nameTemplate = QString::fromStdString(VideoSourceFileName).arg(QString::fromStdString(extension));
    return GenerateSourcePath(nameTemplate.toStdString(), ProjectKeys::KEY_VIDEOFILES);
}

std::string Project::GenerateAudioSourcePath() const
{
    return GenerateSourcePath(AudioSourceFileName, ProjectKeys::KEY_AUDIOFILES);
}

// Applies the same name test as ParseProjectFile, so a name that is accepted here is not dropped
// when the bundle is next opened. The tree is changed before the write because the write saves it
// as a whole.
void Project::AddSourcePath(std::string const& listKey, std::string const& name)
{
    if (!IsPlainFileName(name))
        BOOST_THROW_EXCEPTION(std::logic_error("Not a file name inside the project bundle: \"" + name + "\""));
    m_project[listKey].SetChildT<std::string>(name, name);
    WriteProjectSettingsToFile();
}

void Project::AddVideoSourcePath(std::string const& name)
{
    AddSourcePath(ProjectKeys::KEY_VIDEOFILES, name);
}

void Project::AddAudioSourcePath(std::string const& name)
{
    AddSourcePath(ProjectKeys::KEY_AUDIOFILES, name);
}

// Only builds the path; the file need not exist.
std::string Project::GetMetaDataFilePath() const
{
    return m_path + MetaDataFileName;
}

// Only the disk is cleared; m_project keeps its lists. Do not add sources through this object
// afterwards, since the folder for the project file is gone.
void Project::DeleteProject()
{
    CommonUtils::RecursiveDeleteDirectory(QString::fromStdString(m_path));
}

} // namespace Vistrel
} // namespace Tolbek
