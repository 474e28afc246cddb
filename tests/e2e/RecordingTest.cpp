// Whole recordings: display areas with the cursor, its click rings and click sounds, the microphone
// and the virtual device's input, the output sizes, and devices that fail during a recording.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "Core/Base/VistrelException.h"
#include "Core/Interfaces/Keys.h"
#include "Harness.h"
#include "Media.h"
#include "Platforms/MacOS/Aurwick/AudioDeviceManager.h"

using namespace e2e;
using namespace Tolbek::Vistrel;

namespace {

double const FRAME = 1.0 / 30.0;
// The captured area, and the fixture window inside it: yellow on the left, grey on the right.
QRect const AREA(100, 100, 640, 480);
QPoint const POINTER(450, 250);      // global, over the grey half
QPoint const CLICK(520, 350);        // global, over the grey half
QPoint const YELLOW(300, 300);
QPoint const GREY(570, 430);

#define REQUIRE_ENVIRONMENT(h)                 \
    do {                                       \
        std::string why;                       \
        if (!(h).Ready(&why))                  \
            GTEST_SKIP() << why;               \
    } while (0)

bool Near(int r, int g, int b, int er, int eg, int eb, int tolerance = 40)
{
    return std::abs(r - er) <= tolerance && std::abs(g - eg) <= tolerance && std::abs(b - eb) <= tolerance;
}

// Pixels around the point (area coordinates scaled to the picture) that are far from the grey
// background: the cursor drawn there.
// Loads a null sink (whose monitor is a new sound input) on the test server; its module number, or -1.
int LoadNullSink(std::string const& name, std::string const& description)
{
    std::string const command = "pactl load-module module-null-sink sink_name=" + name +
                                " sink_properties=device.description=" + description + " 2>/dev/null";
    FILE* load = popen(command.c_str(), "r");
    if (!load)
        return -1;
    char line[64] = {0};
    bool const loaded = std::fgets(line, sizeof line, load) != nullptr;
    pclose(load);
    return loaded ? std::atoi(line) : -1;
}

int CursorPixels(Picture const& picture, QPoint global, double scale = 1.0, int box = 8)
{
    int const cx = static_cast<int>((global.x() - AREA.x()) * scale);
    int const cy = static_cast<int>((global.y() - AREA.y()) * scale);
    int count = 0;
    for (int y = std::max(0, cy - box); y <= std::min(picture.height - 1, cy + box); ++y)
        for (int x = std::max(0, cx - box); x <= std::min(picture.width - 1, cx + box); ++x) {
            int r, g, b;
            picture.Pixel(x, y, r, g, b);
            if (!Near(r, g, b, 128, 128, 128, 60))
                ++count;
        }
    return count;
}

// Reddish pixels in the ring zone around the point (radius 5 to 33): the left-button click ring.
int RingPixels(Picture const& picture, QPoint global)
{
    int const cx = global.x() - AREA.x();
    int const cy = global.y() - AREA.y();
    int count = 0;
    for (int y = cy - 33; y <= cy + 33; ++y)
        for (int x = cx - 33; x <= cx + 33; ++x) {
            int const d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (d2 < 25 || d2 > 33 * 33 || x < 0 || y < 0 || x >= picture.width || y >= picture.height)
                continue;
            int r, g, b;
            picture.Pixel(x, y, r, g, b);
            if (r - (g + b) / 2 > 50)
                ++count;
        }
    return count;
}

// The time (seconds on the file's time line) where a click stands out of the sound after `from`:
// the first 5 ms window whose high-frequency energy is many times that of the sound before.
// (Windows start at sample 2, a window's time is that of its first sample.)
double ClickOnset(std::vector<float> const& sound, int rate, double start, double from)
{
    std::size_t const window = static_cast<std::size_t>(rate / 200);
    std::vector<double> energy;
    for (std::size_t i = 2; i + window < sound.size(); i += window) {
        double e = 0;
        for (std::size_t j = i; j < i + window; ++j) {
            // The second difference: steady tones (the test sources' sines) fall away, a click's
            // broad spectrum stays.
            double const d = sound[j] - 2 * sound[j - 1] + sound[j - 2];
            e += d * d;
        }
        energy.push_back(e);
    }
    std::size_t const first = static_cast<std::size_t>(std::max(0.0, (from - start) * rate / window));
    if (first >= energy.size())
        return -1;
    std::vector<double> before(energy.begin(), energy.begin() + first);
    std::sort(before.begin(), before.end());
    double const baseline = before.empty() ? 0 : before[before.size() * 9 / 10];
    for (std::size_t i = first; i < energy.size(); ++i)
        if (energy[i] > baseline * 6 + 1e-4)
            return start + static_cast<double>(2 + (i - 0) * window) / rate;
    if (std::getenv("E2E_DEBUG")) {
        double peak = 0;
        for (std::size_t i = first; i < energy.size(); ++i)
            peak = std::max(peak, energy[i]);
        std::cout << "no click: baseline " << baseline << " peak " << peak << std::endl;
    }
    return -1;
}

// The strength of one frequency in the sound (Goertzel), relative to the sound's power.
double ToneShare(std::vector<float> const& sound, int rate, double frequency)
{
    if (sound.size() < 4096)
        return 0;
    std::size_t const n = std::min<std::size_t>(sound.size() - 2048, rate);
    double const w = 2 * M_PI * frequency / rate;
    double s1 = 0, s2 = 0, power = 0;
    for (std::size_t i = 2048; i < 2048 + n; ++i) {
        double const s = sound[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
        power += sound[i] * sound[i];
    }
    double const magnitude = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return power > 0 ? magnitude / (power * n / 2) : 0;
}

void ExpectProjectListsTheFile(Harness& h, bool withSound, std::string const& extension)
{
    Tolbek::Core::Property const videos = h.Project()->GetVideoSources();
    Tolbek::Core::Property const audios = h.Project()->GetAudioSources();
    ASSERT_EQ(videos.Count(), 1u);
    EXPECT_EQ(QFileInfo(QString::fromStdString(videos[0].GetString())).suffix().toStdString(), extension);
    if (withSound) {
        ASSERT_EQ(audios.Count(), 1u);
        EXPECT_EQ(audios[0].GetString(), videos[0].GetString()) << "one container holds both streams";
    } else {
        EXPECT_EQ(audios.Count(), 0u);
    }
    EXPECT_NE(h.FilePath().find(".tvlproj/"), std::string::npos);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(h.Project()->GetProjectPath() + "project.tvlproj")).isFile());
}

