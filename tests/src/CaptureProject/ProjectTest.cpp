/*
 * Checks how capture projects are created, opened, changed and deleted on disk, by running Project
 * against real folders in temporary directories. A bundle comes into being either through
 * Project::CreateProject or by hand, with a property tree written straight into a folder. The
 * tests then compare what the IProject object answers with what lies in the folder. What was added
 * is checked again through a newly opened object, which can know it only from the project file.
 */
#include "CaptureProject/Project.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Core/Interfaces/Property.h"
#include "sdk/core/DataFile.h"
#include "sdk/core/PropertySerializer.h"

namespace Tolbek {
namespace Vistrel {
namespace {

// Turns a source list into its strings, in list order. An entry must carry its own text as its
// name too; a mismatch fails the calling test but does not stop the collecting.
std::vector<std::string> Values(Core::Property const& list)
{
    std::vector<std::string> values;
    for (Core::Property const& entry : list) {
        EXPECT_EQ(entry.GetName(), entry.GetString());
        values.push_back(entry.GetString());
    }
    return values;
}

// Reads in binary mode so that two contents can be compared byte for byte. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadAll(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Hidden entries are included so that a file left behind under a dot name cannot go unnoticed. The
// two dot entries are left out, so an empty folder gives an empty list.
QStringList Listing(std::string const& path)
{
    return QDir(QString::fromStdString(path)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Each test gets a fixture object of its own and with it an empty directory, so bundle numbers
// start at 1 again and nothing carries over between tests.
class ProjectTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::string Folder() const { return dir.path().toStdString() + "/"; }
    // Ends in a slash, the form in which GetProjectPath is expected to answer. Paths can therefore
    // be compared as plain strings, and file names can be appended directly.
    std::string Bundle(int n) const { return Folder() + "VistrelProject" + std::to_string(n) + ".tvlproj/"; }
    // Makes missing parents too and accepts a folder that is already there. A failed ASSERT here
    // leaves only this helper; the test body goes on.
    void MakeDir(std::string const& path) { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path))); }
    // The folder must exist already, as a stream makes no folders. A file of the same name is
    // overwritten.
    void MakeFile(std::string const& path, std::string const& content = "x")
    {
        std::ofstream out(path, std::ios::binary);
        out << content;
        ASSERT_TRUE(out.good());
    }
    void WriteTree(Core::Property const& tree, std::string const& path)
    {
        Core::PropertySerializer::Serialize(tree, Core::DataOutputFile::Create(path), false);
    }

    // Builds the content of a project file without going through IProject, so a test can also
    // store names which AddVideoSourcePath would refuse.
    static Core::Property ProjectTree(std::vector<std::string> const& videos, std::vector<std::string> const& audios)
    {
        Core::Property tree(ProjectKeys::KEY_PROJECT);
        // A fixed time lets a test tell a value read from the file from one made up while opening.
        tree.SetChild(ProjectKeys::KEY_PROJECTINFO).SetChildT<std::string>(ProjectKeys::KEY_CREATION_TIME, "14:15:00");
        Core::Property& v = tree.SetChild(ProjectKeys::KEY_VIDEOFILES);
        for (std::string const& name : videos)
            v.CreateChildT<std::string>(name, name);
        Core::Property& a = tree.SetChild(ProjectKeys::KEY_AUDIOFILES);
        for (std::string const& name : audios)
            a.CreateChildT<std::string>(name, name);
        return tree;
    }

    QTemporaryDir dir;
};

TEST_F(ProjectTest, NextBundleNumber)
{
    struct Case
    {
        std::vector<int> present;
        int expected;
    };
    // The lowest free number is wanted, not the highest plus one: with only 2 present the answer
    // is 1, and with 1 and 3 present the gap at 2 is filled.
    Case const cases[] = {{{}, 1}, {{1, 2}, 3}, {{2}, 1}, {{1, 3}, 2}};
    for (Case const& c : cases) {
        // A directory per case, since bundles left from the case before would shift the expected
        // number.
        QTemporaryDir local;
        ASSERT_TRUE(local.isValid());
        std::string const folder = local.path().toStdString() + "/";
        for (int n : c.present)
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "VistrelProject" + std::to_string(n) + ".tvlproj")));
        // Asking for a path must not create it: if this call made the folder, the second call
        // below would answer with the next number.
        EXPECT_EQ(Project::GenerateProjectPath(folder, 0),
                  folder + "VistrelProject" + std::to_string(c.expected) + ".tvlproj/");
        // Written without the last separator, the folder still holds the bundle.
        EXPECT_EQ(Project::GenerateProjectPath(local.path().toStdString(), 0),
                  folder + "VistrelProject" + std::to_string(c.expected) + ".tvlproj/");
    }
}

