// The microphone source fed buffer by buffer through its callback (no sound server involved: a fed
// source opens no stream).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "Core/Interfaces/Property.h"
#include "Core/Base/VistrelException.h"
#include "Platforms/MacOS/CaptureSource/MacMicrophoneCaptureSource.h"
#include "sdk/conf/FormatCodec.h"
#include "tests/support/core/SourceRules.h"

using namespace Tolbek::Vistrel;
using Tolbek::Core::Property;

namespace {

Property Settings(long long quality, long long deviceId = 0)
{
    Property p("root_id");
    p.SetChildT<long long>("device_id", deviceId);
    Property audio("audio");
    audio.SetChildT<long long>("quality_id", quality);
    p.Add(audio);
    return p;
}

struct QualityCase
{
    long long id;
    int rate;
    int channels;
    int layout;
    unsigned bytes;
};

TEST(MicrophoneQualityTest, TableAndBufferSizes)
{
    const QualityCase cases[] = {
        {0, 22050, 1, 4, 4412}, {1, 22050, 2, 3, 8824},  {2, 44100, 1, 4, 8822},
        {3, 44100, 2, 3, 17644}, {4, 48000, 1, 4, 9602}, {5, 48000, 2, 3, 19204},
    };
    for (QualityCase const& c : cases) {
        const auto s = MacMicrophoneCaptureSource::QualitySettings(c.id);
        EXPECT_EQ(s.sampleRate, c.rate) << c.id;
        EXPECT_EQ(s.channels, c.channels) << c.id;
        EXPECT_EQ(s.channelLayout, c.layout) << c.id;
        EXPECT_EQ(s.sampleFormat, 1) << c.id;
        EXPECT_EQ(s.bitsPerChannel, 16) << c.id;
        EXPECT_EQ(MacMicrophoneCaptureSource::BufferByteSize(s), c.bytes) << c.id;
    }
    const auto unknown = MacMicrophoneCaptureSource::QualitySettings(6);
    EXPECT_EQ(unknown.sampleRate, 0);
    EXPECT_EQ(unknown.channels, 0);
}

TEST(MicrophoneQualityTest, FormatCodecAnnouncesTheQuality)
{
    boost::intrusive_ptr<MacMicrophoneCaptureSource> source(new MacMicrophoneCaptureSource());
    source->SetSettings(Settings(5));
    auto codec = source->GetFormatCodec();
    ASSERT_TRUE(codec);
    EXPECT_EQ(codec->GetSampleRate(), 48000);
    EXPECT_EQ(codec->GetChannelLayout(), Tolbek::Conf::CHANNEL_LAYOUT_STEREO);
    EXPECT_EQ(codec->GetSampleFormat(), 1);
    EXPECT_EQ(source->GetDeviceType(), MICROPHONE);
}

// A source whose packets come from buffers the test hands to the callback.
class FedMicrophoneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        source.reset(new MacMicrophoneCaptureSource(MacMicrophoneCaptureSource::Input::Fed));
        source->SetSettings(Settings(2));   // 44100 Hz mono
        buffer.assign(MacMicrophoneCaptureSource::BufferByteSize(source->GetCurrentFormat()), 0);
    }
    void Feed(long long latency = 0)
    {
        InputBufferHandler(&source->GetRecorderData(), buffer.data(), buffer.size(), latency);
    }
    // A buffer that arrived at a chosen moment of the steady clock.
    void FeedAt(SteadyTime arrival, long long latency = 0)
    {
        InputBufferHandler(&source->GetRecorderData(), buffer.data(), buffer.size(), latency, arrival);
    }
    // Reads what is queued right now, without waiting; the first buffers' packets are let go first
    // (as a pause or the stop lets them go).
    std::vector<boost::intrusive_ptr<Tolbek::Proc::IDataAudio>> ReadQueued()
    {
        source->GetRecorderData().EndOpening();
        std::vector<boost::intrusive_ptr<Tolbek::Proc::IDataAudio>> out;
        while (source->GetRecorderData().Size() > 0)
            out.push_back(source->Read());
        return out;
    }

    boost::intrusive_ptr<MacMicrophoneCaptureSource> source;
    std::vector<uint8_t> buffer;
};

TEST_F(FedMicrophoneTest, ReadIsNullWhileNotCapturing)
{
    EXPECT_FALSE(source->Read());
    Feed();   // not recording: no packet
    EXPECT_EQ(source->GetRecorderData().Size(), 0u);
}

