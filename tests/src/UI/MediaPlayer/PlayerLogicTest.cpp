// The player's logic on a fake playback back end (offscreen): the position between ticks, the end of
// playback, loading, volume, the file names and links, presets and their editing, save and conversion
// with the real conversion controller on clips made by ffmpeg.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <list>

#include <boost/make_shared.hpp>
#include <memory>

#include "../../../e2e/Media.h"
#include "FakeAppController.h"
#include "FakePlayback.h"
#include "GuiTestEnvironment.h"
#include "sdk/gui/LookAndFeelManager.h"
#include "PlayerFixtures.h"
#include "PlayerTestSupport.h"
#include "RecordingPresenter.h"
#include "UI/MediaPlayer/MediaPlayer.h"
#include "UI/MediaPlayer/OutputFailure.h"
#include "UI/MediaPlayer/PlaybackClock.h"
#include "UI/MediaPlayer/PlayerFiles.h"
#include "Utils/CommonUtils.h"
#include "sdk/clientapi/Preset.h"
#include "sdk/gui/PresetComboBox.h"
#include "sdk/gui/PresetDialog.h"
#include "sdk/gui/PresetTreeWidget.h"
#include "sdk/gui/SettingsManager.h"
#include "sdk/proc/ProcessingError.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/error.h>
}

using Tolbek::Vistrel::Testing::FakeAppController;
using Tolbek::Vistrel::Testing::GuiTestEnvironment;
using Tolbek::Vistrel::Testing::RecordingPresenter;

namespace {

// Returns a std::string so that a label can be compared with a plain literal and gtest prints a
// mismatch as readable text. The times have a fixed width with leading zeros, so >= and <= on
// these strings also order them by time.
std::string Text(QLabel* label)
{
    return label->text().toStdString();
}

// SHA-256 over the whole file, used to show that a file is copied byte for byte or left untouched.
// A file that can't be opened gives an empty array, so compare with the digest of a file known to
// exist.
QByteArray Digest(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// Matches a whole recorded entry with its arguments, so "Seek(0)" does not match "Seek(2500)". It
// says nothing about order; tests that need the order compare the list itself.
bool Contains(std::vector<std::string> const& calls, std::string const& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Gives the tests one player on a fake back end. The player is built on first use and owns the
// fake; the fixture keeps a plain pointer to it, to read its recorded calls and to emit ticks and
// state changes. Tests drive the player by slot name, through its child widgets or by these
// signals.
class MediaPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GuiTestEnvironment::Start(GuiTestEnvironment::OFFSCREEN);
        ASSERT_TRUE(m_folder.isValid());
    }
    void TearDown() override
    {
        // The player goes first, while the controller, the presenter and the temporary folder it
        // works with are still there.
        m_player.reset();
    }

    // Builds the player on the first call, not in SetUp, so a test can prepare m_controller or the
    // folder before the constructor runs. After m_player.reset() the next call builds a new player
    // with a new fake.
    MediaPlayer& Player()
    {
        if (!m_player) {
            auto fake = std::make_unique<FakePlayback>();
            // The address is taken before the move, which leaves the local pointer empty. The
            // player owns the fake from here on, so m_fake is valid just as long as this player
            // lives.
            m_fake = fake.get();
            m_player.reset(new MediaPlayer(&m_controller, std::move(fake)));
        }
        return *m_player;
    }
    FakePlayback& Fake()
    {
        // Makes sure that a player exists, and with it a current m_fake: after a reset the old
        // pointer would refer to a destroyed object.
        Player();
        return *m_fake;
    }
    // Makes a new bundle in m_folder on each call. When ffmpeg fails, the test is marked as failed
    // with ffmpeg's message but goes on with a null pointer, so callers that dereference the
    // result check it with ASSERT_TRUE.
    boost::shared_ptr<Tolbek::Vistrel::IProject> Project(PlayerFixtures::ClipKind kind, double seconds = 2.0)
    {
        QString why;
        boost::shared_ptr<Tolbek::Vistrel::IProject> project = PlayerFixtures::MakeProject(m_folder.path(), kind, seconds, &why);
        EXPECT_TRUE(project) << why.toStdString();
        return project;
    }
    QString OutputFolder() const { return m_folder.path(); }

    // Calls a slot by its name through Qt's meta-object, so it needs no access to the C++ method.
    // An unknown name or a wrong argument type makes invokeMethod return false. The ASSERT then
    // leaves this helper and marks the test as failed, but the test itself runs on.
    void Invoke(char const* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(&Player(), slot)); }
    void Invoke(char const* slot, int value) { ASSERT_TRUE(QMetaObject::invokeMethod(&Player(), slot, Q_ARG(int, value))); }
    // Stands for a position report of the back end, in milliseconds.
    void Tick(qint64 ms) { Fake().EmitTick(ms); }

    QTemporaryDir m_folder;
    FakeAppController m_controller;
    RecordingPresenter m_presenter;
    FakePlayback* m_fake = nullptr;
    // Declared last, so it is destroyed before the members above it even without TearDown.
    std::unique_ptr<MediaPlayer> m_player;
};

// ---- the position between ticks ----

TEST(MediaPlayerClock, RunsOnBetweenReportsWithinBounds)
{
    // Times are in milliseconds: the back end gave the position reported at the time reportedAt,
    // the display stood at shownBefore, and the clock is asked for the position at askedAt. A
    // total of -1 means that the length is unknown.
    struct Case {
        char const* what;
        qint64 reported, reportedAt, shownBefore, askedAt;
        bool playing;
        qint64 total, expected;
    };
    // The rows traced: 1000 plus 120 elapsed gives 1120; 5000 elapsed counts as 1000 at most,
    // giving 2000; 4900 + 900 would pass the length of 5000 and is held at 4999, one short of the
    // end. A report of 1900 against 2100 shown is 200 behind and the display waits at 2100, while
    // 300 against 2100 is taken as a seek.
    Case const cases[] = {
        {"runs on with the clock", 1000, 0, 1000, 120, true, 5000, 1120},
        {"stands still while not playing", 1000, 0, 1000, 120, false, 5000, 1000},
        {"at most a second beyond the last report", 1000, 0, 1000, 5000, true, 10000, 2000},
        {"never up to the end", 4900, 0, 4900, 900, true, 5000, 4999},
        {"no end while the length is unknown", 4900, 0, 4900, 300, true, -1, 5200},
        {"a report a little behind does not move the display back", 1900, 100, 2100, 100, true, 5000, 2100},
        {"a report far behind moves it back (a seek)", 300, 100, 2100, 100, true, 5000, 300},
    };
    for (Case const& c : cases) {
        PlaybackClock clock;
        // Brings the clock to the position shown before. The report has to come after this,
        // because whether it moves the display back depends on how far it lies behind that
        // position.
        clock.Reset(c.shownBefore, 0);
        clock.Position(0, false, c.total);   // what was shown
        clock.OnReport(c.reported, c.reportedAt);
        EXPECT_EQ(clock.Position(c.askedAt, c.playing, c.total), c.expected) << c.what;
    }
}

TEST(MediaPlayerClock, PercentOnlyForAKnownLength)
{
    struct Case {
        qint64 position, total;
        int expected;
    };
    // Percents are cut to whole numbers: 2499 of 5000 is 49.98 and gives 49. They are not held at
    // 100, so 6000 of 5000 gives 120. A negative position gives 0, a length of 0 or less gives -1
    // for unknown, and a result too large for an int stops at 2147483647.
    Case const cases[] = {
        {0, 5000, 0}, {2499, 5000, 49}, {4999, 5000, 99}, {5000, 5000, 100}, {6000, 5000, 120},
        {1000, 0, -1}, {1000, -1, -1}, {-20, 5000, 0}, {9000000000000LL, 1, 2147483647},
    };
    for (Case const& c : cases)
        EXPECT_EQ(PlaybackClock::Percent(c.position, c.total), c.expected) << c.position << " of " << c.total;
}

// ---- file names and links ----

TEST(MediaPlayerFiles, OutputNamesBesideTheBundle)
{
    // The names in existing are created beside the bundle before the call, and expected is the
    // name that must then be chosen. The project paths end in a slash, as a bundle's path does.
    struct Case {
        char const* project;
        char const* extension;
        std::vector<char const*> existing;
        char const* expected;
    };
    // The ending .tvlproj is dropped, another folder name is kept whole. A taken name gets _1, _2
    // and so on before the extension, and a file with another extension does not count as taken.
    // The row with %1 and %2 shows that such marks in a name stay literal, which building the path
    // with QString::arg could break. Without an extension there is no dot either.
    Case const cases[] = {
        {"VistrelProject2.tvlproj/", "mp4", {}, "VistrelProject2.mp4"},
        {"VistrelProject2.tvlproj/", "mp4", {"VistrelProject2.mp4"}, "VistrelProject2_1.mp4"},
        {"VistrelProject2.tvlproj/", "mp4", {"VistrelProject2.mp4", "VistrelProject2_1.mp4"}, "VistrelProject2_2.mp4"},
        {"VistrelProject2.tvlproj/", "avi", {"VistrelProject2.mp4"}, "VistrelProject2.avi"},
        {"Holiday %1 %2.tvlproj/", "mp3", {"Holiday %1 %2.mp3"}, "Holiday %1 %2_1.mp3"},
        {"Folder/", "mp4", {}, "Folder.mp4"},
        {"VistrelProject3.tvlproj/", "", {"VistrelProject3"}, "VistrelProject3_1"},
    };
    for (Case const& c : cases) {
        // A new folder for each row, so files made for one row can't take a name in the next.
        QTemporaryDir dir;
        for (char const* name : c.existing) {
            QFile file(dir.filePath(name));
            // Opening for writing creates the file; it may stay empty, since its existence is what
            // matters.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        QString const path = FreeOutputPath(OutputPathBesideBundle(dir.filePath(c.project), c.extension));
        EXPECT_EQ(path, dir.filePath(c.expected)) << c.project << " " << c.extension;
    }
}

TEST(MediaPlayerFiles, LinksLiveInAPrivateFolderBesideTheBundle)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("P.tvlproj"));
    QString const file = dir.filePath("P.tvlproj/video_1.mp4");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("recording");
    }
    QString const folder = dir.filePath(LINK_FOLDER_NAME);
    // A link left by a process that is gone, and one of a process that runs.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Link names begin with the number of the process that made them. 999999999 is above the
    // highest process number Linux gives out, so this link can't belong to a running process.
    QString const stale = folder + "/999999999-stale";
    // The parent process runs while the test does and is not the test itself, so its link must
    // count as another running process's.
    QString const alive = folder + QString("/%1-other").arg(::getppid());
    ASSERT_EQ(::link(file.toUtf8().constData(), stale.toUtf8().constData()), 0);
    ASSERT_EQ(::link(file.toUtf8().constData(), alive.toUtf8().constData()), 0);

    // One call does two things checked below: it makes the new link and clears the folder of links
    // whose process is gone.
    QString const link = CreateLinkToFile(file);
    ASSERT_FALSE(link.isEmpty());
    EXPECT_EQ(QFileInfo(link).absolutePath(), folder);
    struct stat a, b, f;
    ASSERT_EQ(::stat(file.toUtf8().constData(), &a), 0);
    ASSERT_EQ(::stat(link.toUtf8().constData(), &b), 0);
    // Two names with one inode number on the same file system are one file, so the link takes no
    // extra space and a copy would fail here.
    EXPECT_EQ(a.st_ino, b.st_ino) << "a hard link to the recording";
    ASSERT_EQ(::stat(folder.toUtf8().constData(), &f), 0);
    // The mask leaves the permission bits; 0700 lets the owner alone list or open what the folder
    // holds.
    EXPECT_EQ(f.st_mode & 0777, 0700u);
    EXPECT_FALSE(QFileInfo::exists(stale)) << "stale links are removed";
    EXPECT_TRUE(QFileInfo::exists(alive)) << "links of a running process stay";

    // The data stays reachable when the bundle goes.
    ASSERT_TRUE(QDir(dir.filePath("P.tvlproj")).removeRecursively());
    // Deleting the bundle removed one name of the file. Its data stays on the disk as long as
    // another hard link is there, and this is what save and conversion rely on when the bundle is
    // gone.
    QFile kept(link);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("recording"));

    UnlinkFilePath(link);
    EXPECT_FALSE(QFileInfo::exists(link));
    // An empty path and a missing file both give an empty string instead of a link, which callers
    // can test with isEmpty().
    EXPECT_TRUE(CreateLinkToFile(QString()).isEmpty());
    EXPECT_TRUE(CreateLinkToFile(dir.filePath("P.tvlproj/missing.mp4")).isEmpty());
}

