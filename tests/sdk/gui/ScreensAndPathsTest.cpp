// The screens service over fixed layouts, and the projects-folder check.

#include "sdk/gui/Application.h"
#include "sdk/gui/Screens.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>

using namespace Tolbek::Gui;

namespace {

// One arrangement of screens together with the answers expected for it. The first fields build the
// service, the later ones are a point to ask about and the results.
struct Layout
{
    char const* name;
    QList<QRect> screens;
    int primary;
    // Left empty, the usable area of a screen is its whole rectangle, as the cases without this
    // list expect.
    QList<QRect> available;
    QPoint probe;
    int screenOfProbe;
    QRect availableOfProbe;
    QRect primaryGeometry;
    QRect unionRect;
    QPoint outsideUnion;  // a point inside the bounding rectangle but on no screen (or null)
};

// Googletest finds this function through the namespace of the type, so it must stay beside it.
// Failures then show the case name instead of raw bytes.
void PrintTo(Layout const& value, std::ostream* out)
{
    *out << value.name;
}

class ScreensTest : public ::testing::TestWithParam<Layout>
{
};

TEST_P(ScreensTest, AnswersFromTheLayout)
{
    Layout const& layout = GetParam();
    FixedScreens screens(layout.screens, layout.primary, layout.available);
    // The service now points to a local object, so it must be reset before the test returns. The
    // checks in between are EXPECT ones, which do not leave the function early.
    SetScreens(&screens);
    IScreens& service = Screens();
    EXPECT_EQ(&screens, &service);

    EXPECT_EQ(layout.screenOfProbe, service.ScreenNumber(layout.probe));
    EXPECT_EQ(layout.availableOfProbe, service.AvailableGeometry(service.ScreenNumber(layout.probe)));
    EXPECT_EQ(layout.primaryGeometry, service.PrimaryGeometry());
    EXPECT_EQ(layout.primaryGeometry, service.ScreenGeometry()) << "no index: the primary screen";
    // The number of screens is the first index past the end: with two screens, 2 is asked for and
    // the primary one answers.
    EXPECT_EQ(layout.primaryGeometry, service.ScreenGeometry(layout.screens.size())) << "out of range: the primary";
    EXPECT_EQ(layout.unionRect, service.UnionRect());
    for (QRect const& screen : layout.screens)
        EXPECT_TRUE(service.Union().contains(screen));
    // QPoint() equals (0, 0) and means that the layout has no such point, so the origin itself
    // cannot be used as one.
    if (!layout.outsideUnion.isNull()) {
        EXPECT_FALSE(service.Union().contains(layout.outsideUnion));
    }

    // A null pointer takes the fixed screens out again, and the service must then be some other
    // object.
    SetScreens(nullptr);
    EXPECT_NE(&screens, &Screens());
}

QRect const kFullHd(0, 0, 1920, 1080);

// With a screen at x -1280 and one ending at x 1919, the bounding rectangle is 3200 wide, and the
// taller screen makes it 1080 high. The point (-10, 1050) lies inside it but below the small
// screen, whose last row is 1023. In the same way (1279, 1023) is the last pixel of a 1280 by 1024
// screen at the origin. With no screens the index is 0 and the rectangles are empty.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ScreensTest,
    ::testing::Values(
        Layout{"OneScreen", {kFullHd}, 0, {QRect(0, 24, 1920, 1056)}, QPoint(5, 5), 0, QRect(0, 24, 1920, 1056),
               kFullHd, kFullHd, QPoint()},
        // A smaller screen left of the primary one, its top aligned: negative x, an uncovered corner.
        Layout{"SmallerScreenLeftOfPrimary", {kFullHd, QRect(-1280, 0, 1280, 1024)}, 0, {}, QPoint(-10, 500), 1,
               QRect(-1280, 0, 1280, 1024), kFullHd, QRect(-1280, 0, 3200, 1080), QPoint(-10, 1050)},
        // The point below the smaller screen is on none: the primary screen answers.
        Layout{"PointOnNoScreenGoesToThePrimary", {kFullHd, QRect(-1280, 0, 1280, 1024)}, 0, {}, QPoint(-10, 1050),
               0, kFullHd, kFullHd, QRect(-1280, 0, 3200, 1080), QPoint()},
        // The primary screen listed second, larger, right of the first.
        Layout{"PrimaryListedSecond", {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)}, 1,
               {QRect(0, 0, 1280, 1000), QRect(1280, 30, 1920, 1050)}, QPoint(1279, 1023), 0, QRect(0, 0, 1280, 1000),
               QRect(1280, 0, 1920, 1080), QRect(0, 0, 3200, 1080), QPoint(100, 1050)},
        Layout{"NoScreens", {}, 0, {}, QPoint(5, 5), 0, QRect(), QRect(), QRect(), QPoint()}),
    [](::testing::TestParamInfo<Layout> const& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- IsThisPathValid

enum class Runner { SELF, UNPRIVILEGED };

// A path, the user who asks about it, and the expected answer with its wording. An empty reason
// goes with a valid path.
struct PathCase
{
    char const* name;
    // The path below the test's folder ("" for the empty path itself, "  " for blanks).
    char const* relative;
    Runner runner;
    bool valid;
    char const* reason;  // %1: the path
};

void PrintTo(PathCase const& value, std::ostream* out)
{
    *out << value.name;
}

class PathValidTest : public ::testing::TestWithParam<PathCase>
{
protected:
    static void SetUpTestSuite()
    {
        // One folder serves all the cases, which only ask about it and change nothing in it.
        s_folder = new QTemporaryDir();
        QString const root = s_folder->path();
        // Reachable by an unprivileged user: the read-only folder must fail for being read-only.
        chmod(QFile::encodeName(root).constData(), 0755);
        QDir(root).mkpath("good");
        // The mode given to a new folder is cut down by the umask, so the wanted permissions are
        // set explicitly afterwards.
        chmod(QFile::encodeName(root + "/good").constData(), 0777);
        QDir(root).mkpath("readonly");
        chmod(QFile::encodeName(root + "/readonly").constData(), 0555);
        QFile file(root + "/file.txt");
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }
    static void TearDownTestSuite()
    {
        // The write permission is given back before the folder tree is removed.
        chmod(QFile::encodeName(s_folder->path() + "/readonly").constData(), 0755);
        delete s_folder;
        s_folder = nullptr;
    }

    // The check run as an unprivileged user (root may write anywhere): in a child that drops to
    // "nobody" when the test runs as root.
    static bool CheckUnprivileged(QString const& path, QString* reason)
    {
        // A process that is not root is already bound by the permissions, so no child is needed.
        if (geteuid() != 0)
            return Application::IsThisPathValid(path, reason);
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return false;
        pid_t const child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            // The exit status carries the result: 0 for not valid, 1 for valid, 2 when the
            // privileges could not be dropped, 3 when the reason could not be sent.
            int status = 2;
            // The group has to change first: once the user is no longer root, setgid would be
            // refused.
            if (setgid(65534) == 0 && setuid(65534) == 0) {
                QString text;
                status = Application::IsThisPathValid(path, &text) ? 1 : 0;
                QByteArray const bytes = text.toUtf8();
                if (write(pipeFds[1], bytes.constData(), size_t(bytes.size())) < 0)
                    status = 3;
            }
            // _exit skips the exit handlers and static destructors inherited from the parent, so
            // the child ends without running any of the test program's cleanup.
            _exit(status);
        }
        // The parent must close its copy of the writing end, or the read loop would never see the
        // end of the data.
        close(pipeFds[1]);
        QByteArray bytes;
        char buffer[512];
        ssize_t got;
        // The pipe is emptied before waitpid, so a child with a long text cannot block on a full
        // pipe while the parent waits for it to exit.
        while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            bytes.append(buffer, int(got));
        close(pipeFds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        // A status of 2 or 3 means that no real answer was given, so it is reported and not just
        // taken as "not valid".
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "the child could not drop its privileges";
        *reason = QString::fromUtf8(bytes);
        return WIFEXITED(status) && WEXITSTATUS(status) == 1;
    }

    static QTemporaryDir* s_folder;
};

QTemporaryDir* PathValidTest::s_folder = nullptr;

TEST_P(PathValidTest, AnswersWithAReason)
{
    PathCase const& test = GetParam();
    QString const relative = QString::fromUtf8(test.relative);
    // Blank paths are passed on as they are; with the folder put in front they would name
    // something that exists.
    QString const path = relative.trimmed().isEmpty() ? relative : s_folder->path() + "/" + relative;
    // The valid cases expect an empty reason, so the check has to clear this marker and not merely
    // leave the text alone.
    QString reason = "unchanged";
    bool const valid = test.runner == Runner::SELF ? Application::IsThisPathValid(path, &reason)
                                                   : CheckUnprivileged(path, &reason);
    EXPECT_EQ(test.valid, valid);
    QString expected = QString::fromUtf8(test.reason);
    // The path is filled in only where there is a place for it, since QString::arg prints a
    // warning when it finds none.
    if (expected.contains("%1"))
        expected = expected.arg(path);
    EXPECT_EQ(expected, reason);
    // No place for the reason: the answer alone.
    if (test.runner == Runner::SELF) {
        EXPECT_EQ(test.valid, Application::IsThisPathValid(path, nullptr));
    }
}

// The good folder is also checked by the unprivileged user. This shows that the read-only case
// fails because of its mode and not because that user cannot reach the folder.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathValidTest,
    ::testing::Values(PathCase{"Empty", "", Runner::SELF, false, "No folder is chosen."},
                      PathCase{"Blanks", "   ", Runner::SELF, false, "No folder is chosen."},
                      PathCase{"Missing", "missing", Runner::SELF, false, "The folder \"%1\" does not exist."},
                      PathCase{"File", "file.txt", Runner::SELF, false, "\"%1\" is not a folder."},
                      PathCase{"ReadOnlyFolder", "readonly", Runner::UNPRIVILEGED, false,
                               "The folder \"%1\" cannot be written to."},
                      PathCase{"GoodFolder", "good", Runner::SELF, true, ""},
                      PathCase{"GoodFolderForAnyUser", "good", Runner::UNPRIVILEGED, true, ""}),
    [](::testing::TestParamInfo<PathCase> const& info) { return std::string(info.param.name); });

}  // namespace