// Buffers of 4411 frames (44100 Hz mono), each frame holding its number (modulo 30000), arriving as
// a device delivers them: buffer k holds the sound from k buffers after the common origin and
// arrives its latency after its end (for the monitor of an output, below 0: before it plays). Pauses
// and resumes come at given moments in between. Returns what the packets hold, joined, and checks
// that each packet's stamp is where the frames before it end.
struct PausePlan
{
    char const* name;
    long long latency;                                  // microseconds
    std::vector<std::pair<long long, long long>> pauses;   // (pause, resume) from the origin, microseconds
    // What the sound must hold: runs of device frames [first, end).
    std::vector<std::pair<long long, long long>> expected;
};

TEST_F(FedMicrophoneTest, APauseTakesOutTheFramesOfItsSpanOfTheSteadyClock)
{
    constexpr long long FRAMES = 4411;
    constexpr int BUFFERS = 30;
    constexpr double BUFFER_MICROS = FRAMES * 1e6 / 44100;
    PausePlan const plans[] = {
        // 250 ms is frame 11025; 1.537 s are 67781.7 frames.
        {"a microphone, a pause of a second and a half inside a buffer", 20000, {{250000, 1787000}},
         {{0, 11025}, {78807, BUFFERS * FRAMES}}},
        // 420 ms is frame 18522; 30 ms are 1323 frames, both within buffer 4, which comes after both.
        {"a pause shorter than a buffer cuts it into two parts", 0, {{420000, 450000}},
         {{0, 18522}, {19845, BUFFERS * FRAMES}}},
        {"two pauses add up", 0, {{250000, 1787000}, {2100000, 2650000}},
         // The second pause's moment is at 2.1 s - 1.537 s = 563 ms of sound: frame 24828 + 67782;
         // 550 ms are 24255 frames.
         {{0, 11025}, {78807, 92610}, {116865, BUFFERS * FRAMES}}},
        // The monitor of an output hands sound on 150 ms before it plays: at the pause (250 ms) the
        // sound up to 300 ms (13233 frames) is in already and kept, and the cut after it still
        // takes out the pause's 1.537 s.
        {"a monitor: what came before the pause is kept, the pause's length still goes", -150000,
         {{250000, 1787000}}, {{0, 13233}, {81015, BUFFERS * FRAMES}}},
        // With a pause of 60 ms (2646 frames) the buffer that came in the pause reaches 40 ms past
        // its end: that part is kept.
        {"a monitor: a pause shorter than the sound handed on ahead", -150000, {{250000, 310000}},
         {{0, 13233}, {15879, BUFFERS * FRAMES}}},
    };
    for (PausePlan const& plan : plans) {
        SCOPED_TRACE(plan.name);
        SetUp();
        source->StartCapture();
        const SteadyTime origin = SteadyTime::Now();
        source->SetCaptureStartTime(origin);
        auto at = [&](long long micros) { return origin + SteadyTime::Duration(micros * 1000); };
        std::vector<std::pair<long long, int>> steps;   // (moment, what: -1 a buffer's arrival, 0 pause, 1 resume)
        for (int k = 0; k < BUFFERS; ++k)
            steps.emplace_back(static_cast<long long>((k + 1) * BUFFER_MICROS) + plan.latency, -1);
        for (auto const& pause : plan.pauses) {
            steps.emplace_back(pause.first, 0);
            steps.emplace_back(pause.second, 1);
        }
        std::stable_sort(steps.begin(), steps.end(),
                         [](auto const& a, auto const& b) { return a.first < b.first; });
        long long next = 0;
        for (auto const& step : steps) {
            if (step.second == 0) {
                source->GetRecorderData().Pause(at(step.first));
            } else if (step.second == 1) {
                source->GetRecorderData().Resume(at(step.first));
            } else {
                auto* frames = reinterpret_cast<int16_t*>(buffer.data());
                for (long long i = 0; i < FRAMES; ++i)
                    frames[i] = static_cast<int16_t>((next + i) % 30000);
                next += FRAMES;
                FeedAt(at(step.first), plan.latency);
            }
        }
        std::vector<int16_t> got;
        for (auto const& packet : ReadQueued()) {
            EXPECT_NEAR(packet->GetTimeStamp(), static_cast<double>(got.size()) * 1e6 / 44100, 1.0)
                << "the stamp of the packet after " << got.size() << " frames";
            Tolbek::Blob const data = packet->GetData();
            auto const* samples = reinterpret_cast<int16_t const*>(data.Data());
            got.insert(got.end(), samples, samples + data.Size() / 2);
        }
        std::vector<int16_t> expected;
        for (auto const& run : plan.expected)
            for (long long f = run.first; f < run.second; ++f)
                expected.push_back(static_cast<int16_t>(f % 30000));
        ASSERT_EQ(got.size(), expected.size());
        std::size_t firstWrong = 0;
        while (firstWrong < got.size() && got[firstWrong] == expected[firstWrong])
            ++firstWrong;
        EXPECT_EQ(firstWrong, got.size()) << "the first frame that differs holds " << got[firstWrong] << ", not "
                                          << expected[firstWrong];
        source->StopCapture();
    }
}

