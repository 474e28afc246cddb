// Recordings through the converter, read back with libavformat.

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <boost/exception/diagnostic_information.hpp>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/samplefmt.h>
}

#include "MediaTestUtil.h"
#include "sdk/conf/FormatFile.h"
#include "sdk/media/CoreManager.h"
#include "sdk/proc/DataOutputFF.h"
#include "sdk/proc/Converter.h"
#include "sdk/proc/ProcessingError.h"
#include "tests/support/core/WaitUntil.h"

using namespace Tolbek;
using namespace MediaTest;

namespace {

// Runs body in a child process whose files may not grow beyond limit bytes (a write past it fails,
// as on a full disk) and gives the child's exit code: body's result, 3 when it threw, -1 when the
// child could not be made or did not exit.
int ExitCodeWithFileSizeLimit(rlim_t limit, std::function<int()> const& body)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        int code = 3;
        try {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit size = {limit, limit};
            setrlimit(RLIMIT_FSIZE, &size);
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Records what the converter reports. Errors may arrive from another thread while the test runs,
// so the list is locked; the counters are plain, and the tests read them only after Stop or after
// the converter is gone.
class Events : public Proc::IConverterEvents {
public:
    void OnException(Proc::IConverter&, boost::exception_ptr error) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Kept as text, so that a test can search for the message without rethrowing the
        // exception.
        errors.push_back(boost::diagnostic_information(error));
    }
    void OnProgress(Proc::IConverter&, int, long long, int, int) override {}
    void OnStart(Proc::IConverter&) override { ++starts; }
    void OnPause(Proc::IConverter&) override { ++pauses; }
    void OnResume(Proc::IConverter&) override { ++resumes; }
    void OnStop(Proc::IConverter&) override { ++stops; }

    // Returns a copy made under the lock, so the caller can go through it while further errors
    // come in.
    std::vector<std::string> Errors()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return errors;
    }

    int starts = 0, pauses = 0, resumes = 0, stops = 0;

private:
    std::mutex m_mutex;
    std::vector<std::string> errors;
};

// The parameter of the ConverterFormats tests: a container, the video codec that goes into it and
// whether the encoders put their headers into the extradata.
struct Codec {
    std::string container;
    std::string videoCodec;
    bool globalHeader;
};

// The video chain of a capture pipeline: resize to the given size, then the encoder with the
// capture settings (constant bit rate at three times the default, ultrafast main fastdecode).
boost::intrusive_ptr<Proc::IEncoder> VideoChain(boost::intrusive_ptr<Proc::IStreamVideo> source, std::string const& codec,
                                                int width, int height, double fps, bool globalHeader)
{
    // The stages are linked from source to encoder, each taking the one before it as its input.
    // The caller gets only the encoder, which it can hand to a converter or read directly.
    auto& core = Core::CoreManager::Instance();
    boost::intrusive_ptr<Proc::IFilterResize> resize = core.GetFilterFactory()->CreateResize(source);
    resize->SetFrameSize(Proc::IResize::FRAME_SIZE_CUSTOM);
    resize->SetCustomSize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1, 1);
    resize->SetMode(Proc::IResize::MODE_AUTO);
    const long long bitrate = Conf::GetDefaultVideoBitrate(codec, width, height, fps, -1);
    boost::intrusive_ptr<Conf::IFormatCodec> helper = Conf::CreateDataHelper(Conf::PresetKeys::KEY_FILTER_VIDEO_CODEC, codec);
    Core::Property& d = helper->GetProperty();
    d.Replace(Core::Property(Conf::IFormatCodec::TAG_BITRATE_MODE, Conf::IFormatCodec::TAG_BITRATE_MODE_CBR));
    d.Replace(Core::Property(Conf::IFormatCodec::TAG_BITRATE, bitrate * 3));
    // With a global header the parameter sets go into the extradata, where mp4 keeps them, and are
    // not repeated in the packets.
    d.Replace(Core::Property(Conf::IFormatCodec::TAG_GLOBAL_HEADER, globalHeader));
    // Preset, profile and tune are x264 options, so another codec gets no child with encoder
    // options.
    if (codec == Conf::IFormatCodecVideo::CODEC_ID_H264) {
        Core::Property& o = d.SetChild(Conf::IFormatCodec::TAG_CODEC_OPTIONS_ENCODE);
        o.Replace(Core::Property(Conf::IFormatCodec::TAG_PRESET, Conf::IFormatCodecVideo::TAG_X264_PRESET_ULTRAFAST));
        o.Replace(Core::Property(Conf::IFormatCodec::TAG_PROFILE, Conf::IFormatCodecVideo::TAG_X264_PROFILE_MAIN));
        o.Replace(Core::Property(Conf::IFormatCodecVideo::TAG_X264_TUNE, Conf::IFormatCodecVideo::TAG_X264_TUNE_FASTDECODE));
    }
    return core.GetCodecFactory()->CreateVideoEncoder(resize, d);
}