// ---- loading and playback ----

TEST_F(MediaPlayerTest, LoadingAProjectStopsRewindsAndTakesItsFiles)
{
    struct Case {
        PlayerFixtures::ClipKind kind;
        bool sound;
        char const* subStyle;
    };
    Case const cases[] = {
        {PlayerFixtures::CLIP_MP4, true, "SaveMP4"},
        {PlayerFixtures::CLIP_AVI, true, "SaveAVI"},
        {PlayerFixtures::CLIP_MP4_NO_SOUND, false, "SaveMP4"},
    };
    // Carries the link of one row into the next: the same player takes all three projects, and
    // each load has to remove the link of the one before.
    QString previousLink;
    for (Case const& c : cases) {
        boost::shared_ptr<Tolbek::Vistrel::IProject> project = Project(c.kind, 0.5);
        ASSERT_TRUE(project);
        // Plays first, so that the load has something to stop and a position to rewind. The stale
        // length of 9732 ms is far from that of the half-second clip, so it can't be mistaken for
        // the clip's own.
        Player().Play();
        Fake().total = 9732;   // the length of the file played before
        Tick(3000);
        // Drops the calls made so far, so calls[0] below is the first one that SetMediaProject
        // causes.
        Fake().ClearCalls();
        Player().SetMediaProject(project);

        QString const video = Tolbek::Gui::Utf8ToQString(project->GetProjectPath()) +
                              (c.kind == PlayerFixtures::CLIP_AVI ? "video_1.avi" : "video_1.mp4");
        // Stopped and rewound (the slider's move back to 0 seeks again), then the new sources.
        std::vector<std::string> const& calls = Fake().calls;
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[0], "Stop");
        EXPECT_EQ(calls[1], "Seek(0)");
        // The entry names the video file and then the sound file. Both are the same container, and
        // a silent recording has nothing after the comma. Being last matters: sources set before
        // the stop and the seek would be rewound themselves.
        EXPECT_EQ(calls.back(), "SetSources(" + video.toStdString() + "," + (c.sound ? video.toStdString() : "") + ")");
        EXPECT_FALSE(Contains(calls, "Play"));
        EXPECT_EQ(Child<QSlider>(&Player(), "seekSlider")->value(), 0);
        // The length shows at once, the file's own: the back end still holds the one of the file it
        // played before (as the real one does until it plays the new file), and that shows nowhere.
        e2e::MediaInfo const info = e2e::Probe(video.toStdString());
        ASSERT_TRUE(info.opened) << info.error;
        // The length is the later end of the two streams, as read from the file by libavformat,
        // within 50 ms.
        EXPECT_NEAR(double(Player().Length()), std::max(info.video.endTime, info.audio.endTime) * 1000.0, 50.0);
        EXPECT_EQ(Text(Child<QLabel>(&Player(), "estimatedTime")),
                  "00:00:00.000 / " + Tolbek::Vistrel::CommonUtils::msecsToString(int(Player().Length()), true).toStdString());
        // A state change makes the player show its time again, and at that moment the fake still
        // answers 9732 ms. The label must not take that over.
        emit Fake().StateChanged(IPlaybackMedia::STATE_STOPPED);
        EXPECT_FALSE(QString::fromStdString(Text(Child<QLabel>(&Player(), "estimatedTime"))).endsWith("00:00:09.732"));
        // A click on the bar is mapped with it.
        Fake().ClearCalls();
        Child<QSlider>(&Player(), "seekSlider")->setValue(50);
        // The middle of the bar is half the clip's own length, about 250 ms. Mapped with the back
        // end's stale 9732 ms it would be Seek(4866). No Play follows, since nothing is playing.
        EXPECT_EQ(Fake().calls, std::vector<std::string>{"Seek(" + std::to_string(Player().Length() / 2) + ")"});
        Child<QSlider>(&Player(), "seekSlider")->setValue(0);
        EXPECT_EQ(Child<QPushButton>(&Player(), "playButton")->property("SubStyle").toString(), "Play");
        EXPECT_EQ(Child<QPushButton>(&Player(), "convertButton")->property("SubStyle").toString(), c.subStyle);
        EXPECT_FALSE(Player().VideoLinkPath().isEmpty());
        // A silent recording has no sound file, so there is no second link to make.
        EXPECT_EQ(Player().AudioLinkPath().isEmpty(), !c.sound);
        if (!previousLink.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(previousLink)) << "the previous project's link is removed";
        }
        previousLink = Player().VideoLinkPath();
    }
    // Destroys the player inside the test, because its destructor has to remove the last link and
    // TearDown would be too late to check that.
    m_player.reset();
    EXPECT_FALSE(QFileInfo::exists(previousLink)) << "the player removes its links when it goes";
}

TEST_F(MediaPlayerTest, LinksLeftByAnEarlierRunGoWhenThePlayerIsMade)
{
    QString const folder = m_folder.filePath(LINK_FOLDER_NAME);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile stale(folder + "/999999999-left");
    // Opening for writing creates the file. Its name begins with a process number that no running
    // process has, which marks it as left over.
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    // Set before Player() builds the player: no project is loaded here, so the clean-up has to
    // come from the construction alone and needs to know the folder by then.
    m_controller.projectsDirectory = m_folder.path();
    Player();
    EXPECT_FALSE(QFileInfo::exists(stale.fileName()));
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the emptied folder goes too";
}

TEST_F(MediaPlayerTest, PlaybackEndsAtTheEndOfTheMedia)
{
    // The end can reach the player in two ways: as the back end's finished signal, or as a tick
    // whose position equals the length. Both must lead to the same state.
    enum How { FINISHED, TICK_AT_THE_END };
    for (How how : {FINISHED, TICK_AT_THE_END}) {
        Fake().total = 5000;
        Invoke("OnPlayButtonClicked");
        ASSERT_EQ(Fake().state, IPlaybackMedia::STATE_PLAYING);
        Tick(4700);
        // 4700 of 5000 ms is 94 percent, the slider's value. It is still short of the end, so
        // playback has to go on until the second step.
        EXPECT_EQ(Child<QSlider>(&Player(), "seekSlider")->value(), 94);
        Fake().ClearCalls();
        if (how == FINISHED)
            Fake().EmitFinished();
        else
            Tick(5000);
        EXPECT_EQ(Fake().state, IPlaybackMedia::STATE_STOPPED) << how;
        // The back end is rewound although the handle stays at the end. The handle and the label
        // show the past playback, while the back end is ready for the next one.
        EXPECT_TRUE(Contains(Fake().calls, "Seek(0)")) << how;
        // The handle and the time stay at the end.
        EXPECT_EQ(Child<QSlider>(&Player(), "seekSlider")->value(), Child<QSlider>(&Player(), "seekSlider")->maximum())
            << how;
        EXPECT_EQ(Text(Child<QLabel>(&Player(), "estimatedTime")), "00:00:05.000 / 00:00:05.000") << how;
        EXPECT_EQ(Child<QPushButton>(&Player(), "playButton")->property("SubStyle").toString(), "Play") << how;
        // Play starts again from the beginning.
        Fake().ClearCalls();
        Invoke("OnPlayButtonClicked");
        // A single Play and no Seek: the rewind was done at the end of playback, so starting again
        // needs nothing more.
        EXPECT_EQ(Fake().calls, std::vector<std::string>{"Play"}) << how;
        Player().Stop();
    }
}

TEST_F(MediaPlayerTest, AnUnknownLengthLeavesTheSliderAlone)
{
    // Both -1 and 0 stand for an unknown length. With 0 the position of 1500 ms lies past the
    // total, so a plain comparison of the two would end playback at the first tick.
    for (qint64 total : {qint64(-1), qint64(0)}) {
        Fake().total = total;
        Player().Play();
        Tick(1500);
        EXPECT_EQ(Child<QSlider>(&Player(), "seekSlider")->value(), 0) << total;
        // Without a length the label shows the position alone, with no " / " part.
        EXPECT_EQ(Text(Child<QLabel>(&Player(), "estimatedTime")), "00:00:01.500") << total;
        EXPECT_EQ(Fake().state, IPlaybackMedia::STATE_PLAYING) << "no end from an unknown length";
        Player().Stop();
    }
}

TEST_F(MediaPlayerTest, ThePositionMovesBetweenTicks)
{
    // A minute is long enough that the second of movement below stays far from the end.
    Fake().total = 60000;
    Player().Play();
    Tick(2000);
    ASSERT_EQ(Text(Child<QLabel>(&Player(), "estimatedTime")), "00:00:02.000 / 00:01:00.000");
    // The test sends no further tick, so a change of the label comes from the player's own clock.
    // The strings compare correctly because equal digits stand in equal places, and the text after
    // the time only makes it longer.
    ASSERT_TRUE(GuiTestEnvironment::WaitFor(
        [&] { return Text(Child<QLabel>(&Player(), "estimatedTime")) >= "00:00:02.150"; }, 2000));
    EXPECT_LE(Text(Child<QLabel>(&Player(), "estimatedTime")), "00:00:03.000");
    Player().Pause();
    std::string const paused = Text(Child<QLabel>(&Player(), "estimatedTime"));
    // The condition can't become true, so this lets the event loop run for 100 ms. A timer that
    // still moved the time would fire in that span and change the label.
    GuiTestEnvironment::WaitFor([] { return false; }, 100);
    EXPECT_EQ(Text(Child<QLabel>(&Player(), "estimatedTime")), paused) << "nothing moves while paused";
}