TEST_F(ProjectTest, CreateWritesAFreshProjectFile)
{
    // Neither "new" nor "parents" exists yet, so creating the project has to make the whole chain
    // of folders.
    std::string const path = Project::GenerateProjectPath(Folder() + "new/parents/", 0);
    boost::shared_ptr<IProject> project = Project::CreateProject(path);
    EXPECT_EQ(project->GetProjectPath(), path);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(path + "project.tvlproj")).isFile());
    EXPECT_EQ(project->GetVideoSources().Count(), 0u);
    EXPECT_EQ(project->GetAudioSources().Count(), 0u);
    std::string const created = project->GetProjectInfo()[ProjectKeys::KEY_CREATION_TIME].GetString();
    // The time of the run is unknown here, so only the shape of two digits three times is checked,
    // anchored at both ends.
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(QString::fromStdString(created)).hasMatch())
        << created;
    EXPECT_EQ(project->GetMetaDataFilePath(), path + "metadata.json");
    // Generated names are relative to the bundle, unlike the metadata path above, which is a full
    // one.
    EXPECT_EQ(project->GenerateVideoSourcePath("mp4"), "video_1.mp4");
    EXPECT_EQ(project->GenerateAudioSourcePath(), "audio_1.aac");
}

// The mended creation: an existing folder of that name is never removed or written into; the
// next free number is taken instead.
TEST_F(ProjectTest, CreateNeverTouchesAnExistingFolder)
{
    MakeDir(Bundle(1));
    MakeFile(Bundle(1) + "video_1.mp4", "recording");
    MakeDir(Bundle(2));
    // Bundle 1 holds a recording and bundle 2 is empty. Both count as taken, so the project asked
    // for as 1 lands in 3.
    boost::shared_ptr<IProject> project = Project::CreateProject(Bundle(1));
    EXPECT_EQ(project->GetProjectPath(), Bundle(3));
    EXPECT_EQ(ReadAll(Bundle(1) + "video_1.mp4"), "recording");
    EXPECT_EQ(Listing(Bundle(1)), QStringList{"video_1.mp4"});
    EXPECT_TRUE(Listing(Bundle(2)).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(Bundle(3) + "project.tvlproj")));
}

TEST_F(ProjectTest, CreateOnATakenPlainNameFails)
{
    std::string const path = Folder() + "Holiday/";
    MakeDir(path);
    MakeFile(path + "keep.txt");
    // This name has no number that could be raised, so creation throws instead of choosing another
    // folder.
    EXPECT_THROW(Project::CreateProject(path), std::logic_error);
    EXPECT_EQ(Listing(path), QStringList{"keep.txt"});
}

TEST_F(ProjectTest, RegisteredFilesAreWrittenAndReadBack)
{
    boost::shared_ptr<IProject> project = Project::CreateProject(Bundle(1));
    std::string const name = project->GenerateVideoSourcePath("mp4");
    project->AddVideoSourcePath(name);
    // The video and audio lists are separate: one recording may stand in both under the same name.
    project->AddAudioSourcePath(name);
    project->AddVideoSourcePath(name); // listed once
    EXPECT_EQ(Values(project->GetVideoSources()), std::vector<std::string>{"video_1.mp4"});
    // No media file was made in this test, so number 1 is taken by the list alone. It is taken for
    // other extensions too: asking for "avi" gives video_2, not video_1.
    EXPECT_EQ(project->GenerateVideoSourcePath("avi"), "video_2.avi");

    // Nothing is saved explicitly before this second open, so adding a path must itself write the
    // project file.
    boost::shared_ptr<IProject> reopened = Project::OpenProject(Bundle(1));
    EXPECT_EQ(Values(reopened->GetVideoSources()), std::vector<std::string>{"video_1.mp4"});
    EXPECT_EQ(Values(reopened->GetAudioSources()), std::vector<std::string>{"video_1.mp4"});
    EXPECT_EQ(reopened->GetProjectInfo(), project->GetProjectInfo());
    EXPECT_EQ(reopened->GetProjectPath(), Bundle(1));
}

// Generated names are tested for being free inside the bundle.
TEST_F(ProjectTest, GeneratedNamesSkipFilesInTheBundle)
{
    boost::shared_ptr<IProject> project = Project::CreateProject(Bundle(1));
    // These files are never registered. The lists stay empty, and only a look into the folder can
    // lead to number 2.
    MakeFile(Bundle(1) + "video_1.mp4");
    MakeFile(Bundle(1) + "audio_1.aac");
    EXPECT_EQ(project->GenerateVideoSourcePath("mp4"), "video_2.mp4");
    EXPECT_EQ(project->GenerateAudioSourcePath(), "audio_2.aac");
}

TEST_F(ProjectTest, OldProjectFileNameIsRead)
{
    MakeDir(Bundle(4));
    WriteTree(ProjectTree({"video_1.avi"}, {}), Bundle(4) + "project.json");
    std::string const old = ReadAll(Bundle(4) + "project.json");

    boost::shared_ptr<IProject> project = Project::OpenProject(Bundle(4));
    EXPECT_EQ(Values(project->GetVideoSources()), std::vector<std::string>{"video_1.avi"});
    EXPECT_EQ(project->GetProjectInfo()[ProjectKeys::KEY_CREATION_TIME].GetString(), "14:15:00");
    EXPECT_EQ(Listing(Bundle(4)), QStringList{"project.json"}); // opening writes nothing

    // The change must not go into the old file, whose bytes stay as they were. The reopened
    // project still lists the audio, so it was stored under another name in the bundle.
    project->AddAudioSourcePath("video_1.avi");
    EXPECT_EQ(ReadAll(Bundle(4) + "project.json"), old);
    boost::shared_ptr<IProject> reopened = Project::OpenProject(Bundle(4));
    EXPECT_EQ(Values(reopened->GetAudioSources()), std::vector<std::string>{"video_1.avi"});
}