void ExpectTimes(MediaInfo const& info, Harness const& h, bool withSound)
{
    // A picture lies in a frame slot, and one that comes late after a pause takes the next free
    // slot, so the pictures' time line may run one slot longer.
    double const slot = FRAME;
    double const recorded = h.RecordedSeconds();
    EXPECT_NEAR(info.video.endTime, recorded, 2 * FRAME) << "video against recorded minus paused time";
    EXPECT_NEAR(static_cast<double>(info.video.packets), recorded / FRAME, 2.0) << "frames at 30 per second";
    if (withSound) {
        // Both streams count from the recording's common origin and both end at the stop (the
        // input hands on its part-filled last packet). The stop comes anywhere in the last
        // picture's slot, or later when a busy machine grabbed that picture late, and the sound's
        // last frame is filled up to a whole one. A pause takes the same span out of both.
        EXPECT_GE(info.audio.firstTime, 0.0) << "no sound before the start";
        EXPECT_NEAR(info.audio.endTime, info.video.endTime, 0.050 + FRAME + slot)
            << "audio " << info.audio.firstTime << ".." << info.audio.endTime << ", video " << info.video.firstTime
            << ".." << info.video.endTime;
    }
}

struct CodecCase
{
    VideoCodecId codec;
    char const* extension;
    char const* container;
    int videoCodec;
};

class DisplayAndMicrophone : public ::testing::TestWithParam<CodecCase>
{
};