TEST_F(MediaPlayerTest, SeekingWhilePlayingGoesOnFromThere)
{
    struct Case {
        bool playing;
        std::vector<std::string> calls;
    };
    // 25 percent of 10000 ms is 2500 ms. While playing, the seek is followed by Play so that
    // playback goes on from the new point; without playback it stays a seek alone.
    Case const cases[] = {
        {true, {"Seek(2500)", "Play"}},
        {false, {"Seek(2500)"}},
    };
    for (Case const& c : cases) {
        Fake().total = 10000;
        if (c.playing)
            Player().Play();
        Fake().ClearCalls();
        Child<QSlider>(&Player(), "seekSlider")->setValue(25);
        EXPECT_EQ(Fake().calls, c.calls) << c.playing;
        EXPECT_EQ(Text(Child<QLabel>(&Player(), "estimatedTime")), "00:00:02.500 / 00:00:10.000");
        Player().Stop();
        // Puts the handle back for the next row. A slider set to the value it already has emits no
        // change, so a second setValue(25) on a handle at 25 would cause no seek.
        Child<QSlider>(&Player(), "seekSlider")->setValue(0);
    }
}

// The time label holds the longest time from the start, so the bar beside it keeps its width (and a
// click aimed at its end stays on it) whatever the label shows.
TEST_F(MediaPlayerTest, TheSeekBarKeepsItsWidthWhateverTheTimeShows)
{
    QSlider* seek = Child<QSlider>(&Player(), "seekSlider");
    QLabel* label = Child<QLabel>(&Player(), "estimatedTime");
    // With an unknown length the label starts with its shortest text, the case in which a label
    // sized by its content would give the bar the most room.
    Fake().total = -1;
    Player().resize(800, 600);
    Player().show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&Player()));
    ASSERT_EQ(Text(label), "00:00:00.000");
    // A copy taken while the label is short; the steps below are measured against it.
    QRect const bar = seek->geometry();
    EXPECT_GT(bar.width(), Player().width() / 2) << "the bar takes the room the label leaves";

    boost::shared_ptr<Tolbek::Vistrel::IProject> const project = Project(PlayerFixtures::CLIP_MP4, 1.0);
    ASSERT_TRUE(project);
    struct Step {
        char const* what;
        std::function<void()> make;
    };
    Step const steps[] = {
        {"a recording loaded", [&] { Player().SetMediaProject(project); }},
        {"playing", [&] { Player().Play(); Tick(700); }},
        {"hours long", [&] {
             Player().SetMediaProject(nullptr);
             // 36000000 ms is ten hours. The tick at 35999999 shows 09:59:59.999, one millisecond
             // before the end, so the label has its longest text while playback has not ended.
             Fake().total = 36000000;
             Player().Play();
             Tick(35999999);
         }},
    };
    for (Step const& step : steps) {
        step.make();
        // Lets a pending layout pass run, since a change of the label's text may resize its
        // neighbours only then.
        GuiTestEnvironment::ProcessEvents();
        EXPECT_TRUE(label->text().contains(" / ")) << step.what << ": " << Text(label);
        EXPECT_EQ(seek->x(), bar.x()) << step.what;
        EXPECT_EQ(seek->width(), bar.width()) << step.what << ": " << Text(label);
        // A fixed label width would keep the bar still and yet cut off the text. This compares the
        // room inside the label with the width the text needs in its font.
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
            << step.what << ": the whole time shows";
    }
    Player().Stop();
}

TEST_F(MediaPlayerTest, APlayThatNeverStartsIsReportedOnce)
{
    // The fake takes the Play but does not reach the playing state, so the start timeout, cut to
    // 100 ms here, is what has to report it.
    Fake().neverPlays = true;
    Player().SetPlayStartTimeout(100);
    Player().Play();
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return !m_presenter.alerts.empty(); }, 10000));
    // Runs on for three times the timeout after the first alert, so that a timer that was not
    // stopped would bring a second one.
    GuiTestEnvironment::WaitFor([] { return false; }, 300);
    ASSERT_EQ(m_presenter.alerts.size(), 1u);
    EXPECT_EQ(m_presenter.alerts[0].title, "Error!");
    EXPECT_EQ(m_presenter.alerts[0].text, "The recording can't be played.");
    EXPECT_EQ(Fake().state, IPlaybackMedia::STATE_STOPPED);
    EXPECT_EQ(Child<QPushButton>(&Player(), "playButton")->property("SubStyle").toString(), "Play");
}

TEST_F(MediaPlayerTest, MuteAndVolume)
{
    QSlider* slider = Child<QSlider>(&Player(), "volumeSlider");
    slider->setValue(40);
    // Pressing the handle without moving it applies the value the slider has, 40 as 0.4. A move
    // carries its own value, 70 as 0.7.
    Invoke("OnVolumeSliderPressed");
    EXPECT_DOUBLE_EQ(Fake().volume, 0.4);
    Invoke("OnVolumeSliderMoved", 70);
    EXPECT_DOUBLE_EQ(Fake().volume, 0.7);
    // Set in the back end directly, while the slider was last at another value. Unmuting then has
    // to bring the slider to 50, which shows that it reads the back end's volume.
    Fake().volume = 0.5;
    struct Step {
        bool muted;
        int slider;
    };
    // Three clicks toggle mute on, off and on again. Muted, the slider shows 0; unmuted, it
    // returns to 50.
    for (Step const& step : {Step{true, 0}, Step{false, 50}, Step{true, 0}}) {
        Invoke("OnVolumeSliderControlButtonClicked");
        EXPECT_EQ(Fake().muted, step.muted);
        EXPECT_EQ(slider->value(), step.slider);
    }
    // Mute is a state of its own. If the slider's move to 0 were passed on as a volume, 0.5 would
    // be lost and unmuting would have nothing to return to.
    EXPECT_DOUBLE_EQ(Fake().volume, 0.5) << "muting keeps the volume";
}

TEST_F(MediaPlayerTest, DeleteClosesThenHasTheProjectDeleted)
{
    Player().SetMediaProject(Project(PlayerFixtures::CLIP_MP4, 0.5));
    Player().show();
    Player().Play();
    Invoke("OnDeleteButtonClicked");
    EXPECT_FALSE(Player().isVisible());
    EXPECT_EQ(Fake().state, IPlaybackMedia::STATE_STOPPED);
    auto const& calls = m_controller.calls;
    auto shown = std::find(calls.begin(), calls.end(), "ShowMainWindow()");
    auto deleted = std::find(calls.begin(), calls.end(), "DeleteCurrentProject()");
    // Both entries must be found before the comparison, as an end iterator would make it
    // meaningless.
    ASSERT_NE(shown, calls.end());
    ASSERT_NE(deleted, calls.end());
    // Iterators into the same vector compare by position, so this says that the main window was
    // shown before the project was deleted.
    EXPECT_LT(shown, deleted);
}

// A bundle whose recording cannot be played opens a player that says so, naming the file, and
// stays usable: Delete still removes the project.
TEST_F(MediaPlayerTest, ARecordingThatIsMissingEmptyOrDamagedIsNamedInAnAlert)
{
    // EMPTY leaves a file of no bytes and DAMAGED one filled with a repeated byte that is no
    // media. NOT_LISTED is a bundle that names no recording at all.
    enum Damage { NONE, MISSING, EMPTY, DAMAGED, NOT_LISTED };
    struct Case {
        char const* what;
        Damage damage;
    };
    // One player takes all the rows in turn, so an alert or a state left from one bundle would
    // show in the next. The playable row comes first and proves that a good file raises no alert.
    for (Case const& c : {Case{"playable", NONE}, Case{"missing", MISSING}, Case{"empty", EMPTY},
                          Case{"damaged", DAMAGED}, Case{"not listed", NOT_LISTED}}) {
        SCOPED_TRACE(c.what);
        m_presenter.alerts.clear();
        m_controller.calls.clear();
        boost::shared_ptr<Tolbek::Vistrel::IProject> project;
        QString named;
        if (c.damage == NOT_LISTED) {
            project = Tolbek::Vistrel::Project::CreateProject(
                Tolbek::Gui::QStringToUtf8(m_folder.filePath("Unlisted%1.tvlproj").arg(int(c.damage))));
            // There is no file to name here, so the alert names the bundle itself. cleanPath takes
            // off the slash at the end of the project's path.
            named = QDir::cleanPath(Tolbek::Gui::Utf8ToQString(project->GetProjectPath()));
        } else {
            project = Project(PlayerFixtures::CLIP_MP4, 0.5);
            ASSERT_TRUE(project);
            named = Tolbek::Gui::Utf8ToQString(project->GetProjectPath()) + "video_1.mp4";
            QFile file(named);
            if (c.damage == MISSING) {
                ASSERT_TRUE(file.remove());
            }
            if (c.damage == EMPTY || c.damage == DAMAGED) {
                // Truncating empties the file, which is all the EMPTY case needs; DAMAGED then
                // writes its 4096 bytes.
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                if (c.damage == DAMAGED)
                    file.write(QByteArray(4096, '\x5a'));
                // Closes the file before the player loads it, so the bytes are on the disk and not
                // in QFile's buffer.
                file.close();
            }
        }
        Player().SetMediaProject(project);
        Player().show();
        if (c.damage == NONE) {
            // The alert would come with the next pass of the event loop.
            for (int pass = 0; pass < 5; ++pass)
                QCoreApplication::processEvents();
            EXPECT_TRUE(m_presenter.alerts.empty());
            continue;
        }
        ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return !m_presenter.alerts.empty(); }, 5000));
        ASSERT_EQ(1u, m_presenter.alerts.size());
        EXPECT_EQ(QString("The recording \"%1\" cannot be played: the file is missing, empty or damaged.").arg(named),
                  m_presenter.alerts[0].text);
        EXPECT_TRUE(Player().isVisible());
        // Delete has to work after the alert too, and it closes the player, so the next row shows
        // it afresh.
        Invoke("OnDeleteButtonClicked");
        EXPECT_TRUE(Contains(m_controller.calls, "DeleteCurrentProject()"));
    }
}