// The sound chain: volume, format conversion, AAC at 256 kbit/s under the old encoder name.
boost::intrusive_ptr<Proc::IEncoder> AudioChain(boost::intrusive_ptr<Proc::IStreamAudio> source, Conf::ChannelLayout layout,
                                                int rate, bool globalHeader)
{
    auto& core = Core::CoreManager::Instance();
    auto volume = core.GetFilterFactory()->CreateAudioVolume(source);
    auto format = core.GetFilterFactory()->CreateAudioFormatConverter(volume);
    // Whatever the source delivers, the encoder sees S16 in this layout and rate. A stereo source
    // at 48000 can therefore feed a mono encoder at 22050.
    format->SetOutputFormat(layout, rate, Conf::IFormatCodecAudio::TAG_SAMPLE_FMT_S16);
    auto d = Conf::IFormatCodecAudio::Create();
    Core::Property& p = d->GetProperty();
    p.Replace(Core::Property(Conf::IFormatCodec::TAG_CODEC_ID, Conf::CodecIDToTextID(AV_CODEC_ID_AAC)));
    p.Replace(Core::Property(Conf::IFormatCodec::TAG_NAME, "libvo_aacenc"));
    p.Replace(Core::Property(Conf::IFormatCodec::TAG_BITRATE_MODE, Conf::IFormatCodec::TAG_BITRATE_MODE_CBR));
    p.Replace(Core::Property(Conf::IFormatCodec::TAG_BITRATE, 256000LL));
    p.Replace(Core::Property(Conf::IFormatCodec::TAG_TWO_PASS_ENCODING, false));
    p.Replace(Core::Property(Conf::IFormatCodec::TAG_LOSSLESS, false));
    p.Replace(Core::Property(Conf::IFormatCodec::TAG_GLOBAL_HEADER, globalHeader));
    return core.GetCodecFactory()->CreateAudioEncoder(format, p);
}

// Builds a converter with events and muxer set; the caller adds streams and starts it. The
// container comes from its own argument and not from the ending of the path, so even a device can
// be the target. The events are passed as a bare pointer, so the tests declare them before the
// converter and they outlive it.
boost::intrusive_ptr<Proc::IConverter> MakeConverter(std::string const& path, std::string const& container, Events* events)
{
    boost::intrusive_ptr<Proc::IConverter> converter = Proc::ConverterSimple::Create();
    converter->SetEvents(events);
    auto output = Core::DataOutputFF::Create(path);
    auto format = Conf::IFormatFile::Create();
    format->GetProperty().Replace(Core::Property(Conf::IFormatFile::TAG_CONTAINER, container));
    converter->SetMuxer(Core::CoreManager::Instance().GetMuxerFactory()->CreateMuxer(*format, output));
    return converter;
}

// Adds nothing to the fixture; it only gives the TEST_P cases a name and a parameter type.
class ConverterFormats : public ::testing::TestWithParam<Codec> {};

// How far behind what an MP4 file holds the length in its header may lag: a fragment (a quarter
// of a second at most, cut before the packet that would make it longer), and a picture and a
// sound packet more.
constexpr double FRAGMENT = 0.25 + 1.0 / 30 + 0.025;

double HeldLength(FileInfo const& info) { return std::max(info.videoEnd, info.audioEnd); }

std::string Joined(std::vector<std::string> const& lines)
{
    std::string all;
    for (std::string const& line : lines)
        all += line;
    return all;
}

TEST_P(ConverterFormats, WritesBothStreamsThatReadBackAsFed)
{
    const Codec c = GetParam();
    const std::string path = TempPath("rec." + c.container);
    const int frames = 90;
    const double fps = 30;
    Events events;
    {
        auto converter = MakeConverter(path, c.container, &events);
        converter->AddStream(VideoChain(new SyntheticVideo(320, 240, fps, frames), c.videoCodec, 320, 240, fps, c.globalHeader));
        converter->AddStream(AudioChain(new SyntheticAudio(Conf::CHANNEL_LAYOUT_STEREO, 48000, 3.0), Conf::CHANNEL_LAYOUT_STEREO,
                                        48000, c.globalHeader));
        converter->Start();
        converter->Stop();
        EXPECT_FALSE(converter->HasFailed());
    }
    EXPECT_TRUE(events.Errors().empty()) << events.Errors().front();
    EXPECT_EQ(events.starts, 1);
    EXPECT_EQ(events.stops, 1);

    FileInfo info = ReadFile(path, 20);
    ASSERT_TRUE(info.opened) << info.error;
    EXPECT_EQ(info.streams, 2);
    EXPECT_TRUE(info.errors.empty()) << Joined(info.errors);
    EXPECT_EQ(info.videoCodec, c.videoCodec);
    EXPECT_EQ(info.audioCodec, "aac");
    EXPECT_EQ(info.rateNum, 30) << "the frame rate as readers find it";
    EXPECT_EQ(info.rateDen, 1);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_NEAR(info.videoPackets, frames, 1);
    EXPECT_NEAR(info.videoDecoded, frames, 1);
    EXPECT_NEAR(info.videoFirst, 0.0, 1e-3); // the sound's encoder delay shifts no picture
    EXPECT_NEAR(info.videoEnd - info.videoFirst, frames / fps, 1.0 / fps + 1e-6);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_NEAR(static_cast<double>(info.audioSamples) / info.sampleRate, 3.0, 0.05);
    EXPECT_NEAR(DominantFrequency(info.audio, info.sampleRate), 440.0, 5.0);
    ASSERT_GE(info.pictures.size(), 20u);
    EXPECT_LT(PictureDifference(info.pictures[0], 320, 240, 0), 6.0);
    EXPECT_LT(PictureDifference(info.pictures[19], 320, 240, 19), 6.0);
    if (c.globalHeader) {
        EXPECT_TRUE(info.videoExtradata);
        EXPECT_TRUE(info.audioExtradata);
    }
    if (c.container == "mp4") {
        // The finished file states its length in its header, where players read it.
        const StoredLengths stored = ReadStoredLengths(path);
        ASSERT_TRUE(stored.found);
        EXPECT_NEAR(stored.movie, 3.0, 0.002);
        EXPECT_EQ(stored.fragments, -1) << "the finished file has one index, no fragments";
        ASSERT_EQ(stored.tracks.size(), 2u);
        EXPECT_NEAR(stored.tracks[0], frames / fps, 0.002);
        EXPECT_NEAR(stored.tracks[1], 3.0, 0.002);
        ASSERT_EQ(stored.media.size(), 2u);
        EXPECT_NEAR(stored.media[0], frames / fps, 0.002);
        EXPECT_NEAR(stored.media[1], 3.0, 0.05); // with the encoder's delay, which the edit list takes off
    }
    std::remove(path.c_str());
}

