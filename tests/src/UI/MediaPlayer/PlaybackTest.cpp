// The player on the real back end (Phonon with VLC) in a real window of the test X server: clips of
// both recorded formats and one without sound load and play, with their length, seeks, the position
// between ticks, the volume pop-up and mute, the picture on the screen and the end of playback.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTime>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "../../../e2e/Media.h"
#include "FakeAppController.h"
#include "GuiTestEnvironment.h"
#include "PlayerFixtures.h"
#include "PlayerTestSupport.h"
#include "RecordingPresenter.h"
#include "UI/MediaPlayer/MediaPlayer.h"
#include "Utils/CommonUtils.h"
#include "XTestInput.h"
#include "sdk/gui/PresetTreeWidget.h"
#include "sdk/gui/Utils.h"

using Tolbek::Vistrel::Testing::FakeAppController;
using Tolbek::Vistrel::Testing::GuiTestEnvironment;
using Tolbek::Vistrel::Testing::RecordingPresenter;
using Tolbek::Vistrel::Testing::XTestInput;
using Tolbek::Vistrel::CommonUtils::msecsToString;

namespace {

class MediaPlayerPlaybackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VISTREL_REQUIRE_DISPLAY();
        GuiTestEnvironment::Start(GuiTestEnvironment::X11);
        ASSERT_TRUE(m_folder.isValid());
        m_player.reset(new MediaPlayer(&m_controller));
        m_player->resize(800, 600);
        m_player->move(200, 150);
    }
    // The player goes while the controller it points to and the folder with the clips it may have
    // open still exist.
    void TearDown() override { m_player.reset(); }

    boost::shared_ptr<Tolbek::Vistrel::IProject> Project(PlayerFixtures::ClipKind kind, double seconds)
    {
        QString why;
        boost::shared_ptr<Tolbek::Vistrel::IProject> project =
            PlayerFixtures::MakeProject(m_folder.path(), kind, seconds, &why);
        EXPECT_TRUE(project) << why.toStdString();
        return project;
    }
    static std::string FileOf(boost::shared_ptr<Tolbek::Vistrel::IProject> const& project, PlayerFixtures::ClipKind kind)
    {
        return project->GetProjectPath() + (kind == PlayerFixtures::CLIP_AVI ? "video_1.avi" : "video_1.mp4");
    }
    // The length libavformat reads from the file, in ms.
    static double FileLength(std::string const& path)
    {
        e2e::MediaInfo const info = e2e::Probe(path);
        EXPECT_TRUE(info.opened) << info.error;
        double end = info.video.endTime;
        if (info.audio.present)
            end = std::max(end, info.audio.endTime);
        return end * 1000.0;
    }
    bool WaitUntilPlaying(int ms = 8000)
    {
        return GuiTestEnvironment::WaitFor(
            [&] { return m_player->Media().GetState() == IPlaybackMedia::STATE_PLAYING && m_player->Media().TotalTime() > 0; },
            ms);
    }
    // Share of the video area's pixels on the screen that are not black.
    double PictureShare()
    {
        QWidget* video = m_player->Media().VideoWidget();
        QRect const area(video->mapToGlobal(QPoint(0, 0)), video->size());
        QImage const screen = GuiTestEnvironment::GrabScreen();
        int lit = 0, all = 0;
        for (int y = area.top(); y < area.bottom(); y += 4)
            for (int x = area.left(); x < area.right(); x += 4) {
                QColor const c = screen.pixelColor(x, y);
                ++all;
                if (c.red() + c.green() + c.blue() > 60)
                    ++lit;
            }
        return all ? double(lit) / all : 0.0;
    }
    QString TimeText() { return Child<QLabel>(m_player.get(), "estimatedTime")->text(); }
    // The position of a time text ("00:01:02.345 / ..."), in ms.
    static qint64 MsecsOf(QString const& text)
    {
        QTime const time = QTime::fromString(text.left(12), "hh:mm:ss.zzz");
        return time.isValid() ? time.msecsSinceStartOfDay() : -1;
    }

    QTemporaryDir m_folder;
    FakeAppController m_controller;
    RecordingPresenter m_presenter;
    // Declared last and so destroyed first, even when TearDown has not emptied it, since it holds
    // a pointer to the controller above.
    std::unique_ptr<MediaPlayer> m_player;
};