// Display area and microphone, with the cursor, click rings and click sounds; a pause in the middle
// and the click after it, so that both must have left the paused time out.
TEST_P(DisplayAndMicrophone, RecordsCursorRingsAndClickSounds)
{
    CodecCase const c = GetParam();
    Harness h;
    REQUIRE_ENVIRONMENT(h);
    h.Settings().SetVideoCodecId(c.codec);
    h.Settings().SetFrameRate(30.0);
    h.Settings().SetFrameSizeId(FRAME_SIZE_FULL);
    h.Settings().SetHideCursor(false);
    h.Settings().SetHighlightClicks(true);
    h.Settings().SetUseClickSounds(true);
    h.Settings().SetAudioQualityId(AUDIO_QUALITY_44100_STEREO);
    h.ChooseArea(AREA);
    ASSERT_TRUE(h.ChooseSoundInput("Test Microphone"));

    h.MovePointer(POINTER.x(), POINTER.y());
    h.Start();
    h.Pump(800);
    double const pointerSeen = h.Now() - 0.1;
    h.Pause();
    h.Pump(400);
    h.Resume();
    h.Pump(300);
    double const clickedAt = h.Click(CLICK.x(), CLICK.y());
    h.Pump(700);
    h.Stop();
    EXPECT_TRUE(h.EventCodes().empty());

    MediaInfo const info = Probe(h.FilePath());
    ASSERT_TRUE(info.opened) << info.error;
    EXPECT_TRUE(info.readToTheEnd);
    EXPECT_NE(info.container.find(c.container), std::string::npos) << info.container;
    ASSERT_TRUE(info.video.present);
    ASSERT_TRUE(info.audio.present);
    EXPECT_EQ(info.video.codecId, c.videoCodec);
    EXPECT_EQ(info.audio.codecId, AV_CODEC_ID_AAC);
    EXPECT_EQ(info.video.width, AREA.width());
    EXPECT_EQ(info.video.height, AREA.height());
    EXPECT_EQ(info.audio.sampleRate, 44100);
    EXPECT_EQ(info.audio.channels, 2);
    EXPECT_EQ(info.video.rateNum, 30) << "the frame rate the recording was made at";
    EXPECT_EQ(info.video.rateDen, 1);
    ExpectProjectListsTheFile(h, true, c.extension);
    ExpectTimes(info, h, true);

    std::vector<Picture> const pictures = DecodePictures(h.FilePath(), [&](double t) {
        return std::fabs(t - pointerSeen) < FRAME / 2 || (t >= clickedAt && t <= clickedAt + 0.35);
    });
    ASSERT_FALSE(pictures.empty());
    Picture const& early = pictures.front();
    int r, g, b;
    early.Pixel(YELLOW.x() - AREA.x(), YELLOW.y() - AREA.y(), r, g, b);
    EXPECT_TRUE(Near(r, g, b, 255, 255, 0)) << "fixture's yellow half: " << r << "," << g << "," << b;
    early.Pixel(GREY.x() - AREA.x(), GREY.y() - AREA.y(), r, g, b);
    EXPECT_TRUE(Near(r, g, b, 128, 128, 128)) << "fixture's grey half: " << r << "," << g << "," << b;
    EXPECT_GE(CursorPixels(early, POINTER), 12) << "the cursor where XTest put the pointer";
    EXPECT_LE(CursorPixels(early, CLICK), 2) << "no cursor where the pointer was not";

    int bestRing = 0;
    for (Picture const& picture : pictures)
        if (picture.time >= clickedAt)
            bestRing = std::max(bestRing, RingPixels(picture, CLICK));
    EXPECT_GE(bestRing, 15) << "a click ring around the click";
    EXPECT_EQ(RingPixels(early, CLICK), 0) << "no ring before the click";

    int rate = 0;
    double soundStart = 0;
    std::vector<float> const sound = DecodeSound(h.FilePath(), &rate, &soundStart);
    double const onset = ClickOnset(sound, rate, soundStart, clickedAt - 0.3);
    // The pause took the same span out of the sound as out of the picture and the clicks' clock.
    EXPECT_NEAR(onset, clickedAt, 0.050) << "the click sound after the pause";
    std::cout << "click at " << clickedAt << ", sound from " << onset << ", ring pixels " << bestRing
              << ", cursor pixels " << CursorPixels(early, POINTER) << ", audio " << info.audio.firstTime << ".."
              << info.audio.endTime << ", video " << info.video.firstTime << ".." << info.video.endTime
              << ", recorded " << h.RecordedSeconds() << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Codecs, DisplayAndMicrophone,
                         ::testing::Values(CodecCase{VIDEO_CODEC_H264, "mp4", "mp4", AV_CODEC_ID_H264},
                                           CodecCase{VIDEO_CODEC_MJPEG, "avi", "avi", AV_CODEC_ID_MJPEG}),
                         [](testing::TestParamInfo<CodecCase> const& info) { return info.param.extension; });