// The container alone names each case, and test names must be unique: a second codec in the same
// container needs a longer name here.
INSTANTIATE_TEST_SUITE_P(Containers, ConverterFormats,
                         ::testing::Values(Codec{"mp4", "h264", true}, Codec{"avi", "mjpeg", false}),
                         [](auto const& info) { return info.param.container; });

// After a pause the buffered stream shifts later stamps back by the paused time, which need not be
// a whole number of frames: stamps may round onto an index already used. The first such picture
// moves on a slot, the one after it is left out, and the rest are in their own slots again.
TEST_P(ConverterFormats, StampsShiftedByAPauseLeaveNoGapAndNoError)
{
    const Codec c = GetParam();
    const std::string path = TempPath("pause." + c.container);
    const double fps = 30;
    auto stamp = [fps](int n) {
        const double t = n < 45 ? n / fps : (n - 0.6) / fps;
        return static_cast<long long>(t * 1e6);
    };
    Events events;
    {
        auto converter = MakeConverter(path, c.container, &events);
        converter->AddStream(VideoChain(new SyntheticVideo(160, 120, fps, 90, stamp), c.videoCodec, 160, 120, fps, c.globalHeader));
        converter->AddStream(AudioChain(new SyntheticAudio(Conf::CHANNEL_LAYOUT_MONO, 44100, 3.0), Conf::CHANNEL_LAYOUT_MONO,
                                        44100, c.globalHeader));
        converter->Start();
        converter->Stop();
        EXPECT_FALSE(converter->HasFailed());
    }
    EXPECT_TRUE(events.Errors().empty()) << events.Errors().front();
    FileInfo info = ReadFile(path);
    ASSERT_TRUE(info.opened) << info.error;
    EXPECT_EQ(info.videoPackets, 89);
    ASSERT_EQ(info.videoStamps.size(), 89u);
    for (std::size_t i = 1; i < info.videoStamps.size(); ++i) {
        const double step = info.videoStamps[i] - info.videoStamps[i - 1];
        EXPECT_GT(step, 0.0) << "frame " << i;
        EXPECT_LT(step, 1.5 / fps) << "gap before frame " << i;
    }
    EXPECT_NEAR(info.videoStamps.back(), 88 / fps, 1e-3) << "the last picture in the slot nearest its stamp";
    std::remove(path.c_str());
}

// Pictures stamped with their capture times, a few milliseconds off the frame rate's grid, take
// the grid's slots: each the nearest one, or the next one when a picture before it took that; a
// late picture leaves a slot empty. A picture whose slot a moved picture took is left out, so a
// run of pictures one a slot is not kept a slot late after a burst.
TEST_P(ConverterFormats, PicturesTakeTheNearestFreeSlotOfTheFrameRate)
{
    const Codec c = GetParam();
    const std::string path = TempPath("slots." + c.container);
    struct Case {
        long long stampMs;
        int slot;   // -1: left out
    };
    const std::vector<Case> cases = {
        {0, 0},   {35, 1},  {62, 2},   {84, 3},   // a few ms off
        {95, 4},                                  // nearest slot 3 is taken: moved on
        {140, -1},                                // nearest 4 is the moved one's: left out
        {240, 7}, {266, 8},                       // late: slots 5 and 6 stay empty
        {301, 9}, {333, 10}, {370, 11}, {398, 12}, // back on the grid
        {430, 13}, {445, 14},                     // moved on once
        {500, 15}, {535, 16},                     // and in step again
    };
    Events events;
    {
        auto converter = MakeConverter(path, c.container, &events);
        auto stamp = [&cases](int n) { return cases[static_cast<std::size_t>(n)].stampMs * 1000; };
        converter->AddStream(VideoChain(new SyntheticVideo(160, 120, 30, static_cast<int>(cases.size()), stamp), c.videoCodec,
                                        160, 120, 30, c.globalHeader));
        converter->Start();
        converter->Stop();
        EXPECT_FALSE(converter->HasFailed());
    }
    EXPECT_TRUE(events.Errors().empty()) << events.Errors().front();
    FileInfo info = ReadFile(path);
    ASSERT_TRUE(info.opened) << info.error;
    EXPECT_TRUE(info.errors.empty()) << Joined(info.errors);
    const std::vector<double>& stamps = info.videoStamps;
    std::vector<int> slots;
    for (double t : stamps)
        slots.push_back(static_cast<int>(std::lround(t * 30)));
    std::vector<int> expected;
    for (Case const& k : cases)
        if (k.slot >= 0)
            expected.push_back(k.slot);
    EXPECT_EQ(info.videoDecoded, static_cast<int>(expected.size())) << "every picture not left out is kept";
    EXPECT_EQ(slots, expected);
    for (double t : stamps)
        EXPECT_NEAR(t * 30, std::round(t * 30), 1e-3) << "on the grid: " << t;
    std::remove(path.c_str());
}

