// A recording made by the capture engine, from the screen and the test microphone, plays in the
// player: its length, the picture on the screen and its sound source.

#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>

#include <algorithm>

#include "../../../e2e/Harness.h"
#include "../../../e2e/Media.h"
#include "Core/Interfaces/Keys.h"
#include "FakeAppController.h"
#include "GuiTestEnvironment.h"
#include "RecordingPresenter.h"
#include "UI/MediaPlayer/MediaPlayer.h"
#include "sdk/gui/Utils.h"

using namespace Tolbek::Vistrel;
using Tolbek::Vistrel::Testing::FakeAppController;
using Tolbek::Vistrel::Testing::GuiTestEnvironment;
using Tolbek::Vistrel::Testing::RecordingPresenter;

TEST(MediaPlayerRecorded, ARecordingOfTheCaptureEnginePlays)
{
    VISTREL_REQUIRE_DISPLAY();
    GuiTestEnvironment::Start(GuiTestEnvironment::X11);
    e2e::Harness h;
    std::string why;
    if (!h.Ready(&why))
        GTEST_SKIP() << why;
    h.Settings().SetVideoCodecId(VIDEO_CODEC_H264);
    h.Settings().SetFrameRate(30.0);
    h.Settings().SetAudioQualityId(AUDIO_QUALITY_44100_STEREO);
    QRect const area(100, 100, 640, 480);
    h.ChooseArea(area);
    ASSERT_TRUE(h.ChooseSoundInput("Test Microphone"));
    h.Start();
    h.Pump(2500);
    h.Stop();
    e2e::MediaInfo const info = e2e::Probe(h.FilePath());
    ASSERT_TRUE(info.opened) << info.error;
    double const length = std::max(info.video.endTime, info.audio.endTime) * 1000.0;

    FakeAppController controller;
    RecordingPresenter presenter;
    MediaPlayer player(&controller);
    player.resize(800, 600);
    player.move(900, 200);
    player.SetMediaProject(h.Project());
    player.show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&player));
    EXPECT_EQ(Tolbek::Gui::QStringToUtf8(player.Media().VideoFileName()), h.FilePath());
    EXPECT_EQ(player.Media().AudioFileName(), player.Media().VideoFileName()) << "the sound comes from the same file";

    player.Play();
    ASSERT_TRUE(GuiTestEnvironment::WaitFor(
        [&] { return player.Media().GetState() == IPlaybackMedia::STATE_PLAYING && player.Media().TotalTime() > 0; }, 8000));
    EXPECT_NEAR(double(player.Media().TotalTime()), length, 50.0);
    GuiTestEnvironment::WaitFor([&] { return player.Media().CurrentTime() > 800; }, 3000);

    // The recorded fixture window (yellow and grey) shows in the video area.
    QWidget* video = player.Media().VideoWidget();
    QRect const shown(video->mapToGlobal(QPoint(0, 0)), video->size());
    QImage const screen = GuiTestEnvironment::GrabScreen();
    int lit = 0, all = 0;
    for (int y = shown.top(); y < shown.bottom(); y += 4)
        for (int x = shown.left(); x < shown.right(); x += 4) {
            QColor const c = screen.pixelColor(x, y);
            ++all;
            if (c.red() + c.green() + c.blue() > 60)
                ++lit;
        }
    EXPECT_GT(double(lit) / all, 0.5) << "the picture is not black";

    // Paused, a seek to the middle, then Play: the recording plays on from the middle.
    player.Pause();
    ASSERT_TRUE(GuiTestEnvironment::WaitFor(
        [&] { return player.Media().GetState() == IPlaybackMedia::STATE_PAUSED; }, 8000));
    player.findChild<QSlider*>("seekSlider")->setValue(50);
    qint64 const target = player.Length() / 2;
    // As long as a user takes to reach Play: the back end settles after the seek (it buffers, still paused).
    GuiTestEnvironment::WaitFor([&] { return player.Media().GetState() == IPlaybackMedia::STATE_BUFFERING; }, 1500);
    player.Play();
    qint64 lowest = target, position = 0;
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] {
        position = player.Media().CurrentTime();
        lowest = std::min(lowest, position);
        return player.Media().GetState() == IPlaybackMedia::STATE_PLAYING && position > target + 300;
    }, 8000)) << position << " for " << target;
    EXPECT_GE(lowest, target - 600) << "never back toward the start";
    EXPECT_TRUE(presenter.alerts.empty());
    player.Stop();
}