// Runs the same course for each clip: load, length, moving time, picture, seek, volume and stop.
// One player serves all three, so a state left over from one clip would show in the next.
TEST_F(MediaPlayerPlaybackTest, PlaysBothRecordedFormatsAndASilentOne)
{
    struct Case {
        char const* what;
        PlayerFixtures::ClipKind kind;
        bool sound;
    };
    Case const cases[] = {
        {"MP4 with H.264 and AAC", PlayerFixtures::CLIP_MP4, true},
        {"AVI with Motion JPEG and AAC", PlayerFixtures::CLIP_AVI, true},
        {"MP4 without sound", PlayerFixtures::CLIP_MP4_NO_SOUND, false},
    };
    XTestInput input;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        boost::shared_ptr<Tolbek::Vistrel::IProject> const project = Project(c.kind, 4.0);
        ASSERT_TRUE(project);
        m_player->SetMediaProject(project);
        m_player->show();
        ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(m_player.get()));
        EXPECT_EQ(m_player->Media().AudioFileName().isEmpty(), !c.sound) << "a silent recording has an empty sound source";

        // Counted only for the message below, to tell a back end without ticks from a display that
        // stands still.
        QSignalSpy ticks(&m_player->Media(), &IPlaybackMedia::Tick);
        m_player->Play();
        ASSERT_TRUE(WaitUntilPlaying());
        // The expected length is read from the file itself, as encoding can make a clip slightly
        // longer or shorter than the 4 seconds asked for.
        EXPECT_NEAR(double(m_player->Media().TotalTime()), FileLength(FileOf(project, c.kind)), 50.0);

        // The display moves more often than the back end reports: between two of its ticks the time
        // shown moves on at least twice. How often it moves depends on how busy the machine is, so
        // this waits for one such stretch rather than counting over a fixed time.
        std::set<QString> sinceTick;
        // Each tick empties the set, so the texts in it were all shown since the last one. Three
        // different texts mean that the display moved twice without a report from the back end.
        QMetaObject::Connection const onTick =
            QObject::connect(&m_player->Media(), &IPlaybackMedia::Tick, [&] { sinceTick.clear(); });
        EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] {
            sinceTick.insert(TimeText());
            return sinceTick.size() >= 3;
        }, 3000)) << ticks.count() << " ticks";
        // The handler refers to sinceTick, which ends with this pass of the loop, while the back
        // end lives on and would keep calling it.
        QObject::disconnect(onTick);
        double share = 0;
        // The assignment inside the condition keeps the last share measured, so that the message
        // can show it on a failure.
        EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return (share = PictureShare()) > 0.5; }, 2000))
            << share << ": the picture shows in the video area";

        // Seek to the middle while playing: playback goes on from there.
        qint64 const target = m_player->Media().TotalTime() / 2;
        // Value 50 stands for the middle: about 2000 ms in a clip of 4000.
        Child<QSlider>(m_player.get(), "seekSlider")->setValue(50);
        // For a target of 2000 this accepts 1900 up to 2999, so that a slow machine may play on a
        // little. It has to be awaited because the back end carries out the seek later.
        ASSERT_TRUE(GuiTestEnvironment::WaitFor(
            [&] { return m_player->Media().CurrentTime() >= target - 100 && m_player->Media().CurrentTime() < target + 1000; },
            3000)) << m_player->Media().CurrentTime();
        EXPECT_NEAR(double(m_player->Media().CurrentTime()), double(target), 400.0);
        // Just after a seek the back end may still be filling its buffer; that counts as going on,
        // while paused or stopped does not.
        EXPECT_EQ(m_player->Media().GetState() == IPlaybackMedia::STATE_PLAYING ||
                      m_player->Media().GetState() == IPlaybackMedia::STATE_BUFFERING,
                  true);

        // The volume pop-up over its button, the volume and mute.
        if (input.IsAvailable()) {
            QPushButton* button = Child<QPushButton>(m_player.get(), "volumeSliderControlButton");
            input.MoveTo(button->mapToGlobal(button->rect().center()));
            input.Sync();
            QSlider* popup = Child<QSlider>(m_player.get(), "volumeSlider");
            EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return popup->isVisible(); }, 10000)) << "the pop-up shows";
            // The pop-up's geometry is in screen coordinates, so the top of the controls is mapped
            // to the screen too. bottom() is the last row inside: if the controls start at 700,
            // the pop-up ends at 699.
            EXPECT_EQ(popup->geometry().bottom() + 1, Child<QWidget>(m_player.get(), "playerControls")->mapToGlobal(QPoint(0, 0)).y());
            // A point in the video area, away from both the button and the pop-up, so that nothing
            // keeps the pop-up open.
            input.MoveTo(m_player->mapToGlobal(QPoint(100, 100)));
            input.Sync();
            EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return !popup->isVisible(); }, 10000)) << "and hides again";
            // Calls the slot by name, as a drag of the handle would through its signal. The
            // slider's 30 becomes 0.3 on the back end's scale.
            ASSERT_TRUE(QMetaObject::invokeMethod(m_player.get(), "OnVolumeSliderMoved", Q_ARG(int, 30)));
            EXPECT_NEAR(m_player->Media().Volume(), 0.3, 0.01);
            // Sets the value to be remembered: muting drops the slider to 0, and the second click
            // has to bring back this 30.
            popup->setValue(30);
            input.Click(button->mapToGlobal(button->rect().center()));
            input.Sync();
            EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return m_player->Media().IsMuted(); }, 10000));
            EXPECT_EQ(popup->value(), 0);
            input.Click(button->mapToGlobal(button->rect().center()));
            input.Sync();
            EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return !m_player->Media().IsMuted(); }, 10000));
            EXPECT_EQ(popup->value(), 30);
            // The next clip uses the same player and should start at full volume.
            m_player->Media().SetVolume(1.0);
        }
        m_player->Stop();
    }
    EXPECT_TRUE(m_presenter.alerts.empty());
}