// Readers find the rate a recording was made at, whatever the jitter of its pictures' stamps.
TEST_P(ConverterFormats, TheFrameRateReadIsTheRecordingsOwn)
{
    const Codec c = GetParam();
    for (int fps : {30, 15, 10, 60}) {
        SCOPED_TRACE(fps);
        const std::string path = TempPath("rate." + c.container);
        const int frames = 3 * fps;
        // Up to 5 ms early or late, as grabs come back from a busy X server.
        auto stamp = [fps](int n) { return std::llround(n * 1000000.0 / fps) + ((n * 7919) % 11 - 5) * 1000; };
        Events events;
        {
            auto converter = MakeConverter(path, c.container, &events);
            converter->AddStream(VideoChain(new SyntheticVideo(160, 120, fps, frames, [stamp](int n) { return std::max(0LL, stamp(n)); }),
                                            c.videoCodec, 160, 120, fps, c.globalHeader));
            converter->AddStream(AudioChain(new SyntheticAudio(Conf::CHANNEL_LAYOUT_STEREO, 48000, 3.0), Conf::CHANNEL_LAYOUT_STEREO,
                                            48000, c.globalHeader));
            converter->Start();
            converter->Stop();
        }
        EXPECT_TRUE(events.Errors().empty()) << events.Errors().front();
        FileInfo info = ReadFile(path);
        ASSERT_TRUE(info.opened) << info.error;
        EXPECT_TRUE(info.errors.empty()) << Joined(info.errors);
        EXPECT_EQ(info.rateNum, fps);
        EXPECT_EQ(info.rateDen, 1);
        EXPECT_EQ(info.videoDecoded, frames);
        std::remove(path.c_str());
    }
}

// A full disk: a write fails in the middle of a fragment (or a packet). The file is cut back to the
// end of what was written whole, so what it keeps decodes without an error and states its length.
TEST_P(ConverterFormats, AWriteFailureCutsTheFileBackToItsLastWholePart)
{
    const Codec c = GetParam();
    const std::string path = TempPath("full." + c.container);
    const rlim_t limit = 250 * 1024; // the file may not grow beyond this: writes past it fail
    const int code = ExitCodeWithFileSizeLimit(limit, [&] {
        Events events;
        auto converter = MakeConverter(path, c.container, &events);
        converter->AddStream(VideoChain(new SyntheticVideo(320, 240, 30, 300), c.videoCodec, 320, 240, 30, c.globalHeader));
        converter->AddStream(AudioChain(new SyntheticAudio(Conf::CHANNEL_LAYOUT_STEREO, 48000, 10.0),
                                        Conf::CHANNEL_LAYOUT_STEREO, 48000, c.globalHeader));
        converter->Start();
        converter->Stop();
        return converter->HasFailed() && !events.Errors().empty() ? 0 : 4;
    });
    ASSERT_EQ(code, 0) << "the failure was not reported (4), the writer broke (3) or the child did not exit (-1)";
    struct stat file;
    ASSERT_EQ(stat(path.c_str(), &file), 0) << "the file is kept";
    EXPECT_LT(file.st_size, static_cast<off_t>(limit));
    FileInfo info = ReadFile(path);
    ASSERT_TRUE(info.opened) << info.error;
    EXPECT_TRUE(info.errors.empty()) << Joined(info.errors);
    EXPECT_GT(HeldLength(info), 0.5) << "what was written before the failure is kept";
    if (c.container == "mp4") {
        const std::vector<std::string> boxes = TopLevelBoxes(path);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back(), "mdat") << "ends with a whole fragment";
        const StoredLengths stored = ReadStoredLengths(path);
        EXPECT_LE(stored.movie, HeldLength(info) + 0.002);
        EXPECT_GE(stored.movie, HeldLength(info) - 0.025) << "the header states the length of the whole fragments";
        EXPECT_DOUBLE_EQ(stored.fragments, stored.movie);
    }
    std::remove(path.c_str());
}