TEST_F(MediaPlayerTest, TheMenuBarShowsOnceItHoldsTheApplicationsMenus)
{
    Player().show();
    QMenuBar* bar = Player().MenuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible()) << "an empty bar takes no room";
    QMenu menu("File");
    bar->addMenu(&menu);
    // The bar does not have to appear within addMenu itself, so this waits for the event loop to
    // bring it.
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return bar->isVisible(); }, 10000));
    QWidget* video = Fake().VideoWidget();
    QWidget* area = Child<QWidget>(&Player(), "videoPlaceHolder");
    // The bar takes room from the window when it appears. The video widget must follow the
    // placeholder to its new place, or the picture would lie under the bar.
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return video->geometry() == area->geometry(); }, 10000))
        << "the picture covers the video area below the bar";
    EXPECT_GE(area->y(), bar->height());
}

TEST_F(MediaPlayerTest, ALanguageChangeBringsTheActionTitleBack)
{
    struct Case {
        bool ticked;
        char const* text;
    };
    for (Case const& c : {Case{true, "Convert"}, Case{false, "Save"}}) {
        Child<QCheckBox>(&Player(), "convertToCheckBox")->setChecked(c.ticked);
        QEvent change(QEvent::LanguageChange);
        // sendEvent delivers the event directly, so the texts have been set again when it returns.
        QCoreApplication::sendEvent(&Player(), &change);
        // The button's title depends on the check box. Setting the form's texts again would give
        // both cases the same title, so the player has to put the matching one back.
        EXPECT_EQ(Child<QPushButton>(&Player(), "convertButton")->text(), c.text);
        EXPECT_EQ(Child<QPushButton>(&Player(), "deleteButton")->text(), "Delete");
    }
}

// In each language every button shows its whole text, Save and Convert alike, in the same width.
TEST_F(MediaPlayerTest, EveryButtonShowsItsWholeTextInEachLanguage)
{
    auto lookAndFeel = boost::make_shared<Tolbek::Gui::LookAndFeelManager>(
        VISTREL_APP_RESOURCES_DIR, std::list<std::string>{"qt", "Vistrel", "tbguiqt"});
    // Set before the first Player() call, so the player is built with the controller already
    // holding this look and feel.
    m_controller.lookAndFeel = lookAndFeel;
    QPushButton* convert = Child<QPushButton>(&Player(), "convertButton");
    for (char const* language : {"en", "de", "fr"}) {
        lookAndFeel->Select(language, "LightVL");
        GuiTestEnvironment::ProcessEvents();
        std::vector<int> widths;
        for (bool ticked : {true, false}) {
            Child<QCheckBox>(&Player(), "convertToCheckBox")->setChecked(ticked);
            for (QPushButton* button : Player().findChildren<QPushButton*>()) {
                // Buttons that show just an icon have no text to cut off and are left out.
                if (!button->text().isEmpty()) {
                    // The size hint is the width the style needs for the whole text, so a narrower
                    // button would cut it.
                    EXPECT_GE(button->width(), button->sizeHint().width())
                        << button->objectName().toStdString() << " \"" << button->text().toStdString() << "\" in "
                        << language;
                }
            }
            // Adds one width per state: widths[0] with the box ticked (Convert) and widths[1]
            // without (Save). Equal widths keep the row of buttons still when the box is toggled.
            widths.push_back(convert->width());
        }
        EXPECT_EQ(widths[0], widths[1]) << "Save and Convert in one width, in " << language;
    }
    // Back to English, since the other tests in this process compare English texts.
    lookAndFeel->Select("en", "LightVL");
    m_controller.lookAndFeel.reset();
}

// ---- presets ----

class MediaPlayerPresetsTest : public MediaPlayerTest
{
protected:
    // The player is built here by the Player() call, so a test of this class can no longer prepare
    // m_controller before the constructor runs, as MediaPlayerTest allows.
    void SetUp() override
    {
        MediaPlayerTest::SetUp();
        m_presets = m_fixture.Load();
        Player().SetConvertationSettingsController(m_presets);
    }
    QComboBox* Combo() { return Child<QComboBox>(&Player(), "presetComboBox"); }
    // Chooses by identifier, which stays the same whatever the sorting or the name. findData gives
    // -1 for an unknown one, and the ASSERT keeps that from clearing the selection; it leaves this
    // helper but not the test.
    void SelectPreset(std::string const& id)
    {
        int const row = Combo()->findData(QString::fromStdString(id));
        ASSERT_GE(row, 0) << id;
        Combo()->setCurrentIndex(row);
    }

    // Each Load() gives a controller read anew from the same preset files, which the tests use as
    // a restart of the program.
    PresetsFixture m_fixture;
    boost::shared_ptr<Tolbek::Vistrel::ConvertationSettingsController> m_presets;
};

TEST_F(MediaPlayerPresetsTest, TheComboListsTheTreesSortedPresets)
{
    Tolbek::Gui::PresetList const sorted = Player().PresetTree().GetPresetsSortedList();
    ASSERT_EQ(Combo()->count(), int(sorted.size()));
    ASSERT_FALSE(sorted.empty());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // A row shows the name with the file extension, such as "MP4 - H.264 + AAC (source size)
        // (*.mp4)", and carries the identifier as its data. The other tests select and check rows
        // by that data.
        EXPECT_EQ(Combo()->itemText(int(i)).toStdString(),
                  sorted[i]->GetName() + " (*." + sorted[i]->GetFileExtension() + ")");
        EXPECT_EQ(Combo()->itemData(int(i)).toString().toStdString(), sorted[i]->GetId());
    }
    EXPECT_EQ(Combo()->currentIndex(), Combo()->count() - 1) << "a load selects the last preset";
    // What a load selects is the recording's own format at its own size, never a sound-only file;
    // the sound-only presets stay on offer.
    EXPECT_EQ(Combo()->currentText(), "MP4 - H.264 + AAC (source size) (*.mp4)");
    EXPECT_EQ(Combo()->currentData().toString(), "mp4_h264_source");
    EXPECT_GE(Combo()->findData("m4a_aac_audio"), 0);
    EXPECT_GE(Combo()->findData("mp3_audio"), 0);
    // The choice does not survive the next load.
    Combo()->setCurrentIndex(Combo()->findData("m4a_aac_audio"));
    // Loads the same controller again after a sound-only preset was chosen, so the selection has
    // to return to the last row.
    Player().SetConvertationSettingsController(m_presets);
    EXPECT_EQ(Combo()->currentIndex(), Combo()->count() - 1);
    EXPECT_EQ(Combo()->currentData().toString(), "mp4_h264_source");
}

TEST_F(MediaPlayerPresetsTest, TreeGroupsByView)
{
    struct Case {
        char const* id;
        int mode;
        char const* group;
    };
    // The recent view has no groups, so its name is empty. The target view separates video from
    // audio, and the format view groups by file type.
    Case const cases[] = {
        {"mp4_h264_1080p", Tolbek::Gui::PresetTreeWidget::DISPLAY_MODE_RECENT, ""},
        {"mp4_h264_1080p", Tolbek::Gui::PresetTreeWidget::DISPLAY_MODE_TARGET, "video"},
        {"mp4_h264_1080p", Tolbek::Gui::PresetTreeWidget::DISPLAY_MODE_FORMAT, "mp4"},
        {"m4a_aac_audio", Tolbek::Gui::PresetTreeWidget::DISPLAY_MODE_TARGET, "audio"},
        {"m4a_aac_audio", Tolbek::Gui::PresetTreeWidget::DISPLAY_MODE_FORMAT, "m4a"},
        {"mp3_audio", Tolbek::Gui::PresetTreeWidget::DISPLAY_MODE_FORMAT, "mp3"},
    };
    Tolbek::Gui::PresetTreeWidget& tree = Player().PresetTree();
    for (Case const& c : cases) {
        // The combo's row is also the index the tree expects, as both follow the same sorted list.
        int const row = Combo()->findData(QString(c.id));
        ASSERT_GE(row, 0);
        EXPECT_EQ(tree.GetGroupForPreset(row, c.mode), c.group) << c.id << " in view " << c.mode;
    }
    // -1 is the combo's index when nothing is selected, and 1000 lies past the list. Both give an
    // empty group instead of reading outside it.
    EXPECT_EQ(tree.GetGroupForPreset(-1, 1), "");
    EXPECT_EQ(tree.GetGroupForPreset(1000, 1), "");
}

TEST_F(MediaPlayerPresetsTest, TheRecentHistoryIsKeptInTheSettings)
{
    QTemporaryDir dir;
    auto settings = boost::make_shared<Tolbek::Gui::SettingsManager>(dir.filePath("settings.ini"));
    // Seven uses of six presets. The second use of mp3_audio moves it in front of webm_vp8_360p
    // rather than listing it twice. That leaves webm_vp8_360p as the oldest of six, and it drops
    // out because five are kept.
    std::vector<std::string> const used{"mp3_audio", "webm_vp8_360p", "mp3_audio", "mp4_h264_480p", "m4a_aac_audio",
                                        "avi_mjpeg_source", "mp4_h264_720p"};
    std::vector<std::string> const expected{"mp4_h264_720p", "avi_mjpeg_source", "m4a_aac_audio", "mp4_h264_480p",
                                            "mp3_audio"};
    {
        // The inner scope destroys this tree before the second one is made, so the history can
        // only pass between them through the settings.
        Tolbek::Gui::PresetTreeWidget tree;
        // The settings are given before Initialize in both trees, so they are there when the tree
        // is filled.
        tree.SetSettingsManager(settings);
        tree.Initialize(m_presets->GetPresetStorage());
        for (std::string const& id : used)
            tree.AddPresetToLastUsedHistory(id);
        EXPECT_EQ(tree.GetLastUsedHistory(), expected) << "latest first, each once, five at most";
    }
    Tolbek::Gui::PresetTreeWidget again;
    again.SetSettingsManager(settings);
    again.Initialize(m_presets->GetPresetStorage());
    EXPECT_EQ(again.GetLastUsedHistory(), expected) << "read back from the settings";
    again.SelectDisplayMode(Tolbek::Gui::PresetTreeWidget::DISPLAY_MODE_RECENT);
    QTreeWidget* view = again.Tree();
    // In the recent view all presets are top-level items, not just the used ones. The history
    // decides which five come first.
    ASSERT_EQ(view->topLevelItemCount(), int(m_presets->GetPresetStorage()->GetPresets().size()));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(view->topLevelItem(int(i))->text(0).toStdString(), m_presets->GetConvertationPreset(expected[i])->GetName());
}

