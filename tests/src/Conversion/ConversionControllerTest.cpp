/*
 * Runs real conversions through ConversionController and checks two things: the status and percent
 * signals it sends, and the files it leaves, as a media probe reads them. The suite creates one
 * temporary folder and one two-second source, which the tests share through static members;
 * outputs and special sources go into the same folder. A test connects a Listener before Start,
 * pumps the Qt event loop through it until a status arrives, and then probes the output. In these
 * tests a finished or stopped conversion reports status 3, and a missing or corrupt source reports
 * 4.
 */
#include "Conversion/ConversionController.h"

#include "sdk/clientapi/PresetStorage.h"
#include "tests/sdk/transcode/MediaFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace Tolbek;
using Tolbek::Vistrel::ConversionController;

namespace {

// Receives the controller's signals on the main thread, as the player does.
class Listener : public QObject
{
public:
    // The listener is the context object of both connections, so Qt drops them when the listener
    // is destroyed and runs the lambdas in its thread. A signal emitted from a worker thread is
    // therefore queued and reaches the vectors only while a Wait method, or the test itself,
    // processes events.
    explicit Listener(ConversionController* controller)
    {
        connect(controller, &ConversionController::ConversionStatusChanged, this,
                [this](int status) { statuses.push_back(status); });
        connect(controller, &ConversionController::ConversionProgressChanged, this,
                [this](int percent, int elapsed, int remaining) {
                    percents.push_back(percent);
                    elapsedSeconds.push_back(elapsed);
                    remainingSeconds.push_back(remaining);
                });
    }

    // Runs the event loop until a status came (and a little longer, to catch a second one).
    bool WaitForStatus(int limitMs = 60000)
    {
        // Any stored status ends the first loop, so a test that reuses a listener must clear
        // statuses before the next Start, or the old one counts as the new one.
        QElapsedTimer timer;
        timer.start();
        while (statuses.empty() && timer.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // These 300 ms are spent after a timeout too, so a status that arrives in them still makes
        // the result true.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !statuses.empty();
    }
    // Looks at the latest percent only: waiting for 10 with reports 3, 7, 12 succeeds at 12. A
    // status also ends the wait, so a conversion that fails early does not use up the limit. There
    // is no settling time here, so the caller can act while the conversion is still running.
    bool WaitForPercent(int percent, int limitMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (statuses.empty() && (percents.empty() || percents.back() < percent) && timer.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !percents.empty() && percents.back() >= percent;
    }

    std::vector<int> statuses;
    // Each progress signal appends to all three vectors, so an index means the same report in each
    // until a test clears one of them alone.
    std::vector<int> percents;
    std::vector<int> elapsedSeconds;
    std::vector<int> remainingSeconds;
};

class ConversionControllerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // both must be static. The object is never deleted and serves the whole process, which may
        // hold only one.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/vistrel-conversion-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        s_folder = pattern;
        Testing::SourceSpec spec;
        spec.path = s_folder + "/video_1.mp4";
        spec.seconds = 2.0;
        std::string error;
        ASSERT_TRUE(Testing::WriteSource(spec, &error)) << error;
        s_source = spec.path;
    }
    static void TearDownTestSuite() { std::system(("rm -rf '" + s_folder + "'").c_str()); }

public:
    // The same file serves as picture and sound source. The key names are what the controller is
    // given, so their spelling must stay as it is. Public because the free function Convert calls
    // it from outside the fixture.
    static Core::Property Request(std::string const& source, std::string const& output)
    {
        Core::Property request("ConvertationSettins");
        request.Add(Core::Property("videoFileName", source));
        request.Add(Core::Property("audioFileName", source));
        request.Add(Core::Property("outputFilePath", output));
        return request;
    }

protected:
    static std::vector<boost::intrusive_ptr<Conf::IPreset const>> StandardPresets()
    {
        return ClientAPI::PresetStorage::ReadFile(VISTREL_SOURCE_DIR "/resources/Presets-utf8.json", false);
    }

    // Reads the preset file again on each call; the returned pointer keeps the preset alive after
    // the list is gone. An unknown id gives null.
    static boost::intrusive_ptr<Conf::IPreset const> Preset(std::string const& id)
    {
        for (auto const& preset : StandardPresets()) {
            if (preset->GetId() == id)
                return preset;
        }
        return nullptr;
    }