// Sound handed on after the stop ends at the stop's moment: the buffer across it keeps its part
// before it, and only that part counts on the time line.
TEST_F(FedMicrophoneTest, TheStopsCutOffCountsOnlyTheFramesKept)
{
    source->StartCapture();
    const SteadyTime origin = SteadyTime::Now();
    source->SetCaptureStartTime(origin);
    FeedAt(origin + SteadyTime::Duration(100022000));   // frames 0..4410, stamped 0
    {
        boost::lock_guard<boost::mutex> lock(source->GetRecorderData().dataLock);
        source->GetRecorderData().stopStamp = 150000;
    }
    FeedAt(origin + SteadyTime::Duration(200045000));   // stamped 100022: 2204 frames before 150 ms
    FeedAt(origin + SteadyTime::Duration(300068000));   // all after the stop's moment
    const auto packets = ReadQueued();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0]->GetSampleCount(), 4411);
    EXPECT_EQ(packets[1]->GetTimeStamp(), 100022);
    EXPECT_EQ(packets[1]->GetSampleCount(), 2204);
    EXPECT_EQ(source->GetPosition(), 150000) << "4411 + 2204 frames at 44100 Hz";
    source->StopCapture();
}

TEST_F(FedMicrophoneTest, FirstStampCountsFromTheCommonOrigin)
{
    source->StartCapture();
    // The first buffer (100 ms of sound) arrives 500 ms after the common origin, so its first frame
    // was taken 400 ms after the origin.
    const auto origin = SteadyTime::Now();
    source->SetCaptureStartTime(origin);
    FeedAt(origin + SteadyTime::Duration(500000000));
    FeedAt(origin + SteadyTime::Duration(600000000));
    const auto packets = ReadQueued();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_NEAR(packets[0]->GetTimeStamp(), 500000 - 100022, 1000);
    EXPECT_EQ(packets[1]->GetTimeStamp(), packets[0]->GetTimeStamp() + 100022);
    EXPECT_EQ((source->GetCaptureStartTime() - origin).Microseconds(), 0);   // kept, not replaced
    source->StopCapture();
}

TEST_F(FedMicrophoneTest, FirstStampLeavesOutTheDeviceLatency)
{
    source->StartCapture();
    const auto origin = SteadyTime::Now();
    source->SetCaptureStartTime(origin);
    // Arrived 500 ms after the origin; the buffer's end was taken 150 ms before it arrived.
    FeedAt(origin + SteadyTime::Duration(500000000), 150000);
    const auto packets = ReadQueued();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_NEAR(packets[0]->GetTimeStamp(), 500000 - 150000 - 100022, 1000);
    source->StopCapture();
}

TEST_F(FedMicrophoneTest, FirstStampIsNeverBelowZero)
{
    source->StartCapture();
    source->SetCaptureStartTime(SteadyTime::Now());   // the buffer's sound began before the origin
    Feed();
    const auto packets = ReadQueued();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0]->GetTimeStamp(), 0);
    source->StopCapture();
}

TEST_F(FedMicrophoneTest, StopLetsTheReaderDrainWhatIsQueued)
{
    source->StartCapture();
    Feed();
    Feed();
    Feed();
    source->StopCapture();
    EXPECT_FALSE(source->IsCapturing());
    EXPECT_FALSE(source->GetCaptureStartTime());
    Feed();   // after the stop: dropped
    int packets = 0;
    while (source->Read())
        ++packets;
    EXPECT_EQ(packets, 3);
    EXPECT_FALSE(source->Read());
}