TEST_F(MediaPlayerPresetsTest, TheTreeOpensAboveTheComboAndAChoiceSelects)
{
    Player().resize(800, 600);
    Player().move(100, 100);
    Player().show();
    // The presets are disabled until this box is ticked.
    Child<QCheckBox>(&Player(), "convertToCheckBox")->setChecked(true);
    Tolbek::Gui::PresetTreeWidget& tree = Player().PresetTree();
    tree.SelectDisplayMode(Tolbek::Gui::PresetTreeWidget::DISPLAY_MODE_FORMAT);
    Invoke("OnPresetSelected", Combo()->findData("mp4_h264_720p"));   // the tree's view is remembered
    Combo()->showPopup();
    ASSERT_TRUE(tree.isVisible());
    QPoint const comboTop = Combo()->mapToGlobal(QPoint(0, 0));
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, so one more is the
    // row where the combo box begins.
    EXPECT_EQ(tree.geometry().bottom() + 1, comboTop.y()) << "directly above the combo box";
    EXPECT_EQ(tree.x(), comboTop.x());
    EXPECT_EQ(tree.width(), 455);
    // The current preset's group is open, the others closed.
    QTreeWidget* view = tree.Tree();
    QTreeWidgetItem* openGroup = nullptr;
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        if (view->topLevelItem(i)->isExpanded()) {
            // Fails at the second open group, as openGroup is then already set.
            EXPECT_EQ(openGroup, nullptr) << "one group open";
            openGroup = view->topLevelItem(i);
        }
    }
    ASSERT_NE(openGroup, nullptr);
    EXPECT_EQ(openGroup->text(0), "MP4");

    // Choosing "MP3 - sound only" in its group.
    QTreeWidgetItem* mp3 = nullptr;
    // The recursive search is needed because in this view the presets lie below their group items.
    for (QTreeWidgetItem* item : view->findItems("MP3 - sound only", Qt::MatchExactly | Qt::MatchRecursive))
        mp3 = item;
    ASSERT_NE(mp3, nullptr);
    // An item in a closed group has no rectangle on the view, so its group is opened first and the
    // item scrolled into sight. Without both steps the click below could miss it.
    mp3->parent()->setExpanded(true);
    view->scrollToItem(mp3);
    QRect const rect = view->visualItemRect(mp3);
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // tree widget around it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    EXPECT_FALSE(tree.isVisible());
    EXPECT_EQ(Combo()->currentData().toString(), "mp3_audio");

    // Moving the player closes the tree.
    Combo()->showPopup();
    ASSERT_TRUE(tree.isVisible());
    Player().move(120, 100);
    GuiTestEnvironment::WaitFor([&] { return !tree.isVisible(); }, 1000);
    EXPECT_FALSE(tree.isVisible());
}

TEST_F(MediaPlayerPresetsTest, TheConvertBoxEnablesThePresets)
{
    struct Case {
        bool ticked;
        char const* text;
    };
    for (Case const& c : {Case{true, "Convert"}, Case{false, "Save"}}) {
        Child<QCheckBox>(&Player(), "convertToCheckBox")->setChecked(c.ticked);
        // The frame with the presets and the edit button follow the box, and the action button's
        // title changes with it: one button serves both saving and converting.
        EXPECT_EQ(Child<QFrame>(&Player(), "convertationSettingsFrame")->isEnabled(), c.ticked);
        EXPECT_EQ(Child<QPushButton>(&Player(), "editPresetButton")->isEnabled(), c.ticked);
        EXPECT_EQ(Child<QPushButton>(&Player(), "convertButton")->text(), c.text);
    }
}

TEST_F(MediaPlayerPresetsTest, AnEditIsStoredAsAUserPresetThatSurvivesARestart)
{
    // Taken before any edit, to compare the file of standard presets byte for byte afterwards.
    QByteArray const standardBefore = Digest(m_fixture.StandardFile());
    Child<QCheckBox>(&Player(), "convertToCheckBox")->setChecked(true);
    SelectPreset("mp4_h264_720p");
    // Takes the user's place: the presenter runs this on the dialog that the edit opens, and the
    // call below returns when the dialog has been answered.
    m_presenter.AnswerDialogWith([](QDialog& dialog) {
        Child<QLineEdit>(&dialog, "nameEdit")->setText("My 720p");
        // setText does not emit textEdited, which Qt keeps for typing by the user. It is emitted
        // by hand so that the dialog takes the name as one the user typed.
        Child<QLineEdit>(&dialog, "nameEdit")->textEdited("My 720p");
        Child<QSpinBox>(&dialog, "widthSpin")->setValue(960);
        Child<QSpinBox>(&dialog, "heightSpin")->setValue(540);
        dialog.accept();
        return int(QDialog::Accepted);
    });
    Invoke("OnEditPresetButtonClicked");
    ASSERT_EQ(m_presenter.dialogs.size(), 1u);
    EXPECT_EQ(m_presenter.dialogs[0].className, "Tolbek::Gui::PresetDialog");

    EXPECT_EQ(Combo()->currentText(), "My 720p (*.mp4)") << "the edited preset is current";
    ASSERT_EQ(m_presets->GetUserPresets().size(), 1u);
    std::string const id = m_presets->GetUserPresets()[0]->GetId();
    // Editing a standard preset makes a new one with its own identifier, so the standard one stays
    // available under the old.
    EXPECT_NE(id, "mp4_h264_720p");
    EXPECT_EQ(Combo()->currentData().toString().toStdString(), id);
    EXPECT_EQ(Digest(m_fixture.StandardFile()), standardBefore) << "the standard presets file is untouched";
    EXPECT_EQ(m_presets->GetConvertationPreset("mp4_h264_720p")->GetName(), "MP4 - H.264 + AAC 720p");

    // After a restart of the storage the user preset is still there, the standard one unchanged.
    boost::shared_ptr<Tolbek::Vistrel::ConvertationSettingsController> const reloaded = m_fixture.Load();
    boost::intrusive_ptr<Tolbek::Conf::IPreset const> const stored = reloaded->GetConvertationPreset(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetName(), "My 720p");
    EXPECT_TRUE(stored->HasTag(Tolbek::Conf::IPreset::KEY_USER_PRESET));
    // The order of the streams is not assumed: when stream 0 is not the video, stream 1 must be.
    int const video = stored->GetStreamKind(0) == Tolbek::Conf::IPreset::STREAM_VIDEO ? 0 : 1;
    EXPECT_EQ(stored->GetStream(video)["video_codec"]["width"].GetInt64(), 960);
    EXPECT_EQ(reloaded->GetConvertationPreset("mp4_h264_720p")->ToProperty(),
              m_presets->GetConvertationPreset("mp4_h264_720p")->ToProperty());

    // Editing the user preset again keeps its identifier.
    m_presenter.AnswerDialogWith([](QDialog& dialog) {
        Child<QSpinBox>(&dialog, "widthSpin")->setValue(640);
        Child<QSpinBox>(&dialog, "heightSpin")->setValue(360);
        dialog.accept();
        return int(QDialog::Accepted);
    });
    Invoke("OnEditPresetButtonClicked");
    // Still one user preset after the second edit: a preset of the user's is replaced under its
    // identifier, where a standard one would gain a copy.
    ASSERT_EQ(m_fixture.Load()->GetUserPresets().size(), 1u);
    EXPECT_EQ(m_fixture.Load()->GetUserPresets()[0]->GetId(), id);
    EXPECT_EQ(Combo()->currentData().toString().toStdString(), id);
}

TEST_F(MediaPlayerPresetsTest, ACancelledEditChangesNothing)
{
    Child<QCheckBox>(&Player(), "convertToCheckBox")->setChecked(true);
    SelectPreset("webm_vp8_360p");
    int const count = Combo()->count();
    m_presenter.AnswerDialogWith([](QDialog& dialog) {
        // Changes a value before rejecting, so the test would notice if an edit were stored
        // without being accepted.
        Child<QSpinBox>(&dialog, "widthSpin")->setValue(100);
        return int(QDialog::Rejected);
    });
    Invoke("OnEditPresetButtonClicked");
    ASSERT_EQ(m_presenter.dialogs.size(), 1u);
    EXPECT_EQ(Combo()->count(), count);
    EXPECT_EQ(Combo()->currentData().toString(), "webm_vp8_360p");
    EXPECT_TRUE(m_presets->GetUserPresets().empty());
}

TEST_F(MediaPlayerPresetsTest, EditOfAPresetItCannotOfferDoesNothing)
{
    // A user preset without tags, chosen in the view without groups; and an id no preset has.
    boost::intrusive_ptr<Tolbek::Conf::Preset> untagged = m_presets->GetConvertationPreset("mp3_audio")->Clone();
    // A new identifier lets the copy stand beside mp3_audio in the storage instead of replacing
    // it.
    untagged->SetId("untagged");
    for (std::string const& tag : untagged->GetTags())
        untagged->RemoveTag(tag);
    m_presets->GetPresetStorage()->SetPreset(untagged);
    // Loads the controller again, so the combo lists the preset just added to the storage and
    // SelectPreset can find it.
    Player().SetConvertationSettingsController(m_presets);
    struct Case {
        char const* what;
        std::function<void()> choose;
    };
    // The first row has a preset with nothing to group it by. The second adds a row to the combo
    // alone, so its identifier leads to no preset in the storage.
    Case const cases[] = {
        {"no group and no tags", [&] { SelectPreset("untagged"); }},
        {"an unknown id", [&] { Combo()->addItem("Gone (*.mp4)", "gone"); Combo()->setCurrentIndex(Combo()->count() - 1); }},
    };
    for (Case const& c : cases) {
        c.choose();
        EXPECT_NO_THROW(Invoke("OnEditPresetButtonClicked")) << c.what;
        EXPECT_TRUE(m_presenter.dialogs.empty()) << c.what;
    }
}