// The system's sound through the virtual device: the tone the test environment plays to the default
// output reaches the recording once the output is routed through the device.
TEST(Recording, DisplayAndVirtualDeviceInput)
{
    Harness h;
    REQUIRE_ENVIRONMENT(h);
    h.Settings().SetVideoCodecId(VIDEO_CODEC_H264);
    h.Settings().SetAudioQualityId(AUDIO_QUALITY_48000_STEREO);
    h.Settings().SetHighlightClicks(true);
    h.Settings().SetUseClickSounds(true);
    h.ChooseArea(AREA);
    ASSERT_TRUE(h.ChooseVirtualDevice()) << "no \"Tolbek Aurwick\" device";
    Tolbek::Aurwick::AudioDeviceManager& devices = Tolbek::Aurwick::AudioDeviceManager::Instance();
    devices.StartGrabbing();
    h.Start();
    h.Pump(900);
    double const clickedAt = h.Click(CLICK.x(), CLICK.y());
    h.Pump(900);
    h.Stop();
    devices.StopGrabbing();

    MediaInfo const info = Probe(h.FilePath());
    ASSERT_TRUE(info.opened) << info.error;
    EXPECT_TRUE(info.readToTheEnd);
    EXPECT_EQ(info.video.codecId, AV_CODEC_ID_H264);
    ASSERT_TRUE(info.audio.present);
    EXPECT_EQ(info.audio.codecId, AV_CODEC_ID_AAC);
    EXPECT_EQ(info.audio.sampleRate, 48000);
    ExpectProjectListsTheFile(h, true, "mp4");
    ExpectTimes(info, h, true);
    int rate = 0;
    double start = 0;
    std::vector<float> const sound = DecodeSound(h.FilePath(), &rate, &start);
    EXPECT_GT(ToneShare(sound, rate, 1000.0), 0.3) << "the system sound's 1000 Hz tone";
    EXPECT_LT(ToneShare(sound, rate, 440.0), 0.05) << "not the microphone's tone";
    double const onset = ClickOnset(sound, rate, start, clickedAt - 0.3);
    EXPECT_NEAR(onset, clickedAt, 0.050) << "the click sound starts within 50 ms of the click";
    std::vector<Picture> const pictures =
        DecodePictures(h.FilePath(), [&](double t) { return t >= clickedAt && t <= clickedAt + 0.35; });
    int bestRing = 0;
    for (Picture const& picture : pictures)
        bestRing = std::max(bestRing, RingPixels(picture, CLICK));
    EXPECT_GE(bestRing, 15) << "a click ring around the click";
    std::cout << "click at " << clickedAt << ", sound from " << onset << ", ring pixels " << bestRing << std::endl;
    std::cout << "1000 Hz share " << ToneShare(sound, rate, 1000.0) << ", 440 Hz share " << ToneShare(sound, rate, 440.0)
              << std::endl;
}

// Mutes the sound server's streams that play now (the test environment's steady tones, which would
// hide the beeps) and unmutes them again.
class TonesMuted
{
public:
    TonesMuted()
    {
        FILE* list = popen("pactl list short sink-inputs 2>/dev/null", "r");
        if (!list)
            return;
        char line[512];
        while (std::fgets(line, sizeof line, list))
            m_streams.push_back(std::atoi(line));
        pclose(list);
        Mute(true);
    }
    ~TonesMuted() { Mute(false); }

private:
    void Mute(bool on)
    {
        for (int stream : m_streams)
            std::system(("pactl set-sink-input-mute " + std::to_string(stream) + (on ? " 1" : " 0") + " 2>/dev/null")
                            .c_str());
    }
    std::vector<int> m_streams;
};