// A finished MP4 recording holds one movie box that lists every sample where the fragments had it,
// and nothing that makes it read as fragmented; readers find the same packets in it as in the
// fragmented form it had until the finish.
TEST(Mp4Index, AFinishedRecordingReadsFromOneIndexAsFromItsFragments)
{
    const std::string path = TempPath("indexed.mp4");
    const std::string fragmented = TempPath("fragmented.mp4");
    const double fps = 30;
    const int frames = 120;
    // The first picture comes 44 ms after the start of the sound, as in a recording: its track
    // starts with an empty edit.
    auto stamp = [fps](int n) { return 44000 + std::llround(n * 1000000.0 / fps); };
    Events events;
    {
        auto converter = MakeConverter(path, "mp4", &events);
        converter->AddStream(VideoChain(new SyntheticVideo(320, 240, fps, frames, stamp), "h264", 320, 240, fps, true));
        converter->AddStream(AudioChain(new SyntheticAudio(Conf::CHANNEL_LAYOUT_STEREO, 48000, 4.0), Conf::CHANNEL_LAYOUT_STEREO,
                                        48000, true));
        converter->Start();
        converter->Stop();
        EXPECT_FALSE(converter->HasFailed());
    }
    EXPECT_TRUE(events.Errors().empty()) << events.Errors().front();

    const std::vector<std::string> boxes = TopLevelBoxes(path);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moov"), 1);
    EXPECT_EQ(boxes.back(), "moov");
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "mfra"), 0);
    EXPECT_GT(std::count(boxes.begin(), boxes.end(), "mdat"), 4) << "the fragments' data stays where it was";
    ASSERT_TRUE(WriteFragmentedForm(path, fragmented));

    const std::vector<std::vector<PacketRecord>> before = ReadPackets(fragmented), after = ReadPackets(path);
    ASSERT_EQ(after.size(), 2u);
    ASSERT_EQ(before.size(), after.size());
    // Read from fragments, a packet has no duration of its own (libavformat guesses one for sound):
    // from the index it lasts until the next packet's decoding time.
    using Packets = std::vector<PacketRecord>;
    struct Field {
        char const* name;
        long long (*get)(Packets const&, std::size_t, bool indexed);
    };
    const Field fields[] = {
        {"pts", [](Packets const& p, std::size_t i, bool) { return p[i].pts; }},
        {"dts", [](Packets const& p, std::size_t i, bool) { return p[i].dts; }},
        {"duration", [](Packets const& p, std::size_t i, bool indexed) { return indexed ? p[i].duration : p[i + 1].dts - p[i].dts; }},
        {"key", [](Packets const& p, std::size_t i, bool) { return static_cast<long long>(p[i].key); }},
        {"size", [](Packets const& p, std::size_t i, bool) { return static_cast<long long>(p[i].size); }},
        {"bytes", [](Packets const& p, std::size_t i, bool) { return static_cast<long long>(p[i].sum); }},
    };
    for (std::size_t s = 0; s < after.size(); ++s) {
        SCOPED_TRACE("stream " + std::to_string(s));
        ASSERT_EQ(after[s].size(), before[s].size());
        EXPECT_GT(after[s].size(), 100u);
        for (Field const& f : fields) {
            int differing = 0;
            const std::size_t compared = after[s].size() - (std::string(f.name) == "duration" ? 1 : 0);
            for (std::size_t i = 0; i < compared; ++i) {
                const long long now = f.get(after[s], i, true), was = f.get(before[s], i, false);
                if (now != was && differing++ == 0)
                    ADD_FAILURE() << f.name << " of packet " << i << ": " << now << ", fragmented " << was;
            }
            EXPECT_EQ(differing, 0) << f.name;
        }
    }

    // It decodes whole and quietly, the first picture where it was.
    const FileInfo info = ReadFile(path), old = ReadFile(fragmented);
    ASSERT_TRUE(info.opened) << info.error;
    EXPECT_TRUE(info.errors.empty()) << Joined(info.errors);
    EXPECT_EQ(info.videoDecoded, frames);
    EXPECT_EQ(info.audioSamples, old.audioSamples);
    EXPECT_NEAR(info.videoFirst, 1.0 / fps, 1e-3) << "the picture at 44 ms goes to the slot at 33 ms";
    EXPECT_DOUBLE_EQ(info.videoFirst, old.videoFirst);

    // The lengths it states are those of what it holds, as the fragmented form stated them.
    const StoredLengths stored = ReadStoredLengths(path), was = ReadStoredLengths(fragmented);
    ASSERT_TRUE(stored.found);
    ASSERT_EQ(stored.tracks.size(), 2u);
    ASSERT_EQ(stored.media.size(), 2u);
    EXPECT_NEAR(stored.tracks[0], (1 + frames) / fps, 0.002);
    EXPECT_NEAR(stored.tracks[1], 4.0, 0.002);
    EXPECT_NEAR(stored.movie, (1 + frames) / fps, 0.002);
    EXPECT_NEAR(stored.media[0], frames / fps, 0.002);
    EXPECT_NEAR(stored.movie, was.movie, 0.002);
    ASSERT_EQ(was.tracks.size(), 2u);
    ASSERT_EQ(was.media.size(), 2u);
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_NEAR(stored.tracks[t], was.tracks[t], 0.002) << t;
        EXPECT_NEAR(stored.media[t], was.media[t], 0.002) << t;
    }

    // A seek lands on the keyframe at or before its target (one a second).
    for (double target : {1.5, 2.2, 3.1}) {
        double time = -1;
        bool key = false;
        ASSERT_TRUE(VideoAfterSeek(path, target, &time, &key)) << target;
        EXPECT_TRUE(key) << target;
        EXPECT_LE(time, target + 1e-3);
        EXPECT_GT(time, target - 1.05);
    }
    std::remove(path.c_str());
    std::remove(fragmented.c_str());
}

// The packets of a short recording, encoded once, so that a file can be written again with the
// same bytes.
struct EncodedStream {
    boost::intrusive_ptr<Proc::IEncoder> encoder;
    std::vector<boost::intrusive_ptr<Proc::IData>> packets;
};

std::vector<EncodedStream> EncodeRecording()
{
    std::vector<EncodedStream> streams(2);
    streams[0].encoder = VideoChain(new SyntheticVideo(160, 120, 30, 60), "h264", 160, 120, 30, true);
    streams[1].encoder = AudioChain(new SyntheticAudio(Conf::CHANNEL_LAYOUT_STEREO, 48000, 2.0), Conf::CHANNEL_LAYOUT_STEREO, 48000, true);
    for (EncodedStream& s : streams)
        while (auto packet = s.encoder->ReadStream())
            s.packets.push_back(packet);
    return streams;
}