TEST_F(MediaPlayerPresetsTest, TheEditorWritesWhatItShows)
{
    using Tolbek::Conf::IPreset;
    // Selects by the entry's data and not by its label. An empty identifier picks the entry that
    // stands for no codec.
    auto pick = [](QDialog& dialog, char const* box, char const* id) {
        QComboBox* combo = Child<QComboBox>(&dialog, box);
        combo->setCurrentIndex(combo->findData(QString(id)));
    };
    struct Case {
        char const* what;
        char const* preset;
        std::function<void(QDialog&)> edit;
        bool accepted;
        std::function<void(IPreset const&)> check;
    };
    Case const cases[] = {
        {"no sound codec drops the sound stream", "mp4_h264_480p",
         [&](QDialog& d) { pick(d, "audioCodecCombo", ""); },
         true,
         [](IPreset const& p) {
             ASSERT_EQ(p.GetStreamCount(), 1u);
             EXPECT_EQ(p.GetStreamKind(0), int(IPreset::STREAM_VIDEO));
         }},
        {"a bit rate replaces the quality mode", "mp4_h264_source",
         [](QDialog& d) { Child<QSpinBox>(&d, "videoBitrateSpin")->setValue(2500); },
         true,
         [](IPreset const& p) {
             Tolbek::Core::Property const& codec = p.GetStream(0)["video_codec"];
             // The box counts in thousands of bits a second: 2500 is stored as 2500000. The mode
             // changes to "vbr" with it and the quality setting goes, as the two ways of steering
             // the encoder exclude each other here.
             EXPECT_EQ(codec["bitrate"].GetInt64(), 2500000);
             EXPECT_EQ(codec["bitrate_mode"].GetString(), "vbr");
             EXPECT_FALSE(codec.ChildExists("quality"));
             EXPECT_EQ(codec["codec_options_encode"]["preset"].GetString(), "fast") << "settings it does not show stay";
         }},
        {"format, sound codec, rate and channels", "mp3_audio",
         [&](QDialog& d) {
             pick(d, "containerCombo", "ipod");
             pick(d, "audioCodecCombo", "aac");
             pick(d, "sampleRateCombo", "48000");
             pick(d, "channelsCombo", "mono");
         },
         true,
         [](IPreset const& p) {
             EXPECT_EQ(p.GetFormat()["container"].GetString(), "ipod");
             // The extension follows from the container: choosing "ipod" turns an mp3 preset into
             // one that writes .m4a files.
             EXPECT_EQ(p.GetFileExtension(), "m4a");
             Tolbek::Core::Property const& codec = p.GetStream(0)["audio_codec"];
             EXPECT_EQ(codec["codec_id"].GetString(), "aac");
             EXPECT_EQ(codec["sample_rate"].GetInt64(), 48000);
             EXPECT_EQ(codec["layout"].GetString(), "mono");
         }},
        {"video in a sound-only format is refused", "mp4_h264_480p",
         [&](QDialog& d) { pick(d, "containerCombo", "mp3"); }, false, nullptr},
        {"no codec at all is refused", "mp3_audio",
         [&](QDialog& d) { pick(d, "audioCodecCombo", ""); }, false, nullptr},
        {"an empty name is refused", "mp3_audio",
         [](QDialog& d) {
             Child<QLineEdit>(&d, "nameEdit")->setText(" ");
             Child<QLineEdit>(&d, "nameEdit")->textEdited(" ");
         },
         false, nullptr},
    };
    // Accepted without an edit, every standard preset stays itself.
    for (auto const& original : m_presets->GetAllStandardPresets()) {
        // Each dialog gets the one preset as its list. Comparing the pointers afterwards shows
        // that accepting without a change returns the same object, not an equal copy.
        Tolbek::Gui::PresetDialog dialog(m_presets->GetPresetStorage(), {original}, original, false);
        dialog.accept();
        EXPECT_EQ(dialog.GetConvertationPreset(), original) << original->GetId();
        EXPECT_TRUE(dialog.GetUserPresets().empty()) << original->GetId();
    }
    for (Case const& c : cases) {
        boost::intrusive_ptr<IPreset const> const original = m_presets->GetConvertationPreset(c.preset);
        Tolbek::Gui::PresetDialog dialog(m_presets->GetPresetStorage(), {original}, original, false);
        c.edit(dialog);
        dialog.accept();
        // accept() is called for the refused rows too. The dialog has to decline it itself, even
        // though its OK button is disabled, and then the result stays other than Accepted.
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_FALSE(Child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->isEnabled()) << c.what;
            continue;
        }
        boost::intrusive_ptr<IPreset const> const edited = dialog.GetConvertationPreset();
        ASSERT_TRUE(edited) << c.what;
        EXPECT_TRUE(edited->HasTag(IPreset::KEY_USER_PRESET)) << c.what;
        EXPECT_NE(edited->GetId(), original->GetId()) << c.what;
        // The check functions don't name the row themselves, so the trace adds it to their
        // failures.
        SCOPED_TRACE(c.what);
        c.check(*edited);
        ASSERT_EQ(dialog.GetUserPresets().size(), 1u);
        // The preset under edit is a copy: the stored original keeps all its properties even after
        // the dialog was accepted.
        EXPECT_EQ(m_presets->GetConvertationPreset(c.preset)->ToProperty(), original->ToProperty()) << "the original is untouched";
    }
}

// ---- save and conversion ----

class MediaPlayerConversionTest : public MediaPlayerPresetsTest
{
protected:
    // Loads a new recording and then the presets, which also resets the selected preset. The
    // player is shown because the tests tell success from failure by whether it closes.
    boost::shared_ptr<Tolbek::Vistrel::IProject> Load(PlayerFixtures::ClipKind kind, double seconds)
    {
        boost::shared_ptr<Tolbek::Vistrel::IProject> project = Project(kind, seconds);
        Player().SetMediaProject(project);
        Player().SetConvertationSettingsController(m_presets);
        Player().show();
        return project;
    }
    QString Video(boost::shared_ptr<Tolbek::Vistrel::IProject> const& project, char const* name = "video_1.mp4")
    {
        return Tolbek::Gui::Utf8ToQString(project->GetProjectPath()) + name;
    }
    // The box has to be ticked first: it enables the presets and makes the button convert instead
    // of save. A click starts the job, and callers then wait for the player to close, an alert or
    // the progress bar.
    void StartConversion(std::string const& presetId)
    {
        Child<QCheckBox>(&Player(), "convertToCheckBox")->setChecked(true);
        SelectPreset(presetId);
        Child<QPushButton>(&Player(), "convertButton")->click();
    }
    // A finished conversion closes the player, while a failed or cancelled one leaves it open. So
    // false means a failure or that the time ran out.
    bool WaitUntilClosed(int ms = 60000)
    {
        return GuiTestEnvironment::WaitFor([&] { return !Player().isVisible(); }, ms);
    }
    std::vector<QString> AlertTexts() const
    {
        std::vector<QString> texts;
        for (auto const& alert : m_presenter.alerts)
            texts.push_back(alert.title + " / " + alert.text);
        return texts;
    }

    // Collects the addresses the player asks to open, which shows whether a result was revealed.
    // Tests that run several rounds clear it in between.
    OpenedUrls m_opened;
};

TEST_F(MediaPlayerConversionTest, SaveCopiesTheRecordingBesideTheBundle)
{
    boost::shared_ptr<Tolbek::Vistrel::IProject> const project = Load(PlayerFixtures::CLIP_MP4, 0.5);
    QString const bundle = Tolbek::Gui::Utf8ToQString(project->GetProjectPath());
    // Takes off "tvlproj/" but keeps the dot, so "Name.tvlproj/" becomes "Name.". The first round
    // adds "mp4". For the second, chopped(1) drops the dot and "_1.mp4" is added, because the
    // first copy is still there.
    QString const base = bundle.left(bundle.size() - QString("tvlproj/").size());
    for (QString const& name : {base + "mp4", base.chopped(1) + "_1.mp4"}) {
        // A successful save closes the player, so each round loads the project and shows it again.
        Player().SetMediaProject(project);
        Player().show();
        m_opened.urls.clear();
        Child<QPushButton>(&Player(), "convertButton")->click();
        EXPECT_TRUE(m_presenter.alerts.empty()) << AlertTexts().size();
        EXPECT_EQ(Player().OutputFilePath(), name);
        EXPECT_EQ(Digest(name), Digest(Video(project))) << "byte for byte";
        EXPECT_FALSE(Player().isVisible()) << "the player closes";
        ASSERT_EQ(m_opened.urls.size(), 1u) << "the copy is revealed";
        // What is opened is the folder that holds the copy, not the copy itself.
        EXPECT_EQ(m_opened.urls[0].toLocalFile(), QFileInfo(name).absolutePath());
    }
    EXPECT_TRUE(Contains(m_controller.calls, "ShowMainWindow()"));
}