// Follows a short clip to its natural end and then plays it once more.
TEST_F(MediaPlayerPlaybackTest, PlaybackStopsAndRewindsAtTheEnd)
{
    m_player->SetMediaProject(Project(PlayerFixtures::CLIP_MP4, 1.5));
    m_player->show();
    m_player->Play();
    ASSERT_TRUE(WaitUntilPlaying());
    QPushButton* play = Child<QPushButton>(m_player.get(), "playButton");
    // The button is styled for what the next click does, so it is Pause during playback. Seeing
    // this first makes the wait for Play below meaningful.
    EXPECT_EQ(play->property("SubStyle").toString(), "Pause");
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return play->property("SubStyle").toString() == "Play"; }, 10000))
        << "the button comes back to Play at the end";
    // The handle stays at the end, and the time shows the end and the length.
    QSlider* seek = Child<QSlider>(m_player.get(), "seekSlider");
    EXPECT_EQ(seek->value(), seek->maximum());
    QStringList const times = TimeText().split(" / ");
    ASSERT_EQ(times.size(), 2) << TimeText().toStdString();
    // Position and length must be the same text, so the display has to be set to the end and not
    // left at the last tick.
    EXPECT_EQ(times[0], times[1]);
    EXPECT_NE(m_player->Media().GetState(), IPlaybackMedia::STATE_PLAYING);
    // Play starts from the beginning again.
    m_player->Play();
    // The handle stood at the end, so a second start without a rewind would finish at once or
    // never get here.
    ASSERT_TRUE(WaitUntilPlaying());
    EXPECT_LT(m_player->Media().CurrentTime(), 1000);
}

TEST_F(MediaPlayerPlaybackTest, AClickOnTheSeekBarSeeksToThePointClicked)
{
    XTestInput input;
    if (!input.IsAvailable())
        GTEST_SKIP() << "no XTest";
    // The points are aimed at the bar of the empty player: the time label filling in beside it later
    // leaves it where it was.
    m_player->show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(m_player.get()));
    QSlider* seek = Child<QSlider>(m_player.get(), "seekSlider");
    QRect const bar(seek->mapToGlobal(QPoint(0, 0)), seek->size());
    m_player->SetMediaProject(Project(PlayerFixtures::CLIP_MP4, 8.0));
    m_player->Play();
    ASSERT_TRUE(WaitUntilPlaying());
    qint64 const total = m_player->Media().TotalTime();
    // The length shows beside the position.
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return TimeText().contains(" / 00:00:08"); }, 3000))
        << TimeText().toStdString();
    // Clicks on the groove, away from the handle, in both directions, and near its end.
    for (double share : {0.75, 0.3, 0.95}) {
        SCOPED_TRACE(share);
        input.Click(QPoint(bar.left() + int(bar.width() * share), bar.center().y()));
        input.Sync();
        qint64 const target = qint64(total * share);
        ASSERT_TRUE(GuiTestEnvironment::WaitFor(
            [&] { return std::abs(m_player->Media().CurrentTime() - target) < 800; }, 5000))
            << m_player->Media().CurrentTime() << " of " << total;
        EXPECT_NEAR(seek->value(), share * (seek->maximum() + 1), 6);
        EXPECT_TRUE(TimeText().endsWith(" / " + msecsToString(int(total), true))) << TimeText().toStdString();
    }
    m_player->Stop();
}