// A player of the flash-and-beep fixture in a window without a frame at the area's place, its sound
// played to the sink, its pictures timed by the system clock; ended with the object.
class FixturePlayer
{
public:
    FixturePlayer(QString const& fixture, QRect const& area, QString const& sink)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PULSE_SINK", sink);
        environment.insert("SDL_AUDIODRIVER", "pulseaudio");
        m_player.setProcessEnvironment(environment);
        m_player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_player.start("ffplay", {"-hide_banner", "-loglevel", "error", "-autoexit", "-noborder", "-sync", "ext",
                                  "-left", QString::number(area.x()), "-top", QString::number(area.y()), "-x",
                                  QString::number(area.width()), "-y", QString::number(area.height()), fixture});
        m_player.waitForStarted(5000);
    }
    ~FixturePlayer()
    {
        m_player.terminate();
        if (!m_player.waitForFinished(2000)) {
            m_player.kill();
            m_player.waitForFinished(2000);
        }
        GiveBackKeyboardFocus();
    }
    bool Running() const { return m_player.state() == QProcess::Running; }

private:
    QProcess m_player;
};

struct PausePath
{
    char const* name;
    char const* sink;   // where the player plays the fixture's sound
    bool system;        // the virtual device's input (the system's sound), else the test microphone
};

class PausesKeepSoundInStep : public ::testing::TestWithParam<PausePath>
{
};

// Flashes with their beeps recorded with five pauses of about a second and a half: each pause takes
// the same span out of the picture and out of the sound, so a beep lies against its flash after the
// last pause as it did before the first, and the sound track ends with the picture.
TEST_P(PausesKeepSoundInStep, OffsetAfterFivePausesIsTheOffsetBeforeThem)
{
    PausePath const path = GetParam();
    Harness h(false);
    REQUIRE_ENVIRONMENT(h);
    QRect const area(200, 150, 320, 240);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string const fixture = dir.path().toStdString() + "/fixture.avi";
    // 110 frames a second: the three pictures of a flash catch it at three points of its frames.
    int const flashRate = 110;
    ASSERT_EQ(std::system(("ffmpeg " + FlashFixtureArguments(area.width(), area.height(), 60, flashRate, fixture)).c_str()),
              0)
        << "the fixture could not be made";
    h.Settings().SetVideoCodecId(VIDEO_CODEC_H264);
    h.Settings().SetFrameRate(30.0);
    h.Settings().SetFrameSizeId(FRAME_SIZE_FULL);
    h.Settings().SetHideCursor(true);
    h.Settings().SetHighlightClicks(false);
    h.Settings().SetUseClickSounds(false);
    h.Settings().SetAudioQualityId(AUDIO_QUALITY_48000_STEREO);
    h.ChooseArea(area);
    ASSERT_TRUE(path.system ? h.ChooseVirtualDevice() : h.ChooseSoundInput("Test Microphone"));
    TonesMuted const muted;
    FixturePlayer const player(QString::fromStdString(fixture), area, path.sink);
    ASSERT_TRUE(player.Running()) << "ffplay did not start";
    h.Pump(2000);
    Tolbek::Aurwick::AudioDeviceManager& devices = Tolbek::Aurwick::AudioDeviceManager::Instance();
    if (path.system)
        devices.StartGrabbing();
    // Pauses of unequal length, none a whole number of sound packets or pictures.
    std::vector<double> pausedAt;
    h.Start();
    h.Pump(5000);
    for (int i = 0; i < 5; ++i) {
        pausedAt.push_back(h.Now());
        h.Pause();
        h.Pump(1430 + 37 * i);
        h.Resume();
        h.Pump(i < 4 ? 2500 : 5500);
    }
    h.Stop();
    if (path.system)
        devices.StopGrabbing();

    MediaInfo const info = Probe(h.FilePath());
    ASSERT_TRUE(info.opened) << info.error;
    ASSERT_TRUE(info.audio.present);
    // The sanitizers slow every thread several times over; the timing is judged in the other build.
#if defined(__SANITIZE_ADDRESS__)
    bool const timed = false;
#else
    bool const timed = true;
#endif
    if (timed) {
        EXPECT_NEAR(info.audio.endTime, info.video.endTime, 0.050 + FRAME) << "the sound track ends with the picture";
    }
    FlashesAndBeeps const events = FindFlashesAndBeeps(h.FilePath(), flashRate);
    ASSERT_TRUE(events.ok);
    std::vector<double> before, after;
    std::string all;
    for (auto const& offset : FlashBeepOffsets(events, 0)) {
        char text[48];
        std::snprintf(text, sizeof text, " %.2f:%+.1f", offset.first, offset.second);
        all += text;
        // Away from the start and from the pauses' cuts, where a flash or a beep may be cut off.
        if (offset.first > 0.5 && offset.first < pausedAt.front() - 0.3)
            before.push_back(offset.second);
        else if (offset.first > pausedAt.back() + 0.3 && offset.first < h.RecordedSeconds() - 0.3)
            after.push_back(offset.second);
    }
    ASSERT_GE(before.size(), 3u) << "flashes with beeps (s:ms):" << all;
    ASSERT_GE(after.size(), 3u) << "flashes with beeps (s:ms):" << all;
    // Each picture lies in the frame slot nearest its capture, so a flash is seen up to half a slot
    // from where it was caught, and the pauses change which part of a slot the flashes fall in.
    double const bound = 10.0 + 500.0 * FRAME;
    if (timed) {
        EXPECT_NEAR(Median(after), Median(before), bound) << "beep minus flash after the last pause against before "
                                                             "the first (ms); flashes with beeps (s:ms):"
                                                          << all;
    }
    std::cout << path.name << ": before the pauses " << Median(before) << " ms, after them " << Median(after)
              << " ms; flashes with beeps (s:ms):" << all << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Paths, PausesKeepSoundInStep,
                         ::testing::Values(PausePath{"microphone", "mic_feed", false},
                                           PausePath{"system", "aurwick", true}),
                         [](testing::TestParamInfo<PausePath> const& info) { return info.param.name; });