    static std::string s_folder;
    static std::string s_source;
};

std::string ConversionControllerTest::s_folder;
std::string ConversionControllerTest::s_source;

// A preset names a muxer while the probe reports the demuxer that opened the file, and FFmpeg uses
// one demuxer for a whole family of formats. So "ipod" is expected back as the long mov/mp4 name,
// while "avi" is the same on both sides.
std::string DemuxerOf(std::string const& container)
{
    if (container == "mp4" || container == "ipod")
        return "mov,mp4,m4a,3gp,3g2,mj2";
    if (container == "webm")
        return "matroska,webm";
    return container;
}

// A missing key gives 0, which the size and rate checks read as "same as the source".
long long Int(Core::Property const& tree, std::string const& name)
{
    return tree.ChildExists(name) ? tree[name].GetInt64() : 0;
}

TEST_F(ConversionControllerTest, EveryStandardPresetConvertsTheRecording)
{
    Testing::MediaFacts const source = Testing::Probe(s_source);
    ASSERT_TRUE(source.opened);
    auto const presets = StandardPresets();
    // Without a minimum, an empty preset list would let the loop below pass without converting
    // anything.
    ASSERT_GE(presets.size(), 6u);
    for (auto const& preset : presets) {
        SCOPED_TRACE(preset->GetId());
        std::string const output = s_folder + "/" + preset->GetId() + "." + preset->GetFileExtension();
        boost::intrusive_ptr<ConversionController> controller = ConversionController::Create();
        // Declared after the controller, so it is destroyed first and its connections are gone
        // before the controller's reference is released.
        Listener listener(controller.get());
        controller->Initialize(Request(s_source, output), preset);
        controller->Start();
        ASSERT_TRUE(listener.WaitForStatus());
        // Comparing the whole vector checks the value and the count together: a second status
        // fails as well as a wrong one.
        EXPECT_EQ(std::vector<int>{3}, listener.statuses);
        ASSERT_FALSE(listener.percents.empty());
        EXPECT_EQ(100, listener.percents.back());

        Testing::MediaFacts const out = Testing::Probe(output);
        ASSERT_TRUE(out.opened);
        EXPECT_EQ(DemuxerOf(preset->GetFormat()["container"].GetString()), out.container);
        // Compared with the output after the loop, so an audio-only preset also fails if its file
        // contains a video stream.
        bool wantsVideo = false, wantsAudio = false;
        for (std::size_t i = 0; i < preset->GetStreamCount(); ++i) {
            Core::Property const& stream = preset->GetStream(i);
            if (preset->GetStreamKind(i) == Conf::IPreset::STREAM_VIDEO) {
                wantsVideo = true;
                Core::Property const& codec = stream[Conf::IPreset::KEY_FILTER_VIDEO_CODEC];
                EXPECT_EQ(codec["codec_id"].GetString(), out.videoCodec);
                long long const width = Int(codec, "width");
                long long const height = Int(codec, "height");
                EXPECT_EQ(width > 0 ? width : source.width, out.width);
                EXPECT_EQ(height > 0 ? height : source.height, out.height);
                long long const rate = Int(codec, "frame_rate_num");
                // The cast keeps the division from dropping the fraction: 30000 over 1001 has to
                // give 29.97, not 29. The denominator is read only when the preset states a rate.
                double const fps = rate > 0 ? double(rate) / Int(codec, "frame_rate_den") : source.frameRate;
                EXPECT_NEAR(fps, out.frameRate, 0.01);
                // The length may differ by one output picture, about 0.033 s at 30 pictures a
                // second.
                EXPECT_NEAR(source.videoDuration, out.videoDuration, 1.0 / fps + 1e-6);
                EXPECT_NEAR(source.duration, out.duration, 1.0 / fps + 1e-6);
            } else {
                wantsAudio = true;
                Core::Property const& codec = stream[Conf::IPreset::KEY_FILTER_AUDIO_CODEC];
                EXPECT_EQ(codec["codec_id"].GetString(), out.audioCodec);
                EXPECT_EQ(Int(codec, "sample_rate"), out.sampleRate);
                EXPECT_EQ(2, out.channels);
                // Audio codecs work in blocks of samples, so the length cannot match exactly; an
                // AAC block of 1024 samples lasts about 23 ms at 44100 Hz.
                EXPECT_NEAR(source.audioDuration, out.audioDuration, 0.05);
            }
        }
        EXPECT_EQ(wantsVideo, out.hasVideo);
        EXPECT_EQ(wantsAudio, out.hasAudio);
    }
}

TEST_F(ConversionControllerTest, RecordingsInBothRecordedFormatsConvert)
{
    // The recorder writes fragmented MP4 (H.264 + AAC) or AVI (Motion JPEG + AAC).
    Testing::SourceSpec fragmented;
    fragmented.path = s_folder + "/video_fragmented.mp4";
    // A new fragment starts at each key frame or after 250000 microseconds, so the index is spread
    // over the file instead of standing in one place.
    fragmented.muxerOptions = "movflags=frag_keyframe+empty_moov+delay_moov:frag_duration=250000";
    Testing::SourceSpec avi;
    avi.path = s_folder + "/video_mjpeg.avi";
    avi.container = "avi";
    avi.videoEncoder = "mjpeg";
    for (Testing::SourceSpec const& spec : {fragmented, avi}) {
        SCOPED_TRACE(spec.path);
        std::string error;
        ASSERT_TRUE(Testing::WriteSource(spec, &error)) << error;
        std::string const output = spec.path + ".720p.mp4";
        boost::intrusive_ptr<ConversionController> controller = ConversionController::Create();
        Listener listener(controller.get());
        controller->Initialize(Request(spec.path, output), Preset("mp4_h264_720p"));
        controller->Start();
        ASSERT_TRUE(listener.WaitForStatus());
        EXPECT_EQ(std::vector<int>{3}, listener.statuses);
        EXPECT_EQ(100, listener.percents.back());
        Testing::MediaFacts const in = Testing::Probe(spec.path);
        Testing::MediaFacts const out = Testing::Probe(output);
        EXPECT_EQ(1280, out.width);
        // The 720p preset is expected to give 30 pictures a second whatever the source has: 2 s of
        // input should become 60 pictures, give or take one.
        EXPECT_NEAR(in.videoDuration * 30, double(out.videoFrames), 1.0);
        EXPECT_NEAR(in.videoDuration, out.videoDuration, 1.0 / 30 + 1e-6);
        EXPECT_NEAR(in.audioDuration, out.audioDuration, 0.05);
    }
}

// What ffprobe reads of a file's first video stream: "r_frame_rate,avg_frame_rate,time_base".
std::string ProbedVideoRates(std::string const& path)
{
    // The path stands in single quotes for the shell, so it must not contain one. If ffprobe
    // cannot run, the result is an empty text and the caller's comparison fails.
    std::string const command = "ffprobe -v error -select_streams v:0 -show_entries "
                                "stream=r_frame_rate,avg_frame_rate,time_base -of csv=p=0 '" + path + "'";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe))
            text += buffer;
        pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// A source as the recorder writes it: fragmented MP4, each picture at its capture time on a