// A seek made while no picture moves (before the first Play, or paused) is where Play goes on from:
// a click on the bar, then one on the play button, both as a user makes them.
TEST_F(MediaPlayerPlaybackTest, PlayGoesOnFromASeekMadeBeforeTheFirstPlayOrWhilePaused)
{
    XTestInput input;
    if (!input.IsAvailable())
        GTEST_SKIP() << "no XTest";
    struct Case {
        char const* what;
        bool playFirst;   // played and paused before the seek
        double share;     // of the bar's width
    };
    Case const cases[] = {
        {"before the first Play", false, 0.6},
        {"while paused", true, 0.6},
        {"while paused, back toward the start", true, 0.1},
    };
    QSlider* seek = Child<QSlider>(m_player.get(), "seekSlider");
    QPushButton* play = Child<QPushButton>(m_player.get(), "playButton");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        m_player->SetMediaProject(Project(PlayerFixtures::CLIP_MP4, 10.0));
        m_player->show();
        ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(m_player.get()));
        if (c.playFirst) {
            input.Click(play->mapToGlobal(play->rect().center()));
            input.Sync();
            ASSERT_TRUE(WaitUntilPlaying());
            ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return m_player->Media().CurrentTime() > 2500; }, 8000));
            input.Click(play->mapToGlobal(play->rect().center()));
            input.Sync();
            ASSERT_TRUE(GuiTestEnvironment::WaitFor(
                [&] { return m_player->Media().GetState() == IPlaybackMedia::STATE_PAUSED; }, 8000));
        }
        qint64 const total = m_player->Length();
        ASSERT_GT(total, 9000) << "the length is known before the first Play";
        input.Click(seek->mapToGlobal(QPoint(int(seek->width() * c.share), seek->height() / 2)));
        input.Sync();
        qint64 const target = qint64(total * seek->value() / 100.0);
        EXPECT_NEAR(seek->value(), c.share * (seek->maximum() + 1), 6);
        EXPECT_TRUE(TimeText().startsWith(msecsToString(int(target), true))) << TimeText().toStdString();

        QElapsedTimer sincePlay;
        sincePlay.start();
        input.Click(play->mapToGlobal(play->rect().center()));
        input.Sync();
        ASSERT_TRUE(WaitUntilPlaying());
        // Playing on from the seek's point, not from the start nor from where it was paused: every
        // position on the way from the target onward, as the player has it and as its label shows it,
        // lies between the target and the target plus the time since Play was clicked.
        qint64 lowest = target, highest = target, position = 0;
        qint64 lowestShown = target;
        ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] {
            position = m_player->Media().CurrentTime();
            lowest = std::min(lowest, position);
            highest = std::max(highest, position - sincePlay.elapsed());
            lowestShown = std::min(lowestShown, MsecsOf(TimeText()));
            return position > target + 600;
        }, 10000)) << position << " for " << target;
        EXPECT_GE(lowest, target - 600) << "never back toward the start";
        EXPECT_LE(highest, target + 500) << "never ahead of the seek";
        EXPECT_GE(lowestShown, target - 600) << "the label neither";
        m_player->Stop();
    }
    EXPECT_TRUE(m_presenter.alerts.empty());
}

TEST_F(MediaPlayerPlaybackTest, ASecondProjectStopsRewindsAndShowsTheNewOne)
{
    m_player->SetMediaProject(Project(PlayerFixtures::CLIP_MP4, 4.0));
    m_player->show();
    m_player->Play();
    ASSERT_TRUE(WaitUntilPlaying());
    GuiTestEnvironment::WaitFor([&] { return m_player->Media().CurrentTime() > 1000; }, 3000);

    boost::shared_ptr<Tolbek::Vistrel::IProject> const second = Project(PlayerFixtures::CLIP_AVI, 2.0);
    m_player->SetMediaProject(second);
    EXPECT_EQ(Child<QSlider>(m_player.get(), "seekSlider")->value(), 0);
    EXPECT_TRUE(TimeText().startsWith("00:00:00.000")) << TimeText().toStdString();
    EXPECT_FALSE(TimeText().endsWith("00:00:04.000")) << "never the length of the recording before";
    // The new one's own length shows before Play, as the back end gives it once it plays.
    double const length = FileLength(FileOf(second, PlayerFixtures::CLIP_AVI));
    ASSERT_TRUE(TimeText().contains(" / ")) << TimeText().toStdString();
    EXPECT_NEAR(double(MsecsOf(TimeText().section(" / ", 1))), length, 50.0) << TimeText().toStdString();
    EXPECT_EQ(Child<QPushButton>(m_player.get(), "playButton")->property("SubStyle").toString(), "Play");
    EXPECT_EQ(Tolbek::Gui::QStringToUtf8(m_player->Media().VideoFileName()), FileOf(second, PlayerFixtures::CLIP_AVI));
    EXPECT_NE(m_player->Media().GetState(), IPlaybackMedia::STATE_PLAYING);
    m_player->Play();
    ASSERT_TRUE(WaitUntilPlaying());
    EXPECT_NEAR(double(m_player->Media().TotalTime()), length, 50.0);
    EXPECT_LT(m_player->Media().CurrentTime(), 1500) << "from the start";
}