TEST_F(FedMicrophoneTest, StopWakesAWaitingReader)
{
    source->StartCapture();
    std::atomic<bool> gotNull{false};
    std::thread reader([&] { gotNull = !source->Read(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    source->StopCapture();
    reader.join();
    EXPECT_TRUE(gotNull);
}

TEST_F(FedMicrophoneTest, RestartDeliversAgainAndStampsContinue)
{
    source->StartCapture();
    Feed();
    source->StopCapture();
    while (source->Read()) {
    }
    source->StartCapture();
    Feed();
    const auto packets = ReadQueued();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0]->GetTimeStamp(), 100022);
    source->StopCapture();
}

TEST_F(FedMicrophoneTest, SetSettingsDuringARecordingStopsIt)
{
    source->StartCapture();
    ASSERT_TRUE(source->IsCapturing());
    source->SetSettings(Settings(3));
    EXPECT_FALSE(source->IsCapturing());
    EXPECT_EQ(source->GetCurrentFormat().channels, 2);
}

// A sound card whose clock runs 100 parts per million fast or slow against the steady clock, its
// buffers arriving late by a varying amount (now and then by much, once for ten seconds on end):
// over a simulated hour the stamps stay within 10 ms of when the sound was taken, and move by
// small steps only.
TEST_F(FedMicrophoneTest, StampsFollowTheSteadyClockOfADriftingDevice)
{
    const long long frames = static_cast<long long>(buffer.size()) / 2;   // 4411 at 44100 Hz
    for (double ppm : {100.0, -100.0}) {
        SCOPED_TRACE(testing::Message() << ppm << " ppm");
        source->StartCapture();
        const SteadyTime origin = SteadyTime::Now();
        source->SetCaptureStartTime(origin);
        const double steadyPerFrame = 1e6 / (44100.0 * (1.0 + ppm * 1e-6));   // microseconds
        unsigned random = 12345;
        double worst = 0, worstStep = 0;
        long long previous = 0;
        for (long long k = 0; k < 36000; ++k) {
            random = random * 1103515245u + 12345u;
            // Late by 0 to 20 ms; one buffer in fifty by 60 to 80 ms.
            long long late = static_cast<long long>((random >> 8) % 20000);
            if ((random >> 20) % 50 == 0)
                late += 60000;
            if (k >= 18000 && k < 18100)
                late += 40000;   // ten seconds of a busy sound server: no clock running apart
            if (k == 0)
                late = 3000;
            const double taken = static_cast<double>(k * frames) * steadyPerFrame;
            const double ends = static_cast<double>((k + 1) * frames) * steadyPerFrame;
            const SteadyTime arrival = origin + SteadyTime::Duration(static_cast<std::int64_t>(ends + late) * 1000);
            InputBufferHandler(&source->GetRecorderData(), buffer.data(), buffer.size(), 0, arrival);
            const auto packets = ReadQueued();
            ASSERT_EQ(packets.size(), 1u);
            const long long stamp = packets[0]->GetTimeStamp();
            worst = std::max(worst, std::fabs(static_cast<double>(stamp) - taken));
            if (k > 0)
                worstStep = std::max(worstStep, std::fabs(static_cast<double>(stamp - previous) - frames * 1e6 / 44100.0));
            previous = stamp;
        }
        EXPECT_LE(worst, 10000.0) << "microseconds from when the sound was taken";
        EXPECT_LE(worstStep, 250.0) << "microseconds of a step between packets";
        source->StopCapture();
        while (source->Read()) {
        }
    }
}

// The first buffer came 8 ms late and the ones after it on time: its lateness is in every stamp
// counted from it, and is made good within seconds, not only once the look-back window is full.
// The first buffers are stamped together: one late first buffer (30 ms, on a server whose
// deliveries wander) moves none of the sound, since its packets wait for the next few.
TEST_F(FedMicrophoneTest, AFirstBufferThatCameLateIsMadeGoodBeforeItsSoundIsHandedOn)
{
    const long long frames = static_cast<long long>(buffer.size()) / 2;   // 4411 at 44100 Hz
    source->StartCapture();
    const SteadyTime origin = SteadyTime::Now();
    source->SetCaptureStartTime(origin);
    for (long long k = 0; k < 10; ++k) {
        const long long late = k == 0 ? 30000 : (k * 7919) % 2000;   // then 0 to 2 ms
        const double ends = static_cast<double>((k + 1) * frames) * 1e6 / 44100.0;
        InputBufferHandler(&source->GetRecorderData(), buffer.data(), buffer.size(), 0,
                           origin + SteadyTime::Duration(static_cast<std::int64_t>(ends + late) * 1000));
    }
    std::vector<boost::intrusive_ptr<Tolbek::Proc::IDataAudio>> packets;
    while (source->GetRecorderData().Size() > 0)
        packets.push_back(source->Read());
    ASSERT_EQ(packets.size(), 10u);
    for (std::size_t k = 0; k < packets.size(); ++k) {
        const double taken = static_cast<double>(static_cast<long long>(k) * frames) * 1e6 / 44100.0;
        EXPECT_NEAR(static_cast<double>(packets[k]->GetTimeStamp()), taken, 2500.0) << "packet " << k;
    }
    source->StopCapture();
}

TEST_F(FedMicrophoneTest, AFirstBufferThatCameLateIsMadeGoodWithinSeconds)
{
    const long long frames = static_cast<long long>(buffer.size()) / 2;   // 4411 at 44100 Hz
    source->StartCapture();
    const SteadyTime origin = SteadyTime::Now();
    source->SetCaptureStartTime(origin);
    double worstAfterTenSeconds = 0;
    for (long long k = 0; k < 200; ++k) {
        const long long late = k == 0 ? 8000 : (k * 7919) % 2000;   // then 0 to 2 ms
        const double taken = static_cast<double>(k * frames) * 1e6 / 44100.0;
        const double ends = static_cast<double>((k + 1) * frames) * 1e6 / 44100.0;
        const SteadyTime arrival = origin + SteadyTime::Duration(static_cast<std::int64_t>(ends + late) * 1000);
        InputBufferHandler(&source->GetRecorderData(), buffer.data(), buffer.size(), 0, arrival);
        const auto packets = ReadQueued();
        ASSERT_EQ(packets.size(), 1u);
        if (k >= 100)
            worstAfterTenSeconds =
                std::max(worstAfterTenSeconds, std::fabs(static_cast<double>(packets[0]->GetTimeStamp()) - taken));
    }
    EXPECT_LE(worstAfterTenSeconds, 1500.0) << "microseconds from when the sound was taken";
    source->StopCapture();
}

TEST_F(FedMicrophoneTest, ReadReturnsOnceStopped)
{
    // A reader waits for a packet that never comes until the stop ends it.
    EXPECT_TRUE(Testing::ReadReturnsOnceStopped(*source));
}

TEST(MicrophoneStartTest, AStartWithoutAnOpenDeviceFailsWithTheReason)
{
    // Device 0 names nothing, and an unknown quality opens nothing either: neither may report a
    // recording that records no sound.
    const Property cases[] = {Settings(2, 0), Settings(9, 0)};
    for (Property const& settings : cases) {
        boost::intrusive_ptr<MacMicrophoneCaptureSource> source(new MacMicrophoneCaptureSource());
        source->SetSettings(settings);
        EXPECT_FALSE(source->IsInitialized());
        EXPECT_FALSE(source->GetOpenError().empty());
        try {
            source->StartCapture();
            ADD_FAILURE() << "the start reported success";
        } catch (VistrelException const& e) {
            ASSERT_TRUE(boost::get_error_info<ErrDescription>(e));
            EXPECT_EQ(*boost::get_error_info<ErrDescription>(e), "Failed to open the audio input device");
            ASSERT_TRUE(boost::get_error_info<CapDeviceTypeId>(e));
            EXPECT_EQ(*boost::get_error_info<CapDeviceTypeId>(e), MICROPHONE);
        }
        EXPECT_FALSE(source->IsCapturing());
        EXPECT_FALSE(source->Read());
    }
}

TEST(RecorderDataTest, HandlerIgnoresNullUserData)
{
    uint8_t data[8] = {};
    InputBufferHandler(nullptr, data, sizeof data);   // must not crash
    RecorderData recorder;   // no format yet: nothing made
    recorder.SetRecordingState(true);
    InputBufferHandler(&recorder, data, sizeof data);
    EXPECT_EQ(recorder.Size(), 0u);
}

} // namespace