// Writes the packets through a muxer, in the order of their decoding times; Finish may throw.
void WriteMp4(std::string const& path, std::vector<EncodedStream> const& streams, boost::intrusive_ptr<Proc::IMuxer>* kept)
{
    auto format = Conf::IFormatFile::Create();
    format->GetProperty().Replace(Core::Property(Conf::IFormatFile::TAG_CONTAINER, std::string("mp4")));
    auto muxer = Core::CoreManager::Instance().GetMuxerFactory()->CreateMuxer(*format, Core::DataOutputFF::Create(path));
    *kept = muxer;
    for (EncodedStream const& s : streams)
        muxer->AddStream(*s.encoder);
    muxer->WriteHeader();
    std::vector<std::size_t> next(streams.size(), 0);
    auto time = [&](std::size_t s) {
        auto const& p = static_cast<Proc::DataPacketFF const&>(*streams[s].packets[next[s]]);
        return p.GetPacket()->dts * av_q2d(p.GetTimeBase());
    };
    for (;;) {
        int pick = -1;
        for (std::size_t s = 0; s < streams.size(); ++s)
            if (next[s] < streams[s].packets.size() && (pick < 0 || time(s) < time(static_cast<std::size_t>(pick))))
                pick = static_cast<int>(s);
        if (pick < 0)
            break;
        const std::size_t s = static_cast<std::size_t>(pick);
        muxer->WritePacket(pick, static_cast<Proc::DataPacketFF const&>(*streams[s].packets[next[s]++]));
    }
    muxer->Finish();
}

std::string Contents(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The disk fills while the index is appended at the finish: the recording is not failed, and the
// file is the fragmented one it was, byte for byte.
TEST(Mp4Index, AFullDiskAtTheFinishLeavesTheFragmentedFile)
{
    const std::vector<EncodedStream> streams = EncodeRecording();
    const std::string indexed = TempPath("whole.mp4"), fragmented = TempPath("whole-fragmented.mp4"), path = TempPath("late-full.mp4");
    boost::intrusive_ptr<Proc::IMuxer> muxer;
    WriteMp4(indexed, streams, &muxer);
    EXPECT_FALSE(muxer->HasFailed());
    muxer.reset();
    ASSERT_TRUE(WriteFragmentedForm(indexed, fragmented));
    const std::string expected = Contents(fragmented);
    const std::size_t indexSize = Contents(indexed).size() - expected.size();
    ASSERT_GT(indexSize, 1000u);

    // The file may grow past its fragmented form by less than the index: the trailer fits, the index not.
    for (rlim_t room : {rlim_t(0), rlim_t(100), rlim_t(indexSize - 1)}) {
        SCOPED_TRACE(room);
        const int code = ExitCodeWithFileSizeLimit(expected.size() + room, [&] {
            boost::intrusive_ptr<Proc::IMuxer> m;
            WriteMp4(path, streams, &m);
            return m->HasFailed() ? 4 : 0;
        });
        ASSERT_NE(code, -1) << "the child did not exit";
        EXPECT_EQ(code, 0) << "the finish threw (3) or the muxer counts as failed (4)";
        const std::string written = Contents(path);
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected) << "the file is not the fragmented one";
        const FileInfo info = ReadFile(path);
        ASSERT_TRUE(info.opened) << info.error;
        EXPECT_TRUE(info.errors.empty()) << Joined(info.errors);
        EXPECT_EQ(info.videoDecoded, 60);
        std::remove(path.c_str());
    }
    std::remove(indexed.c_str());
    std::remove(fragmented.c_str());
}

// Both codecs are fed 4:2:0 pictures, whose chroma covers blocks of 2x2 pixels, so odd sizes are
// rounded down to even ones: 161x121 becomes 160x120. Even sizes stay, down to 2x2.
TEST(Encoders, PictureSizesFollowTheCodecsChromaGrid)
{
    struct Case {
        std::string codec;
        int width, height, encodedWidth, encodedHeight;
    };
    const Case cases[] = {{"h264", 320, 240, 320, 240}, {"h264", 161, 121, 160, 120}, {"h264", 2, 2, 2, 2},
                          {"mjpeg", 161, 121, 160, 120}, {"mjpeg", 640, 360, 640, 360}};
    for (Case const& c : cases) {
        auto encoder = VideoChain(new SyntheticVideo(c.width, c.height, 30, 3), c.codec, c.width, c.height, 30, true);
        // The size is already settled when the encoder has been created, before any packet is
        // read.
        AVCodecParameters const* p = encoder->GetCodecParameters();
        EXPECT_EQ(avcodec_get_name(p->codec_id), c.codec);
        EXPECT_EQ(p->width, c.encodedWidth) << c.codec << " " << c.width;
        EXPECT_EQ(p->height, c.encodedHeight) << c.codec << " " << c.height;
        int packets = 0;
        // ReadStream returns null at the end. Three packets for three pictures show that those the
        // encoder delays come out too.
        while (encoder->ReadStream())
            ++packets;
        EXPECT_EQ(packets, 3);
    }
}

// The six capture qualities: every layout and rate opens the AAC encoder and is cut into frames of
// 1024 samples with nothing lost.
TEST(Encoders, AacTakesEveryCaptureQuality)
{
    struct Case {
        Conf::ChannelLayout layout;
        int rate;
    };
    // The layouts are channel masks: 4 has one bit set and means mono, 3 has two and means stereo.
    // The popcount below turns them into the channel counts 1 and 2.
    for (Case c : {Case{4, 22050}, Case{3, 22050}, Case{4, 44100}, Case{3, 44100}, Case{4, 48000}, Case{3, 48000}}) {
        auto encoder = AudioChain(new SyntheticAudio(Conf::CHANNEL_LAYOUT_STEREO, 48000, 1.0), c.layout, c.rate, true);
        AVCodecParameters const* p = encoder->GetCodecParameters();
        EXPECT_EQ(p->codec_id, AV_CODEC_ID_AAC);
        EXPECT_EQ(p->sample_rate, c.rate);
        EXPECT_EQ(p->ch_layout.nb_channels, __builtin_popcountll(c.layout));
        EXPECT_GT(p->extradata_size, 0);
        long long samples = 0;
        // Starts at the lowest value because the first stamp may be negative by the encoder's
        // delay; each later one must be greater than the one before.
        long long last = std::numeric_limits<long long>::min();
        while (auto packet = encoder->ReadStream()) {
            auto* ff = dynamic_cast<Proc::DataPacketFF*>(packet.get());
            ASSERT_TRUE(ff);
            EXPECT_GT(ff->GetPacket()->pts, last);
            last = ff->GetPacket()->pts;
            samples += ff->GetPacket()->duration;
        }
        // One second of sound plus the encoder's delay, in whole frames.
        EXPECT_GE(samples, c.rate);
        // At 22050 one second needs 22 frames, or 22528 samples, and the limit is 22050 + 3072 =
        // 25122, so at most two more frames pass.
        EXPECT_LE(samples, c.rate + 3 * 1024);
    }
}

