/*
 * Exercises the path, time, rectangle and deletion helpers of CommonUtils, partly through tables
 * of cases. The file system tests work in temporary directories, either the fixture's or one made
 * for a single case. The failing deletion runs in a forked child without super-user rights, and
 * the child's exit status carries the outcome back to the expectation in the parent.
 */
#include "Utils/CommonUtils.h"

#include <stdexcept>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"

namespace Tolbek {
namespace Vistrel {
namespace {

namespace CU = CommonUtils;

TEST(CommonUtils, MsecsToString)
{
    struct Case
    {
        int ms;
        bool withMs;
        char const* text;
    };
    // Milliseconds are cut off, not rounded: 3599999 without them stays at 00:59:59. Hours do not
    // wrap into days, so 90061001, which is 25 h, 1 min, 1 s and 1 ms, gives 25:01:01.001.
    Case const cases[] = {
        {0, false, "00:00:00"},
        {0, true, "00:00:00.000"},
        {3599999, true, "00:59:59.999"},
        {3599999, false, "00:59:59"},
        {61234, true, "00:01:01.234"},
        {61234, false, "00:01:01"},
        {7, true, "00:00:00.007"},
        {360000000, false, "100:00:00"},
        {90061001, true, "25:01:01.001"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(CU::msecsToString(c.ms, c.withMs).toStdString(), c.text) << c.ms << " " << c.withMs;
}

// Builds the tree that the rectangle readers expect: a node called `name` with one child for the
// corner and one for the size, the four numbers stored as long long.
Core::Property Area(std::string const& name, long long x, long long y, long long w, long long h)
{
    Core::Property area(name);
    Core::Property& leftTop = area.SetChild(Keys::LEFT_TOP);
    leftTop.SetChildT<long long>(Keys::X, x);
    leftTop.SetChildT<long long>(Keys::Y, y);
    Core::Property& size = area.SetChild(Keys::SIZE);
    size.SetChildT<long long>(Keys::WIDTH, w);
    size.SetChildT<long long>(Keys::HEIGHT, h);
    return area;
}

TEST(CommonUtils, PropertyToQRect)
{
    Core::Property device(Keys::ROOT_ID);
    device.Add(Area(Keys::CAPTURE_AREA, 10, 20, 640, 480));
    // The two areas differ only in x, so a reader that took the wrong child would show up; the
    // minus sign has to survive too.
    device.Add(Area(Keys::CAPTURE_AREA_GLOBAL, -1430, 20, 640, 480));
    QRect const local = CU::IPropertyToQRect(device);
    EXPECT_EQ(local, QRect(10, 20, 640, 480));
    // QRect counts its last column and row as inside, so right is 10 + 640 - 1 = 649 and bottom is
    // 20 + 480 - 1 = 499.
    EXPECT_EQ(local.right(), 649);
    EXPECT_EQ(local.bottom(), 499);
    EXPECT_EQ(CU::IPropertyToQRectGlobal(device), QRect(-1430, 20, 640, 480));
}

class CommonUtilsFiles : public testing::Test
{
protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so no test creates or
    // deletes files without a valid temporary directory.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString Path(QString const& relative) const { return dir.path() + "/" + relative; }
    // The parent folder must exist already, since opening a file for writing creates no
    // directories. The byte reaches the disk when `file` is destroyed and closes.
    void MakeFile(QString const& relative)
    {
        QFile file(Path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    void MakeDir(QString const& relative) { ASSERT_TRUE(QDir().mkpath(Path(relative))); }

    QTemporaryDir dir;
};

TEST_F(CommonUtilsFiles, GeneratePathWithFormatTakesTheFirstFreeNumber)
{
    struct Case
    {
        char const* what;
        QStringList files;
        QStringList folders;
        QString format;
        int start;
        QString expected;
    };
    // Files and folders both count as taken, and the search begins at start + 1. In the last path
    // component the lowest marker is replaced wherever it occurs: a%1_b%1 becomes a1_b1, and
    // video_%2.mp4 counts through %2. A trailing separator stays in the result but does not hide a
    // plain file of the same name.
    Case const cases[] = {
        {"free", {}, {}, "item_%1.txt", 0, "item_1.txt"},
        {"file and folder taken", {"item_1.txt"}, {"item_2.txt"}, "item_%1.txt", 0, "item_3.txt"},
        {"gap after the first", {"item_2.txt"}, {}, "item_%1.txt", 0, "item_1.txt"},
        {"counts from start + 1", {}, {}, "item_%1.txt", 5, "item_6.txt"},
        {"every marker of the lowest number", {}, {}, "a%1_b%1", 0, "a1_b1"},
        {"a %2 template", {"video_1.mp4"}, {}, "video_%2.mp4", 0, "video_2.mp4"},
        {"a folder name, trailing separator", {}, {"VistrelProject1.tvlproj"}, "VistrelProject%1.tvlproj/", 0,
         "VistrelProject2.tvlproj/"},
        {"a file blocks a folder name", {"VistrelProject1.tvlproj"}, {}, "VistrelProject%1.tvlproj/", 0,
         "VistrelProject2.tvlproj/"},
        // The mended fault: markers in the folder part are left alone.
        {"marker in a folder name", {"my%1movies/item_1.txt"}, {"my%1movies"}, "my%1movies/item_%1.txt", 0,
         "my%1movies/item_2.txt"},
        {"lower marker in a folder name", {}, {"take%1/%2"}, "take%1/%2/VistrelProject%1.tvlproj/", 0,
         "take%1/%2/VistrelProject1.tvlproj/"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own directory, because files left by an earlier row would shift the
        // numbers of later ones.
        QTemporaryDir local;
        ASSERT_TRUE(local.isValid());
        for (QString const& f : c.folders)
            ASSERT_TRUE(QDir().mkpath(local.path() + "/" + f));
        for (QString const& f : c.files) {
            QFile file(local.path() + "/" + f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        std::string const result = CU::GeneratePathWithFormat(local.path() + "/" + c.format, c.start);
        EXPECT_EQ(result, (local.path() + "/" + c.expected).toStdString());
    }
}

TEST_F(CommonUtilsFiles, GeneratePathWithFormatCountsADanglingLinkAsTaken)
{
    // A check that follows links, as QFileInfo::exists does, would call item_1 free, yet the link
    // itself occupies the name.
    ASSERT_EQ(::symlink("/nonexistent/target", Path("item_1").toLocal8Bit().constData()), 0);
    EXPECT_EQ(CU::GeneratePathWithFormat(Path("item_%1"), 0), Path("item_2").toStdString());
}

TEST_F(CommonUtilsFiles, GeneratePathWithFormatWantsAMarkerInTheName)
{
    // The only marker sits in the folder part, which is not filled in, so there is nothing to
    // count with.
    EXPECT_THROW(CU::GeneratePathWithFormat(Path("%1/plain.txt"), 0), std::logic_error);
}

TEST_F(CommonUtilsFiles, GeneratePathWithFormatKeepsUtf8)
{
    MakeDir("Filme é");
    EXPECT_EQ(CU::GeneratePathWithFormat(Path("Filme é/Aufnahme_%1"), 0),
              Path("Filme é/Aufnahme_1").toUtf8().toStdString());
}

TEST_F(CommonUtilsFiles, RecursiveDeleteDirectoryRemovesEverything)
{
    // Hidden entries lie at two levels because a QDir listing can leave them out, and a single one
    // left behind keeps its folder from being removed.
    MakeDir("bundle/sub/deeper");
    MakeFile("bundle/.hidden");
    MakeFile("bundle/file.mp4");
    MakeFile("bundle/sub/.x");
    MakeFile("bundle/sub/deeper/y");
    EXPECT_TRUE(CU::RecursiveDeleteDirectory(Path("bundle/")));
    EXPECT_FALSE(QFileInfo::exists(Path("bundle")));
    EXPECT_TRUE(CU::RecursiveDeleteDirectory(Path("missing"))); // nothing there counts as removed
}

// A link inside the folder is removed as a link; what it points to stays.
TEST_F(CommonUtilsFiles, RecursiveDeleteDirectoryLeavesLinkTargetsAlone)
{
    MakeDir("outside");
    MakeFile("outside/keep.txt");
    MakeDir("bundle");
    // A walk that took to-folder for a real directory would descend into `outside` and delete
    // keep.txt.
    ASSERT_EQ(::symlink(Path("outside").toLocal8Bit().constData(), Path("bundle/to-folder").toLocal8Bit().constData()),
              0);
    ASSERT_EQ(::symlink(Path("outside/keep.txt").toLocal8Bit().constData(),
                        Path("bundle/to-file").toLocal8Bit().constData()),
              0);
    EXPECT_TRUE(CU::RecursiveDeleteDirectory(Path("bundle")));
    EXPECT_FALSE(QFileInfo::exists(Path("bundle")));
    EXPECT_TRUE(QFileInfo::exists(Path("outside/keep.txt")));
}

// Runs `check` in a child process that holds no privileges (as "nobody" when this test runs as the
// super-user, whom permissions do not bind, after handing it the tree under `root`); the child's
// exit status, or -1 when it could not run.
int RunUnprivileged(QString const& root, std::function<int()> const& check)
{
    uid_t const nobody = 65534;
    if (::geteuid() == 0) {
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        // QTemporaryDir makes a directory that only its owner may enter, so the child could not
        // reach the tree while root owns it.
        if (::chown(root.toLocal8Bit().constData(), nobody, nobody) != 0)
            return -1;
        while (it.hasNext()) {
            // lchown changes a link itself and not its target, which may lie outside the tree.
            if (::lchown(it.next().toLocal8Bit().constData(), nobody, nobody) != 0)
                return -1;
        }
    }
    pid_t const child = ::fork();
    if (child < 0)
        return -1;
    // The child leaves through _exit, which runs no destructors or exit handlers, so its copy of
    // the fixture does not delete the temporary directory under the parent. Only the low 8 bits of
    // a status survive, so `check` should return 0 to 255 and keep off 100 and 101.
    if (child == 0) {
        // The order matters: groups can be changed only while still privileged, so setuid comes
        // last.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(100);
        if (::geteuid() == 0)
            ::_exit(101);   // still privileged: the check would prove nothing
        ::_exit(check());
    }
    int status = 0;
    // A child killed by a signal has no exit status; it is reported as -1 so that a crash cannot
    // pass for success.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(CommonUtilsFiles, RecursiveDeleteDirectoryReportsAFileItCannotRemove)
{
    MakeDir("bundle/locked");
    MakeFile("bundle/locked/file");
    QString const bundle = Path("bundle");
    QString const locked = Path("bundle/locked");
    QString const file = Path("bundle/locked/file");
    int const result = RunUnprivileged(dir.path(), [&] {
        // Removing a file needs write permission on its folder, not on the file, so taking it from
        // `locked` is enough. Read and execute stay, so the file can still be listed and found
        // afterwards.
        if (!QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner))
            return 2;
        if (CU::RecursiveDeleteDirectory(bundle))
            return 3;   // reported success
        if (!QFileInfo::exists(file))
            return 4;
        // Without write permission an ordinary user's QTemporaryDir could not remove the tree at
        // the end.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return 0;
    });
    EXPECT_EQ(result, 0) << "2: permissions not set, 3: the failure was reported as success, 4: the file went, "
                            "100/101: privileges could not be dropped";
}

TEST(CommonUtils, DefaultPathForProjects)
{
    QString const path = CU::GetDefaultPathForProjects("Vistrel");
    EXPECT_EQ(path, QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + "/Vistrel/");
}

TEST(CommonUtils, MinXWithoutScreens)
{
    // With no screen to compare, the caller gets this large value and not zero.
    EXPECT_EQ(CU::GetMinXOfAllDesktops(), 1000000);
}

} // namespace
} // namespace Vistrel
} // namespace Tolbek