// Output frame sizes: half and quarter of the area, a fixed row (whose size the settings dialog
// writes into the custom size) and a custom size; the half-size one hides the cursor.
TEST(Recording, OutputFrameSizes)
{
    struct Case {
        FrameSizeId id;
        int customWidth, customHeight;
        int width, height;
        bool hideCursor;
    };
    Case const cases[] = {
        {FRAME_SIZE_HALF, 720, 576, 320, 240, true},
        {FRAME_SIZE_QUARTER, 720, 576, 160, 120, false},
        {FRAME_SIZE_640X360, 640, 360, 640, 360, false},
        {FRAME_SIZE_CUSTOM, 501, 283, 500, 282, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame size id " << c.id);
        Harness h;
        REQUIRE_ENVIRONMENT(h);
        h.Settings().SetFrameSizeId(c.id);
        h.Settings().SetFrameWidth(c.customWidth);
        h.Settings().SetFrameHeight(c.customHeight);
        h.Settings().SetHideCursor(c.hideCursor);
        h.ChooseArea(AREA);
        h.MovePointer(POINTER.x(), POINTER.y());
        h.Start();
        h.Pump(1000);
        h.Stop();
        MediaInfo const info = Probe(h.FilePath());
        ASSERT_TRUE(info.opened) << info.error;
        EXPECT_EQ(info.video.width, c.width);
        EXPECT_EQ(info.video.height, c.height);
        EXPECT_FALSE(info.audio.present);
        ExpectProjectListsTheFile(h, false, "mp4");
        ExpectTimes(info, h, false);
        if (c.hideCursor) {
            std::vector<Picture> const pictures =
                DecodePictures(h.FilePath(), [](double t) { return t > 0.3 && t < 0.7; });
            ASSERT_FALSE(pictures.empty());
            for (Picture const& picture : pictures)
                EXPECT_LE(CursorPixels(picture, POINTER, 0.5, 5), 2) << "no cursor with hide_cursor at " << picture.time;
        }
    }
}

// A window that goes away during the recording: the application is told (event 3), the stream goes
// on with black frames, and the file plays to its end.
TEST(Recording, VanishedWindowLeavesAPlayableFile)
{
    Harness h;
    REQUIRE_ENVIRONMENT(h);
    h.ChooseWindow(h.Fixture().Id());
    h.Start();
    h.Pump(800);
    h.Fixture().Destroy();
    auto const closed = [&h] {
        std::vector<int> const codes = h.EventCodes();
        return std::find(codes.begin(), codes.end(), static_cast<int>(CAPTURED_WINDOW_CLOSED)) != codes.end();
    };
    EXPECT_TRUE(h.PumpUntil(closed)) << "the closed window is reported";
    h.Pump(800);
    h.Stop();
    std::vector<int> const codes = h.EventCodes();
    EXPECT_EQ(std::find(codes.begin(), codes.end(), static_cast<int>(CAPTURE_STREAM_FAILED)), codes.end())
        << "a closed window is no failure of the recording";
    MediaInfo const info = Probe(h.FilePath());
    ASSERT_TRUE(info.opened) << info.error;
    EXPECT_TRUE(info.readToTheEnd);
    EXPECT_EQ(info.video.width, 400);
    EXPECT_EQ(info.video.height, 300);
    EXPECT_GE(info.video.packets, 20);
    std::vector<Picture> const pictures = DecodePictures(h.FilePath(), [](double) { return true; });
    EXPECT_EQ(pictures.size(), static_cast<std::size_t>(info.video.packets)) << "every frame decodes";
}

// A sound input that disappears during the recording ends its stream and tells the application
// (which stops the recording); the video goes on until then and the file plays to its end.
TEST(Recording, VanishedSoundInputLeavesAPlayableFile)
{
    Harness h;
    REQUIRE_ENVIRONMENT(h);
    int const module = LoadNullSink("e2e_vanishing", "E2eVanishingInput");
    ASSERT_GE(module, 0) << "pactl could not load a sink";
    h.ChooseArea(AREA);
    bool const chosen = h.ChooseSoundInput("E2eVanishingInput");
    if (!chosen) {
        std::system(("pactl unload-module " + std::to_string(module)).c_str());
        FAIL() << "the new input is not listed";
    }
    h.Start();
    h.Pump(800);
    std::system(("pactl unload-module " + std::to_string(module)).c_str());
    h.Pump(800);
    h.Stop();
    std::vector<int> const codes = h.EventCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), static_cast<int>(CAPTURE_STREAM_FAILED)), 1)
        << "the lost input is reported, once";
    MediaInfo const info = Probe(h.FilePath());
    ASSERT_TRUE(info.opened) << info.error;
    EXPECT_TRUE(info.readToTheEnd);
    EXPECT_NEAR(info.video.endTime, h.RecordedSeconds(), 2 * FRAME);
    EXPECT_TRUE(info.audio.present);
    EXPECT_LT(info.audio.endTime, info.video.endTime);
}

// A sound input that went away between the choice and the start: the start fails with the
// microphone's error (the application shows its alert) instead of recording a silent track, and
// nothing is left running.
TEST(Recording, SoundInputGoneBeforeTheStartFailsTheStart)
{
    Harness h;
    REQUIRE_ENVIRONMENT(h);
    int const module = LoadNullSink("e2e_gone", "E2eGoneInput");
    ASSERT_GE(module, 0) << "pactl could not load a sink";
    h.ChooseArea(AREA);
    bool const chosen = h.ChooseSoundInput("E2eGoneInput");
    std::system(("pactl unload-module " + std::to_string(module)).c_str());
    ASSERT_TRUE(chosen) << "the new input is not listed";
    try {
        h.Start();
        ADD_FAILURE() << "the recording started without its sound input";
    } catch (VistrelException const& e) {
        CapDeviceTypeId::value_type const* device = boost::get_error_info<CapDeviceTypeId>(e);
        ASSERT_TRUE(device);
        EXPECT_EQ(*device, MICROPHONE);
    }
    EXPECT_FALSE(h.Controller()->IsCapturing());
    EXPECT_TRUE(h.Controller()->GetCaptureSources().empty()) << "the graph was released";
}

} // namespace