// 1/90000 time base a few milliseconds off the frame-rate grid, the first one a little after the
// sound's start.
Testing::SourceSpec RecordedSpec(std::string const& path, int fps, double videoStart)
{
    Testing::SourceSpec spec;
    spec.path = path;
    spec.fps = fps;
    spec.seconds = 3.0;
    spec.muxerOptions = "movflags=frag_keyframe+empty_moov+delay_moov:frag_duration=250000";
    spec.jitter = 0.004;
    spec.videoStart = videoStart;
    return spec;
}

// True only for exactly one status, 3; a timeout, another status or a second one gives false.
// Callers check the preset for null first.
bool Convert(std::string const& source, std::string const& output, boost::intrusive_ptr<Conf::IPreset const> preset)
{
    boost::intrusive_ptr<ConversionController> controller = ConversionController::Create();
    Listener listener(controller.get());
    controller->Initialize(ConversionControllerTest::Request(source, output), preset);
    controller->Start();
    return listener.WaitForStatus() && listener.statuses == std::vector<int>{3};
}

// Each flash's beep less the flash, in seconds (the beep nearest to it, within 0.2 s).
std::vector<double> BeepOffsets(Testing::Events const& events)
{
    std::vector<double> offsets;
    for (double flash : events.flashes) {
        // The start value lies outside the 0.2 s limit, so a flash without a near beep is left out
        // and the result can be shorter than the list of flashes. The sign is kept: a flash at
        // 1.000 with a beep at 1.044 gives +0.044, and a beep before its flash gives a negative
        // offset.
        double best = 1.0;
        for (double beep : events.beeps) {
            if (std::fabs(beep - flash) < std::fabs(best))
                best = beep - flash;
        }
        if (std::fabs(best) < 0.2)
            offsets.push_back(best);
    }
    return offsets;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// two middle values: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

TEST_F(ConversionControllerTest, AConversionKeepsPictureAndSoundWhereTheyWereAgainstEachOther)
{
    // A recording's first picture comes a little after its sound starts; a conversion that starts
    // both at 0 moves every picture that much earlier against the sound.
    struct Case
    {
        int fps;
        double videoStart;
        char const* preset;
    };
    std::vector<Case> const table = {
        {30, 0.044, "mp4_h264_720p"},
        {15, 0.071, "mp4_h264_source"},
        {30, 0.044, "avi_mjpeg_source"},
        {30, 0.035, "webm_vp8_360p"},
    };
    for (Case const& row : table) {
        std::string const name = std::string(row.preset) + "-" + std::to_string(row.fps);
        SCOPED_TRACE(name);
        Testing::SourceSpec spec = RecordedSpec(s_folder + "/flash-" + name + "-source.mp4", row.fps, row.videoStart);
        spec.flashAndBeep = true;
        std::string error;
        ASSERT_TRUE(Testing::WriteSource(spec, &error)) << error;
        auto const preset = Preset(row.preset);
        ASSERT_TRUE(preset);
        std::string const output = s_folder + "/flash-" + name + "." + preset->GetFileExtension();
        ASSERT_TRUE(Convert(spec.path, output, preset));

        std::vector<double> const before = BeepOffsets(Testing::FindFlashesAndBeeps(spec.path));
        std::vector<double> const after = BeepOffsets(Testing::FindFlashesAndBeeps(output));
        size_t const flashes = Testing::FlashTimes(spec).size();
        // The source must be measured completely before it can serve as the reference; the
        // converted file may lose one flash.
        ASSERT_EQ(flashes, before.size()) << "the fixture shows every flash with its beep";
        ASSERT_GE(after.size(), flashes - 1);
        // Half a picture of the output's rate at most: the flash falls into the nearest picture.
        double const outputRate = std::string(row.preset).find("source") != std::string::npos ? row.fps : 30;
        // 0.0227 s at 30 pictures a second and 0.0393 s at 15. Each videoStart in the table is
        // larger than its row's tolerance, so a conversion that starts both streams at 0 fails;
        // keep that true when adding rows.
        double const tolerance = 0.5 / outputRate + 0.006;
        EXPECT_NEAR(Median(before), Median(after), tolerance);
        // The median would hide a single misplaced flash, so each one is checked too, with one
        // more picture of room: about 0.056 s at 30.
        for (double offset : after)
            EXPECT_NEAR(Median(before), offset, tolerance + 1.0 / outputRate);
    }
}

TEST_F(ConversionControllerTest, ASourceSizeConversionStatesTheRateTheRecordingWasMadeAt)
{
    // The recording's pictures are a few milliseconds off the grid, so their measured average
    // rate is a long fraction; the converted file states the rate the recording was made at.
    struct Case
    {
        int fps;
        char const* preset;
    };
    std::vector<Case> const table = {
        {30, "mp4_h264_source"}, {15, "mp4_h264_source"}, {30, "avi_mjpeg_source"}, {15, "avi_mjpeg_source"}};
    for (Case const& row : table) {
        std::string const name = std::string(row.preset) + "-" + std::to_string(row.fps);
        SCOPED_TRACE(name);
        Testing::SourceSpec const spec = RecordedSpec(s_folder + "/rate-" + name + "-source.mp4", row.fps, 0.044);
        std::string error;
        ASSERT_TRUE(Testing::WriteSource(spec, &error)) << error;
        auto const preset = Preset(row.preset);
        ASSERT_TRUE(preset);
        std::string const output = s_folder + "/rate-" + name + "." + preset->GetFileExtension();
        ASSERT_TRUE(Convert(spec.path, output, preset));
        std::string const rate = std::to_string(row.fps) + "/1";
        std::string const probed = ProbedVideoRates(output);
        // Cutting at the last comma removes the time base, which is not under test:
        // "30/1,30/1,1/15360" becomes "30/1,30/1". Both the nominal and the average rate must
        // match.
        EXPECT_EQ(rate + "," + rate, probed.substr(0, probed.rfind(','))) << probed;
        EXPECT_NEAR(spec.seconds * row.fps, double(Testing::Probe(output).videoFrames), 2.0);
    }
}

TEST_F(ConversionControllerTest, MissingOrCorruptSourceGivesStatusFourOnceAndNoThree)
{
    std::string const garbage = s_folder + "/garbage.mp4";
    {
        // The bytes come from a formula, so each run gets the same file. The inner scope closes
        // it, which flushes the data before the controller reads it.
        std::ofstream file(garbage, std::ios::binary);
        for (int i = 0; i < 50000; ++i)
            file.put(char((i * 131) ^ (i >> 3)));
    }
    // One controller serves both sources, so the second round also shows that it can be
    // initialized again after a failure.
    boost::intrusive_ptr<ConversionController> controller = ConversionController::Create();
    Listener listener(controller.get());
    for (std::string const& source : {s_folder + "/missing.mp4", garbage}) {
        SCOPED_TRACE(source);
        listener.statuses.clear();
        controller->Initialize(Request(source, s_folder + "/failed.mp4"), Preset("mp4_h264_720p"));
        controller->Start();
        ASSERT_TRUE(listener.WaitForStatus());
        EXPECT_EQ(std::vector<int>{4}, listener.statuses);
        controller->Stop();  // as the player does when the source cannot be opened
        // Delivers whatever Stop may have queued, so that an extra status would show in the next
        // check.
        QCoreApplication::processEvents();
        EXPECT_EQ(std::vector<int>{4}, listener.statuses);
    }
}

TEST_F(ConversionControllerTest, StopHalfWayGivesStatusThreeOnce)
{
    Testing::SourceSpec spec;
    spec.path = s_folder + "/long.mp4";
    // Ten seconds scaled up to 1080p is meant to be enough work for Stop to arrive well before the
    // end.
    spec.seconds = 10.0;
    spec.width = 640;
    spec.height = 480;
    std::string error;
    ASSERT_TRUE(Testing::WriteSource(spec, &error)) << error;
    boost::intrusive_ptr<ConversionController> controller = ConversionController::Create();
    Listener listener(controller.get());
    std::string const output = s_folder + "/stopped.mp4";
    controller->Initialize(Request(spec.path, output), Preset("mp4_h264_1080p"));
    controller->Start();
    ASSERT_TRUE(listener.WaitForPercent(10));
    controller->Stop();
    ASSERT_TRUE(listener.WaitForStatus());
    EXPECT_EQ(std::vector<int>{3}, listener.statuses);
    // Shows that the conversion was really cut short; status 3 alone would look the same after a
    // full run.
    EXPECT_LT(listener.percents.back(), 100);
    Testing::MediaFacts const out = Testing::Probe(output);
    // A stopped conversion must still leave a file that opens, only a shorter one.
    EXPECT_TRUE(out.opened);
    EXPECT_LT(out.videoDuration, 10.0);
}

TEST_F(ConversionControllerTest, SecondConversionRegistersOnceAndReportsOnce)
{
    boost::intrusive_ptr<ConversionController> controller = ConversionController::Create();
    Listener listener(controller.get());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        listener.statuses.clear();
        // Percents start low again in the second run, so old values would break the strictly
        // rising check below.
        listener.percents.clear();
        controller->Initialize(Request(s_source, s_folder + "/again" + std::to_string(run) + ".mp4"),
                               Preset("mp4_h264_480p"));
        controller->Start();
        ASSERT_TRUE(listener.WaitForStatus());
        EXPECT_EQ(std::vector<int>{3}, listener.statuses);
        // A receiver registered twice would report every step twice.
        for (size_t i = 1; i < listener.percents.size(); ++i)
            EXPECT_GT(listener.percents[i], listener.percents[i - 1]);
    }
}

TEST_F(ConversionControllerTest, ReleasingTheControllerDuringAConversionStopsItSafely)
{
    Testing::SourceSpec spec;
    spec.path = s_folder + "/released.mp4";
    spec.seconds = 10.0;
    spec.width = 640;
    spec.height = 480;
    std::string error;
    ASSERT_TRUE(Testing::WriteSource(spec, &error)) << error;
    std::string const output = s_folder + "/released-out.mp4";
    // Lives on the heap, outside the inner scope, so that it outlasts the controller and can still
    // receive signals sent around its release.
    Listener* listener = nullptr;
    {
        boost::intrusive_ptr<ConversionController> controller = ConversionController::Create();
        listener = new Listener(controller.get());
        controller->Initialize(Request(spec.path, output), Preset("mp4_h264_1080p"));
        controller->Start();
        ASSERT_TRUE(listener->WaitForPercent(5));
    }  // the last reference goes while the workers run
    // Pumps events for a fixed time instead of using WaitForStatus, because here no status at all
    // is as acceptable as one.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_LE(listener->statuses.size(), 1u);
    delete listener;
    EXPECT_TRUE(Testing::Probe(output).opened) << "the stopped conversion's file is finished";
}

}  // namespace