// One stream breaks while the other is intact: the error has to be reported once, and both streams
// keep what was good.
TEST(Converter, EncoderFailureReachesOnExceptionAndTheFileIsKept)
{
    const std::string path = TempPath("fail.mp4");
    Events events;
    bool failed = false;
    {
        auto converter = MakeConverter(path, "mp4", &events);
        // The last argument makes picture 30 the broken one. Pictures 0 to 29 come before it,
        // hence the 30 packets expected below.
        converter->AddStream(VideoChain(new SyntheticVideo(160, 120, 30, 90, nullptr, false, 30), "h264", 160, 120, 30, true));
        converter->AddStream(AudioChain(new SyntheticAudio(Conf::CHANNEL_LAYOUT_STEREO, 48000, 3.0), Conf::CHANNEL_LAYOUT_STEREO,
                                        48000, true));
        converter->Start();
        converter->Stop();
        // Copied out because the converter is released at the end of the block, before the file is
        // read.
        failed = converter->HasFailed();
    }
    EXPECT_TRUE(failed);
    ASSERT_EQ(events.Errors().size(), 1u);
    EXPECT_NE(events.Errors()[0].find("Invalid picture for encoding"), std::string::npos) << events.Errors()[0];
    EXPECT_EQ(events.stops, 1);
    FileInfo info = ReadFile(path);
    ASSERT_TRUE(info.opened) << info.error;
    EXPECT_EQ(info.videoPackets, 30); // every picture before the broken one
    // The sound runs its full three seconds although the pictures end after one: a failed stream
    // does not cut off the other.
    EXPECT_NEAR(static_cast<double>(info.audioSamples) / 48000, 3.0, 0.05);
    std::remove(path.c_str());
}

TEST(Converter, WriteFailureIsReportedAndStopStillReturns)
{
    Events events;
    auto converter = MakeConverter("/dev/full", "avi", &events);
    converter->AddStream(VideoChain(new SyntheticVideo(320, 240, 30, 60), "mjpeg", 320, 240, 30, false));
    bool startFailed = false;
    try {
        converter->Start();
    } catch (Proc::ProcessingError const&) {
        startFailed = true;
    }
    // The pictures reach the file on the converter's own threads: a Stop before the first of them
    // was written would find nothing that failed. The failure of the first full buffer is awaited.
    if (!startFailed) {
        EXPECT_TRUE(Tolbek::Vistrel::Testing::WaitUntil([&] { return converter->HasFailed(); }));
    }
    converter->Stop();
    EXPECT_TRUE(startFailed || converter->HasFailed());
    if (!startFailed) {
        EXPECT_FALSE(events.Errors().empty());
        EXPECT_EQ(events.stops, 1);
    }
}

// Start refuses a converter that isn't set up: a missing muxer is a logic_error, a stream the
// muxer can't take is a ProcessingError.
TEST(Converter, CallOrderIsEnforced)
{
    Events events;
    auto converter = Proc::ConverterSimple::Create();
    EXPECT_THROW(converter->Start(), std::logic_error); // no muxer
    const std::string path = TempPath("order.mp4");
    converter = MakeConverter(path, "mp4", &events);
    // The source is added directly, without the encoder that VideoChain would put behind it.
    converter->AddStream(new SyntheticVideo(64, 64, 30, 3)); // not encoded
    EXPECT_THROW(converter->Start(), Proc::ProcessingError);
    converter->Stop(); // not started: nothing to do
    EXPECT_EQ(events.stops, 0);
    std::remove(path.c_str());
}

// The block ends without a call to Stop, so dropping the last reference has to finish the
// recording. All 15 pictures must be in the file by then.
TEST(Converter, ReleasedWhileRunningStillFinishesTheFile)
{
    const std::string path = TempPath("released.avi");
    Events events;
    {
        auto converter = MakeConverter(path, "avi", &events);
        converter->AddStream(VideoChain(new SyntheticVideo(64, 64, 30, 15), "mjpeg", 64, 64, 30, false));
        converter->Start();
    }
    EXPECT_EQ(events.stops, 0); // the receiver may be gone by then: it is not called
    FileInfo info = ReadFile(path);
    ASSERT_TRUE(info.opened) << info.error;
    EXPECT_EQ(info.videoPackets, 15);
    std::remove(path.c_str());
}