TEST_F(MediaPlayerConversionTest, SaveIntoAReadOnlyFolderSaysAccessDeniedAndLosesNothing)
{
    boost::shared_ptr<Tolbek::Vistrel::IProject> const project = Load(PlayerFixtures::CLIP_MP4, 0.5);
    QByteArray const original = Digest(Video(project));
    // Mode 0555 lets the folder be read and entered, but no file can be created in it.
    ASSERT_EQ(::chmod(OutputFolder().toUtf8().constData(), 0555), 0);
    struct rlimit saved;
    bool const root = ::geteuid() == 0;
    if (root) {
        // Folder modes do not hold back root: a file-size limit makes the write fail instead.
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Going over the limit raises SIGXFSZ, which would end the test program. When it is
        // ignored, the write fails with an error that the player can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // Just the soft limit goes down to 1024 bytes. The hard limit stays, so the soft one can
        // be raised again afterwards.
        struct rlimit const tiny{1024, saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    Child<QPushButton>(&Player(), "convertButton")->click();
    // The limit and the folder's mode are restored before the first check. A failing ASSERT leaves
    // the test at once, and then later tests could not write their files and the temporary folder
    // could not be removed.
    if (root)
        ::setrlimit(RLIMIT_FSIZE, &saved);
    ::chmod(OutputFolder().toUtf8().constData(), 0755);

    ASSERT_EQ(m_presenter.alerts.size(), 1u);
    EXPECT_EQ(m_presenter.alerts[0].title, "Error!");
    EXPECT_EQ(m_presenter.alerts[0].text, "Access denied. Please choose another destination folder");
    EXPECT_EQ(m_presenter.alerts[0].buttons, QStringList{"OK"});
    EXPECT_TRUE(Player().isVisible()) << "the player stays";
    // A failed save must leave the recording as it was, and the listing below shows that no
    // partial copy stays beside the bundle.
    EXPECT_EQ(Digest(Video(project)), original);
    QStringList const beside = QDir(OutputFolder()).entryList(QStringList{"*.mp4"}, QDir::Files);
    EXPECT_TRUE(beside.isEmpty()) << beside.join(",").toStdString();
    EXPECT_TRUE(m_opened.urls.empty());
}

// A folder on a small file system of its own (a tmpfs, which needs root), which Fill then fills up.
class SmallDisk
{
public:
    // Creates the folder and mounts a 4 MB tmpfs on it. Without root, or when the mount fails, the
    // folder stays an ordinary one and Mounted() says false, so check that before Fill(), which
    // would otherwise fill the real disk.
    explicit SmallDisk(QString const& path) : m_path(path)
    {
        QDir().mkpath(path);
        m_mounted = ::geteuid() == 0 && ::mount("tmpfs", Path(), "tmpfs", 0, "size=4m") == 0;
    }
    ~SmallDisk()
    {
        // Detaching lets the unmount succeed while files on it are still open or in use: the
        // fixture's player outlives a SmallDisk declared in the test. An unmounted folder is left
        // alone.
        if (m_mounted)
            ::umount2(Path(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    // Points into m_pathUtf8, so it is valid as long as this object.
    char const* Path() const { return m_pathUtf8.constData(); }
    // Takes all the space that is left.
    void Fill()
    {
        int const file = ::open((m_path + "/filler").toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char> block(4096, 'x');
        // Writes blocks until write reports an error or takes nothing more, which is how a full
        // disk shows. If the file could not be opened, the loop does not run.
        while (file >= 0 && ::write(file, block.data(), block.size()) > 0) {
        }
        ::close(file);
    }

private:
    QString m_path;
    // Must stay below m_path: members are initialized in the order of their declaration, and this
    // one is made from it. Both are ready when the constructor's body calls Path().
    QByteArray m_pathUtf8 = m_path.toUtf8();
    bool m_mounted = false;
};

TEST_F(MediaPlayerConversionTest, SaveAndConvertOnAFullDiskKeepTheirTextsAndSayTheDiskIsFull)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small file system of its own needs root";
    SmallDisk disk(OutputFolder() + "/small");
    ASSERT_TRUE(disk.Mounted()) << std::strerror(errno);
    QString why;
    // The bundle lies on the small disk because the output goes beside the bundle, so that is
    // where space has to run out.
    boost::shared_ptr<Tolbek::Vistrel::IProject> const project =
        PlayerFixtures::MakeProject(QString::fromUtf8(disk.Path()), PlayerFixtures::CLIP_MP4, 1.0, &why);
    ASSERT_TRUE(project) << why.toStdString();
    Player().SetMediaProject(project);
    Player().SetConvertationSettingsController(m_presets);
    Player().show();
    // Filled only now: making the clip and loading it need space on this disk themselves.
    disk.Fill();
    QString const full = QString("The disk is full: no space is left in \"%1\".").arg(QString::fromUtf8(disk.Path()));
    struct Case
    {
        char const* what;
        std::function<void()> start;
        QString title, text;
    };
    // The main texts differ and stay as they are for other failures. The cause they share, with
    // the folder's name, goes into the informative text.
    std::vector<Case> const cases = {
        {"Save",
         [&] {
             Child<QCheckBox>(&Player(), "convertToCheckBox")->setChecked(false);
             Child<QPushButton>(&Player(), "convertButton")->click();
         },
         "Error!", "Access denied. Please choose another destination folder"},
        {"Convert", [&] { StartConversion("mp4_h264_480p"); }, "Error during converting", "Conversion failed."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        m_presenter.alerts.clear();
        c.start();
        // A failed save has its alert when the click returns, while a conversion reports later, so
        // the wait serves both.
        ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return !m_presenter.alerts.empty(); }, 60000));
        ASSERT_EQ(m_presenter.alerts.size(), 1u);
        EXPECT_EQ(m_presenter.alerts[0].title, c.title);
        EXPECT_EQ(m_presenter.alerts[0].text, c.text);
        EXPECT_EQ(m_presenter.alerts[0].informativeText, full);
        EXPECT_TRUE(Player().isVisible()) << "the player stays";
        QStringList const beside =
            QDir(QString::fromUtf8(disk.Path())).entryList(QStringList{"*.mp4"}, QDir::Files);
        EXPECT_TRUE(beside.isEmpty()) << "nothing is left of the failed file: " << beside.join(",").toStdString();
    }
    EXPECT_TRUE(m_opened.urls.empty());
    Player().close();
}

TEST_F(MediaPlayerConversionTest, ASoundOnlyPresetOnARecordingWithoutSoundSaysThereIsNoSound)
{
    Load(PlayerFixtures::CLIP_MP4_NO_SOUND, 0.5);
    for (char const* preset : {"mp3_audio", "m4a_aac_audio"}) {
        SCOPED_TRACE(preset);
        m_presenter.alerts.clear();
        StartConversion(preset);
        ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return !m_presenter.alerts.empty(); }, 20000));
        ASSERT_EQ(m_presenter.alerts.size(), 1u);
        EXPECT_EQ(m_presenter.alerts[0].title, "Error during converting");
        EXPECT_EQ(m_presenter.alerts[0].text, "Conversion failed.");
        // The cause is given in words of its own, so the user learns that the recording has no
        // sound and not just that something failed.
        EXPECT_EQ(m_presenter.alerts[0].informativeText,
                  "The recording was made without sound, so a preset for sound alone has nothing to convert.");
        EXPECT_FALSE(Player().IsConverting());
        EXPECT_TRUE(Child<QWidget>(&Player(), "convertationOptions")->isVisible());
        QStringList const beside = QDir(OutputFolder()).entryList(QStringList{"*.mp3", "*.m4a"}, QDir::Files);
        EXPECT_TRUE(beside.isEmpty()) << beside.join(",").toStdString();
    }
}

// The causes under the save and conversion alerts, in each language.
TEST_F(MediaPlayerTest, TheCausesOfAFailedSaveOrConversionAreTranslated)
{
    auto lookAndFeel = boost::make_shared<Tolbek::Gui::LookAndFeelManager>(
        VISTREL_APP_RESOURCES_DIR, std::list<std::string>{"qt", "Vistrel", "tbguiqt"});
    struct Case
    {
        OutputFailure::Cause cause;
        char const* en;
        char const* de;
        char const* fr;
    };
    std::vector<Case> const table = {
        {OutputFailure::CAUSE_DISK_FULL, "The disk is full: no space is left in \"/data/videos\".",
         "Der Datenträger ist voll: In „/data/videos“ ist kein Platz mehr frei.",
         "Le disque est plein : il ne reste plus de place dans «\u00a0/data/videos\u00a0»."},
        {OutputFailure::CAUSE_FOLDER_NOT_WRITABLE, "The folder \"/data/videos\" cannot be written to.",
         "In den Ordner „/data/videos“ kann nicht geschrieben werden.",
         "Le dossier «\u00a0/data/videos\u00a0» n’est pas accessible en écriture."},
        {OutputFailure::CAUSE_NO_SOUND,
         "The recording was made without sound, so a preset for sound alone has nothing to convert.",
         "Die Aufnahme wurde ohne Ton gemacht, daher hat eine Voreinstellung nur für Ton nichts umzuwandeln.",
         "L’enregistrement a été fait sans son : un préréglage pour le son seul n’a donc rien à convertir."},
    };
    for (char const* language : {"en", "de", "fr"}) {
        lookAndFeel->Select(language, "LightVL");
        for (Case const& row : table) {
            // Picks the column for the current language; anything but "en" and "de" falls to the
            // French one.
            QString const expected = QString::fromUtf8(
                std::string(language) == "en" ? row.en : std::string(language) == "de" ? row.de : row.fr);
            EXPECT_EQ(OutputFailure::Text(row.cause, "/data/videos"), expected) << language;
        }
        // With no known cause there is no text, so an alert has nothing misleading to add.
        EXPECT_TRUE(OutputFailure::Text(OutputFailure::CAUSE_UNKNOWN, "/data/videos").isEmpty()) << language;
    }
    // English again for the tests that follow, as the choice of language outlasts this one.
    lookAndFeel->Select("en", "LightVL");
    // Read from what the write failed with, and from what a conversion reported.
    EXPECT_EQ(OutputFailure::CAUSE_DISK_FULL, OutputFailure::OfErrorNumber(ENOSPC));
    // A folder without write permission (EACCES) and a read-only file system (EROFS) look the same
    // to the user, so they share a cause. Another error such as EIO stays unknown.
    EXPECT_EQ(OutputFailure::CAUSE_FOLDER_NOT_WRITABLE, OutputFailure::OfErrorNumber(EACCES));
    EXPECT_EQ(OutputFailure::CAUSE_FOLDER_NOT_WRITABLE, OutputFailure::OfErrorNumber(EROFS));
    EXPECT_EQ(OutputFailure::CAUSE_UNKNOWN, OutputFailure::OfErrorNumber(EIO));
    Tolbek::Proc::ProcessingError full;
    // FFmpeg reports system errors as negative numbers, and AVERROR makes ENOSPC into one. The
    // cause has to be found in this form as well as in the plain errno.
    full << Tolbek::Proc::ProcessingError::TagFFmpegError(AVERROR(ENOSPC));
    EXPECT_EQ(OutputFailure::CAUSE_DISK_FULL, OutputFailure::OfFailure(std::make_exception_ptr(full)));
    EXPECT_EQ(OutputFailure::CAUSE_UNKNOWN, OutputFailure::OfFailure(std::make_exception_ptr(Tolbek::Proc::ProcessingError())));
    // A null pointer means that no exception was kept. It must be checked before rethrowing, since
    // std::rethrow_exception is undefined for null.
    EXPECT_EQ(OutputFailure::CAUSE_UNKNOWN, OutputFailure::OfFailure(nullptr));
}

TEST_F(MediaPlayerConversionTest, SaveAndConvertFallBackToTheLinkWhenTheBundleIsGone)
{
    boost::shared_ptr<Tolbek::Vistrel::IProject> const project = Load(PlayerFixtures::CLIP_MP4, 0.5);
    QByteArray const original = Digest(Video(project));
    // Deletes the bundle after the load, so the hard link made by the load is the one name left
    // for the recording's data.
    project->DeleteProject();
    Child<QPushButton>(&Player(), "convertButton")->click();
    EXPECT_TRUE(m_presenter.alerts.empty());
    EXPECT_EQ(Digest(Player().OutputFilePath()), original);

    // Without a link there is nothing to read.
    boost::shared_ptr<Tolbek::Vistrel::IProject> const second = Load(PlayerFixtures::CLIP_MP4, 0.5);
    // Removes the link before the bundle, so no name of the file is left and both actions must
    // fail at opening their input.
    UnlinkFilePath(Player().VideoLinkPath());
    second->DeleteProject();
    for (bool convert : {false, true}) {
        m_presenter.alerts.clear();
        Child<QCheckBox>(&Player(), "convertToCheckBox")->setChecked(convert);
        Child<QPushButton>(&Player(), "convertButton")->click();
        ASSERT_EQ(m_presenter.alerts.size(), 1u) << convert;
        EXPECT_EQ(m_presenter.alerts[0].text, "Can't open input file!");
        EXPECT_TRUE(Player().isVisible());
        // The options stay in place because the conversion is refused before it starts.
        EXPECT_TRUE(Child<QWidget>(&Player(), "convertationOptions")->isVisible());
    }
}