TEST_F(ProjectTest, NewProjectFileNameWinsOverTheOld)
{
    MakeDir(Bundle(1));
    WriteTree(ProjectTree({"old.mp4"}, {}), Bundle(1) + "project.json");
    WriteTree(ProjectTree({"new.mp4"}, {}), Bundle(1) + "project.tvlproj");
    // The two files differ in one name, which shows which was read. The single expected entry also
    // rules out a merge of both.
    EXPECT_EQ(Values(Project::OpenProject(Bundle(1))->GetVideoSources()), std::vector<std::string>{"new.mp4"});
}

TEST_F(ProjectTest, OpenRefusesWhatIsNotABundle)
{
    std::string const missing = Folder() + "VistrelProject9.tvlproj/";
    try {
        Project::OpenProject(missing);
        // Without this line the test would pass when opening throws nothing. The try block stands
        // in for EXPECT_THROW because the message text is compared as well.
        ADD_FAILURE() << "no exception";
    } catch (std::logic_error const& e) {
        EXPECT_EQ(std::string(e.what()), "Project file " + missing + " doesn't exists!");
    }

    // The mended open: a folder without a project file is refused and nothing is written.
    std::string const plain = Folder() + "Documents/";
    MakeDir(plain);
    MakeFile(plain + "letter.txt");
    EXPECT_THROW(Project::OpenProject(plain), std::logic_error);
    EXPECT_EQ(Listing(plain), QStringList{"letter.txt"});
}

TEST_F(ProjectTest, MalformedProjectFileIsReported)
{
    MakeDir(Bundle(1));
    // The text breaks off inside the root object. The file is found, so the failure comes from
    // reading it and has an exception type of its own.
    MakeFile(Bundle(1) + "project.tvlproj", "{\"format\": \"tolbek-property\", \"version\": 1, \"root\": {");
    EXPECT_THROW(Project::OpenProject(Bundle(1)), Core::SerializationException);
}

// The mended read: only plain names inside the bundle are taken from a project file.
TEST_F(ProjectTest, FileNamesFromAProjectFileMustBePlainNames)
{
    MakeDir(Bundle(1));
    // One good name per list among bad ones: steps to the parent, an absolute path, a subfolder,
    // the two dot names and an empty name.
    Core::Property tree = ProjectTree({"video_1.mp4", "../outside.mp4", "/etc/passwd", "sub/x.mp4", "..", ".", ""},
                                      {"audio_1.aac", "../../a.aac"});
    // Entries of the wrong kind, a number and a node without text, must be passed over as well and
    // not end the reading.
    tree[ProjectKeys::KEY_VIDEOFILES].CreateChildT<long long>("number", 3);
    tree[ProjectKeys::KEY_VIDEOFILES].SetChild("node");
    WriteTree(tree, Bundle(1) + "project.tvlproj");

    boost::shared_ptr<IProject> project = Project::OpenProject(Bundle(1));
    EXPECT_EQ(Values(project->GetVideoSources()), std::vector<std::string>{"video_1.mp4"});
    EXPECT_EQ(Values(project->GetAudioSources()), std::vector<std::string>{"audio_1.aac"});

    // Adding is stricter than opening: a bad name read from a file is dropped silently, while the
    // same kind of name given by a caller throws.
    for (char const* bad : {"../x.mp4", "a/b.mp4", "", ".."}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(project->AddVideoSourcePath(bad), std::logic_error);
        EXPECT_THROW(project->AddAudioSourcePath(bad), std::logic_error);
    }
    EXPECT_EQ(Values(Project::OpenProject(Bundle(1))->GetVideoSources()), std::vector<std::string>{"video_1.mp4"});
}

TEST_F(ProjectTest, DeleteRemovesTheBundleWithItsContents)
{
    boost::shared_ptr<IProject> project = Project::CreateProject(Bundle(1));
    project->AddVideoSourcePath("video_1.mp4");
    MakeFile(Bundle(1) + "video_1.mp4");
    // Nested folders and a hidden file would keep a plain folder removal from succeeding, so the
    // deletion has to go all the way down.
    MakeDir(Bundle(1) + "nested/deeper");
    MakeFile(Bundle(1) + "nested/.hidden");
    MakeDir(Bundle(2));
    project->DeleteProject();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Bundle(1))));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(Bundle(2))));
    // The object still answers from memory.
    EXPECT_EQ(Values(project->GetVideoSources()), std::vector<std::string>{"video_1.mp4"});
    // The number of a deleted bundle is free again, although bundle 2 still exists.
    EXPECT_EQ(Project::GenerateProjectPath(Folder(), 0), Bundle(1));
}

} // namespace
} // namespace Vistrel
} // namespace Tolbek