TEST(Converter, PauseAndResumeAreReported)
{
    const std::string path = TempPath("events.avi");
    Events events;
    auto converter = MakeConverter(path, "avi", &events);
    converter->AddStream(VideoChain(new SyntheticVideo(64, 64, 30, 30, nullptr, true), "mjpeg", 64, 64, 30, false));
    converter->Start();
    converter->Pause();
    // A second Pause while paused changes nothing and is not reported, so one pause and one resume
    // are counted.
    converter->Pause();
    converter->Resume();
    converter->Stop();
    EXPECT_EQ(events.pauses, 1);
    EXPECT_EQ(events.resumes, 1);
    // The pause must not cost any picture: all 30 are in the file.
    EXPECT_EQ(ReadFile(path).videoPackets, 30);
    std::remove(path.c_str());
}

// The program may die at any moment: what it wrote until then must still play.
TEST(Converter, Mp4CutOffByAKillStillDecodes)
{
    const std::string path = TempPath("killed.mp4");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            Events events;
            auto converter = MakeConverter(path, "mp4", &events);
            converter->AddStream(VideoChain(new SyntheticVideo(320, 240, 30, -1, nullptr, true), "h264", 320, 240, 30, true));
            converter->AddStream(AudioChain(new SyntheticAudio(Conf::CHANNEL_LAYOUT_STEREO, 48000, -1, 440, 4800, 10000, true),
                                            Conf::CHANNEL_LAYOUT_STEREO, 48000, true));
            converter->Start();
            for (;;)
                pause();
        } catch (...) {
            _exit(3);
        }
    }
    // Killed once two seconds of video can be read back from the file being written (a busy machine
    // may take longer to write them than they last).
    EXPECT_TRUE(Tolbek::Vistrel::Testing::WaitUntil(
        [&] {
            FileInfo const written = ReadFile(path);
            return written.videoDecoded >= 60 && written.videoEnd - written.videoFirst >= 2.0;
        },
        std::chrono::seconds(60)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended early with " << WEXITSTATUS(status);
    FileInfo info = ReadFile(path);
    ASSERT_TRUE(info.opened) << info.error;
    EXPECT_EQ(info.videoCodec, "h264");
    EXPECT_GE(info.videoDecoded, 60) << "less than two seconds of video survived";
    EXPECT_GE(info.videoEnd - info.videoFirst, 2.0);
    // Its header states the length of what it holds, up to the fragment that was being written.
    const StoredLengths stored = ReadStoredLengths(path);
    ASSERT_TRUE(stored.found);
    EXPECT_LE(stored.movie, HeldLength(info) + 0.002);
    EXPECT_GE(stored.movie, HeldLength(info) - FRAGMENT);
    EXPECT_DOUBLE_EQ(stored.fragments, stored.movie);
    ASSERT_EQ(stored.tracks.size(), 2u);
    EXPECT_GE(stored.tracks[0], info.videoEnd - FRAGMENT);
    EXPECT_LE(stored.tracks[0], info.videoEnd + 0.002);
    EXPECT_GE(stored.tracks[1], info.audioEnd - FRAGMENT);
    EXPECT_LE(stored.tracks[1], info.audioEnd + 0.002);
    std::remove(path.c_str());
}

TEST(DataOutput, PathsAreLocalFilesAndFailuresAreClear)
{
    // libavformat reads a name such as pipe:1 as a protocol. The output has to take it as a plain
    // file name, which access() checks by finding a file of exactly that name.
    const std::string odd = TempPath("pipe:1");
    {
        auto output = Core::DataOutputFF::Create(odd);
        EXPECT_TRUE(output->IsOpen());
        EXPECT_EQ(output->Close(), 0);
    }
    EXPECT_EQ(access(odd.c_str(), F_OK), 0);
    std::remove(odd.c_str());
    // A missing folder and an empty path both fail in Create, before a recording could start on
    // them.
    EXPECT_THROW(Core::DataOutputFF::Create("/nonexistent-folder/x.mp4"), Core::IOException);
    EXPECT_THROW(Core::DataOutputFF::Create(""), Core::IOException);
}

// The manager is a single instance for the whole process, so the test ends with Uninitialize to
// leave neither its settings nor its policy to other tests.
TEST(CoreManager, InitialisesOnceAndCallsBack)
{
    auto& core = Core::CoreManager::Instance();
    std::atomic<int> calls{0};
    Core::Property parameters("");
    parameters.Add(Core::Property(Core::CoreManager::LOCALIZATION_PATH, std::string("/tmp/locales")));
    std::thread::id calledOn;
    // Stores the thread as well as the count, so that a callback from a worker thread would be
    // noticed.
    core.Initialize([&] { ++calls; calledOn = std::this_thread::get_id(); }, parameters);
    // Ready, and called back on this thread, by the time Initialize returns.
    EXPECT_TRUE(core.IsInitialized());
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(calledOn, std::this_thread::get_id());
    // The manager is already initialised, so this callback is not run and the count stays at 1.
    core.Initialize([&calls] { ++calls; }, parameters);
    core.WaitUntilInitialized();
    EXPECT_EQ(core.GetLocalizationPath(), "/tmp/locales");
    EXPECT_EQ(calls.load(), 1);

    auto policy = Proc::PolicyDefault::CreateEncoderPolicy();
    // Maps a codec name to the encoder to use for it; the lookup below must give back this entry
    // through the manager.
    policy->SetCodecName("h264", "libx264");
    core.SetEncoderCodecPolicy(policy);
    EXPECT_EQ(core.GetEncoderCodecPolicy()->GetCodecName("h264"), "libx264");
    core.Uninitialize();
    EXPECT_FALSE(core.IsInitialized());
    // Uninitialize drops the policy too, so the getter returns null again.
    EXPECT_FALSE(core.GetEncoderCodecPolicy());
}

} // namespace