TEST_F(MediaPlayerConversionTest, ConvertsWithStandardPresets)
{
    struct Case {
        char const* preset;
        char const* container;   // as libavformat names it
        int videoCodec, audioCodec;
        int width, height;
        char const* extension;
    };
    // The second row has no video, so its zero sizes are not compared. The first takes its size
    // from the preset, 854x480 from a clip of 320x240.
    Case const cases[] = {
        {"mp4_h264_480p", "mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 854, 480, "mp4"},
        {"mp3_audio", "mp3", AV_CODEC_ID_NONE, AV_CODEC_ID_MP3, 0, 0, "mp3"},
    };
    for (Case const& c : cases) {
        Load(PlayerFixtures::CLIP_MP4, 3.0);
        QProgressBar* bar = Child<QProgressBar>(&Player(), "convertationProgressBar");
        std::vector<int> values;
        std::vector<QThread*> threads;
        // A connection to a plain function object without a receiver runs in the thread that emits
        // the signal. So currentThread() here tells which thread moved the progress bar.
        QMetaObject::Connection const watch = QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
            values.push_back(value);
            threads.push_back(QThread::currentThread());
        });
        QString remaining;
        QString elapsed;
        QMetaObject::Connection const labels = QObject::connect(bar, &QProgressBar::valueChanged, [&] {
            // The remaining time may still be empty at the first steps, so this keeps the last
            // text that was not.
            if (!Child<QLabel>(&Player(), "remainedTimeValue")->text().isEmpty())
                remaining = Child<QLabel>(&Player(), "remainedTimeValue")->text();
            elapsed = Child<QLabel>(&Player(), "elapsedTimeValue")->text();
        });
        StartConversion(c.preset);
        // A short conversion may have finished and closed the player already, and then the
        // progress panel is not visible either.
        EXPECT_TRUE(Child<QWidget>(&Player(), "convertationProgress")->isVisible() || !Player().isVisible());
        ASSERT_TRUE(WaitUntilClosed()) << c.preset << ": the player closes when the conversion has finished";
        // Both functions refer to variables of this round, while the bar lives on into the next,
        // so they are disconnected before the variables go.
        QObject::disconnect(watch);
        QObject::disconnect(labels);
        EXPECT_TRUE(m_presenter.alerts.empty()) << c.preset;

        QString const output = Player().OutputFilePath();
        EXPECT_TRUE(output.endsWith(QString(".") + c.extension)) << output.toStdString();
        e2e::MediaInfo const info = e2e::Probe(Tolbek::Gui::QStringToUtf8(output));
        ASSERT_TRUE(info.opened) << info.error;
        EXPECT_EQ(info.container, c.container) << c.preset;
        EXPECT_EQ(info.video.present, c.videoCodec != AV_CODEC_ID_NONE) << c.preset;
        if (info.video.present) {
            EXPECT_EQ(info.video.codecId, c.videoCodec);
            EXPECT_EQ(info.video.width, c.width);
            EXPECT_EQ(info.video.height, c.height);
        }
        ASSERT_TRUE(info.audio.present) << c.preset;
        EXPECT_EQ(info.audio.codecId, c.audioCodec);
        // The longer stream counts, because a sound-only output has no video and the two streams
        // of a file need not end together.
        EXPECT_NEAR(std::max(info.video.Duration(), info.audio.Duration()), 3.0, 0.2);

        ASSERT_FALSE(values.empty()) << "progress arrives";
        EXPECT_GT(values.back(), 0);
        EXPECT_FALSE(elapsed.isEmpty());
        EXPECT_FALSE(remaining.isEmpty()) << "the remaining time shows";
        for (QThread* thread : threads)
            EXPECT_EQ(thread, Player().thread()) << "progress reaches the widgets on the GUI thread";
        ASSERT_EQ(m_opened.urls.size(), 1u);
        m_opened.urls.clear();
        // A conversion puts its preset at the front of the recent history.
        EXPECT_EQ(Player().PresetTree().GetLastUsedHistory().front(), c.preset);
    }
}

TEST_F(MediaPlayerConversionTest, CancelStopsTheConversionAndRemovesItsOutput)
{
    // Twenty seconds of video at 1080p take long enough to encode that the cancel comes while the
    // job is still running.
    Load(PlayerFixtures::CLIP_MP4, 20.0);
    StartConversion("mp4_h264_1080p");
    QProgressBar* bar = Child<QProgressBar>(&Player(), "convertationProgressBar");
    // Progress above 0 shows that the job is past its start, so there is an output file for the
    // cancel to remove.
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return bar->value() > 0; }, 30000)) << "the conversion runs";
    QString const output = Player().OutputFilePath();
    ASSERT_TRUE(QFileInfo::exists(output));

    Child<QPushButton>(&Player(), "cancelButton")->click();
    EXPECT_TRUE(Child<QWidget>(&Player(), "convertationOptions")->isVisible()) << "the options panel returns at once";
    EXPECT_FALSE(Child<QWidget>(&Player(), "convertationProgress")->isVisible());
    QPushButton* convert = Child<QPushButton>(&Player(), "convertButton");
    // The cancel returns before the job has ended. The panels change at once, but the button stays
    // disabled so that a second job can't start while the first still holds its output.
    EXPECT_FALSE(convert->isEnabled()) << "no new job until the stopped one has reported";
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return convert->isEnabled(); }, 10000));
    // Checked only after the button came back, because until then the job may still be writing the
    // file.
    EXPECT_FALSE(QFileInfo::exists(output)) << "the partial output is removed";
    EXPECT_TRUE(Player().isVisible()) << "a cancelled conversion does not close the player";
    EXPECT_TRUE(m_opened.urls.empty()) << "nor is it revealed";
    EXPECT_TRUE(m_presenter.alerts.empty());
    EXPECT_FALSE(Player().IsConverting());

    // A late status of no job changes nothing.
    Invoke("OnConversionStatusChanged", 3);
    EXPECT_TRUE(Player().isVisible());
    EXPECT_TRUE(m_opened.urls.empty());
}

TEST_F(MediaPlayerConversionTest, AFailingConversionSaysSoOnceAndRemovesItsOutput)
{
    // A user preset whose video codec no encoder knows.
    boost::intrusive_ptr<Tolbek::Conf::Preset> broken = m_presets->GetConvertationPreset("mp4_h264_480p")->Clone();
    // Stored under its own identifier and name, so the standard preset it was copied from is
    // unchanged for other tests.
    broken->SetId("broken");
    broken->SetName("Broken");
    Tolbek::Core::Property stream = broken->GetStream(0);
    // Both the codec's identifier and the encoder's name are replaced, so neither can still lead
    // to an encoder that works.
    stream["video_codec"].Replace(Tolbek::Core::Property("codec_id", std::string("no_such_codec")));
    stream["video_codec"].Replace(Tolbek::Core::Property("codec_name", std::string("no_such_encoder")));
    broken->SetStream(0, stream);
    // Stored before Load, which fills the combo again; otherwise SelectPreset("broken") would find
    // no row.
    m_presets->GetPresetStorage()->SetPreset(broken);
    Load(PlayerFixtures::CLIP_MP4, 1.0);

    struct Case {
        char const* what;
        std::function<void()> start;
    };
    Case const cases[] = {
        {"a preset the converter refuses", [&] { StartConversion("broken"); }},
        {"no preset chosen", [&] {
             Child<QCheckBox>(&Player(), "convertToCheckBox")->setChecked(true);
             // Index -1 leaves the combo without a selection, so the click asks for a conversion
             // with no preset.
             Combo()->setCurrentIndex(-1);
             Child<QPushButton>(&Player(), "convertButton")->click();
         }},
    };
    for (Case const& c : cases) {
        m_presenter.alerts.clear();
        c.start();
        ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return !m_presenter.alerts.empty(); }, 20000)) << c.what;
        // Waits 300 ms more, so that a second alert for the same failure would be counted below.
        GuiTestEnvironment::WaitFor([] { return false; }, 300);
        ASSERT_EQ(m_presenter.alerts.size(), 1u) << c.what;
        EXPECT_EQ(m_presenter.alerts[0].title, "Error during converting");
        EXPECT_EQ(m_presenter.alerts[0].text, "Conversion failed.");
        EXPECT_TRUE(Child<QWidget>(&Player(), "convertationOptions")->isVisible()) << c.what;
        EXPECT_FALSE(Child<QWidget>(&Player(), "convertationProgress")->isVisible()) << c.what;
        EXPECT_TRUE(Player().isVisible()) << c.what;
        EXPECT_FALSE(Player().IsConverting());
        EXPECT_TRUE(Child<QPushButton>(&Player(), "convertButton")->isEnabled());
        QStringList const beside = QDir(OutputFolder()).entryList(QStringList{"*.mp4"}, QDir::Files);
        EXPECT_TRUE(beside.isEmpty()) << c.what << ": " << beside.join(",").toStdString();
    }
    EXPECT_TRUE(m_opened.urls.empty());
}

TEST_F(MediaPlayerConversionTest, ClosingOrLoadingDuringAConversionStopsItFirst)
{
    // Three ways to end a player's work in the middle of a job. Each must stop the job before it
    // returns.
    enum How { CLOSE, LOAD_ANOTHER, DESTROY };
    for (How how : {CLOSE, LOAD_ANOTHER, DESTROY}) {
        Load(PlayerFixtures::CLIP_MP4, 20.0);
        StartConversion("mp4_h264_1080p");
        QProgressBar* bar = Child<QProgressBar>(&Player(), "convertationProgressBar");
        ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return bar->value() > 0; }, 30000));
        // Read now, since the player is gone after DESTROY and holds another project after
        // LOAD_ANOTHER.
        QString const output = Player().OutputFilePath();
        m_controller.calls.clear();
        if (how == CLOSE) {
            Player().close();
            EXPECT_TRUE(Contains(m_controller.calls, "ShowMainWindow()"));
        } else if (how == LOAD_ANOTHER) {
            Player().SetMediaProject(Project(PlayerFixtures::CLIP_MP4, 0.5));
            EXPECT_TRUE(Child<QWidget>(&Player(), "convertationOptions")->isVisible());
            EXPECT_FALSE(Child<QWidget>(&Player(), "convertationProgress")->isVisible());
            EXPECT_TRUE(Child<QPushButton>(&Player(), "convertButton")->isEnabled());
        } else {
            m_player.reset();
        }
        // Stopped and waited for before returning: nothing is left running or half written.
        if (m_player) {
            // Asked just of a player that still exists: after DESTROY, Player() would build a new
            // one, and its answer would say nothing of the old job.
            EXPECT_FALSE(Player().IsConverting()) << how;
        }
        // Checked with no wait in between, so a job that was only told to stop, and still had to
        // clean up, would fail here.
        EXPECT_FALSE(QFileInfo::exists(output)) << how;
        // Gives events still queued by the stopped job time to arrive; they must not open a folder
        // or raise an alert.
        GuiTestEnvironment::WaitFor([] { return false; }, 200);
        EXPECT_TRUE(m_opened.urls.empty()) << how;
        EXPECT_TRUE(m_presenter.alerts.empty()) << how;
        // Each round starts with a new player, so nothing of the way the last job was ended
        // carries over.
        m_player.reset();
    }
}

}  // namespace