// The project itself is valid and only its clip is spoiled, so the failure comes from the back end
// and not from a missing project.
TEST_F(MediaPlayerPlaybackTest, AFileThatDoesNotPlayIsReported)
{
    boost::shared_ptr<Tolbek::Vistrel::IProject> const project = Project(PlayerFixtures::CLIP_MP4, 1.0);
    QFile junk(Tolbek::Gui::Utf8ToQString(FileOf(project, PlayerFixtures::CLIP_MP4)));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write(QByteArray(4096, '\x5a'));
    // Closing writes out the buffered bytes, so the player finds the whole junk file when it loads
    // the project.
    junk.close();
    m_player->SetMediaProject(project);
    // Playing is reported as failed when it has not begun within this time. It must stay well
    // under the 10 seconds the test waits for both alerts.
    m_player->SetPlayStartTimeout(3000);
    m_player->show();
    m_player->Play();
    // Loading it says the file is damaged; playing it says it does not play.
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return m_presenter.alerts.size() >= 2; }, 10000));
    EXPECT_TRUE(m_presenter.alerts[0].text.contains("cannot be played: the file is missing, empty or damaged"));
    EXPECT_EQ(m_presenter.alerts[1].text, "The recording can't be played.");
    // After the failure the button offers Play again, though playback never began and no end was
    // reached.
    EXPECT_EQ(Child<QPushButton>(m_player.get(), "playButton")->property("SubStyle").toString(), "Play");
}

// Covers the real mouse path from the combo box to the chosen preset, with the tree as a window of
// its own.
TEST_F(MediaPlayerPlaybackTest, ThePresetTreeOpensAboveTheComboAndAClickChooses)
{
    XTestInput input;
    if (!input.IsAvailable())
        GTEST_SKIP() << "no XTest";
    PresetsFixture presets;
    m_player->SetMediaProject(Project(PlayerFixtures::CLIP_MP4, 1.0));
    m_player->SetConvertationSettingsController(presets.Load());
    m_player->show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(m_player.get()));
    Child<QCheckBox>(m_player.get(), "convertToCheckBox")->setChecked(true);
    QComboBox* combo = Child<QComboBox>(m_player.get(), "presetComboBox");
    input.Click(combo->mapToGlobal(combo->rect().center()));
    input.Sync();
    Tolbek::Gui::PresetTreeWidget& tree = m_player->PresetTree();
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return tree.isVisible(); }, 10000)) << "a click on the combo opens the tree";
    // The tree opens upwards: the last row of its frame lies directly above the combo's first.
    EXPECT_EQ(tree.frameGeometry().bottom() + 1, combo->mapToGlobal(QPoint(0, 0)).y());
    QTreeWidget* view = tree.Tree();
    // Without MatchRecursive only the top level would be searched, and presets inside a group
    // would not be found.
    QList<QTreeWidgetItem*> const items = view->findItems("WebM - VP8 + Vorbis 360p", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(items.size(), 1);
    // An item outside the visible part has no place to click, so it is scrolled into view before
    // its rectangle is read.
    view->scrollToItem(items[0]);
    QRect const rect = view->visualItemRect(items[0]);
    // visualItemRect counts from the viewport, not from the tree widget, whose frame or header
    // would shift the point.
    input.Click(view->viewport()->mapToGlobal(rect.center()));
    input.Sync();
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return !tree.isVisible(); }, 10000));
    // The choice is checked by its id and by its text; the combo adds the file extension, which
    // the tree's item does not have.
    EXPECT_EQ(combo->currentData().toString(), "webm_vp8_360p");
    EXPECT_EQ(combo->currentText(), "WebM - VP8 + Vorbis 360p (*.webm)");
}

}  // namespace
