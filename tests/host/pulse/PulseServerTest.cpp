// The host sound layer against the test sound server (null sinks "Speakers", "Tolbek Aurwick",
// "Soundflower (2ch)", a 440 Hz sine source test_mic).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "host/pulse/Context.h"
#include "host/pulse/DeviceId.h"
#include "host/pulse/Stream.h"
#include "tests/host/pulse/ToneAnalysis.h"

using namespace host::pulse;

namespace {

const Device* ByName(const std::vector<Device>& devices, const std::string& name) {
    for (const Device& d : devices)
        if (d.name == name) return &d;
    return nullptr;
}

class PulseServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = Context::Connect("pulse-test");
        ASSERT_TRUE(context_->IsConnected()) << "needs the test sound server (PULSE_SERVER)";
        ServerInfo info;
        ASSERT_EQ(context_->GetServerInfo(&info), kOk);
        defaultSink_ = info.defaultSinkName;
    }
    void TearDown() override {
        if (context_ && context_->IsConnected() && !defaultSink_.empty()) context_->SetDefaultSink(defaultSink_);
    }
    std::shared_ptr<Context> context_;
    std::string defaultSink_;
};

TEST_F(PulseServerTest, ListsTheTestDevicesWithTheirSides) {
    std::vector<Device> devices;
    ASSERT_EQ(context_->ListDevices(&devices), kOk);
    const Device* speakers = ByName(devices, "Speakers");
    const Device* aurwick = ByName(devices, "Tolbek Aurwick");
    const Device* soundflower = ByName(devices, "Soundflower (2ch)");
    ASSERT_TRUE(speakers && aurwick && soundflower);
    EXPECT_TRUE(aurwick->hasOutput);
    EXPECT_TRUE(aurwick->hasInput);
    EXPECT_EQ(aurwick->sourceName, aurwick->sinkName + ".monitor");
    EXPECT_EQ(aurwick->uid, "sink:" + aurwick->sinkName);
    EXPECT_EQ(aurwick->outputVolumes.size(), 2u);
    EXPECT_EQ(aurwick->outputChannelMap,
              (std::vector<ChannelPosition>{kPositionFrontLeft, kPositionFrontRight}));

    bool mic = false;
    for (const Device& d : devices) {
        EXPECT_NE(d.id, 0u);
        EXPECT_TRUE(DecodeDeviceId(d.id).has_value());
        if (d.sourceName == "test_mic") {
            mic = true;
            EXPECT_TRUE(d.hasInput);
            EXPECT_FALSE(d.hasOutput);
        }
    }
    EXPECT_TRUE(mic);

    // Ids stay the same from one listing to the next.
    std::vector<Device> again;
    ASSERT_EQ(context_->ListDevices(&again), kOk);
    const Device* aurwick2 = ByName(again, "Tolbek Aurwick");
    ASSERT_TRUE(aurwick2);
    EXPECT_EQ(aurwick2->id, aurwick->id);
    Device found;
    ASSERT_EQ(context_->FindDevice(aurwick->id, &found), kOk);
    EXPECT_EQ(found.sinkName, aurwick->sinkName);
    EXPECT_EQ(context_->FindDevice(SinkDeviceId(kIdIndexMask - 1), &found), kErrNoEntity);
}

TEST_F(PulseServerTest, SetsTheDefaultSinkAndRefusesUnknownOnes) {
    std::vector<Device> devices;
    ASSERT_EQ(context_->ListDevices(&devices), kOk);
    const Device* aurwick = ByName(devices, "Tolbek Aurwick");
    ASSERT_TRUE(aurwick);
    ASSERT_EQ(context_->SetDefaultSink(aurwick->sinkName), kOk);
    ServerInfo info;
    ASSERT_EQ(context_->GetServerInfo(&info), kOk);
    EXPECT_EQ(info.defaultSinkName, aurwick->sinkName);
    EXPECT_EQ(context_->SetDefaultSink("no-such-sink"), kErrNoEntity);
}

TEST_F(PulseServerTest, RecordStreamDeliversExactBuffersOfTheSource) {
    const StreamFormat format{SampleType::S16, 44100, 1, {}};
    const size_t chunk = 4411 * 2;
    std::mutex m;
    std::condition_variable cv;
    std::vector<size_t> sizes;
    std::vector<int16_t> samples;
    std::vector<int64_t> latencies;
    int status = -1;
    RecordStream* raw = nullptr;
    auto stream = RecordStream::Open(context_, "test_mic", format, chunk, [&](const uint8_t* d, size_t n) {
        std::lock_guard<std::mutex> lock(m);
        latencies.push_back(raw->DeliveryLatencyMicros());
        sizes.push_back(n);
        const size_t old = samples.size();
        samples.resize(old + n / 2);
        std::memcpy(samples.data() + old, d, n);
        cv.notify_all();
    }, &status);
    ASSERT_TRUE(stream) << status;
    raw = stream.get();
    ASSERT_EQ(stream->Start(), kOk);
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return sizes.size() >= 5; }));
        // The server reports how old the delivered sound is (0 until it has timing; below 0 for a
        // monitor, whose sound plays later): under a second either way.
        EXPECT_LT(*std::max_element(latencies.begin(), latencies.end()), 1000000);
        EXPECT_GT(*std::min_element(latencies.begin(), latencies.end()), -1000000);
    }
    ASSERT_EQ(stream->Stop(), kOk);
    std::vector<size_t> afterStop;
    {
        std::lock_guard<std::mutex> lock(m);
        for (size_t s : sizes) EXPECT_EQ(s, chunk);
        afterStop = sizes;
        EXPECT_NEAR(tone::Dominant(tone::FromS16(samples), 44100), 440.0, 4.0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(sizes.size(), afterStop.size()) << "a callback ran after Stop returned";
    }
    // The stream can run again after a stop.
    ASSERT_EQ(stream->Start(), kOk);
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return sizes.size() > afterStop.size(); }));
    }
}

TEST_F(PulseServerTest, StreamsOnMissingDevicesFailWithAStatus) {
    int status = 0;
    EXPECT_FALSE(RecordStream::Open(context_, "no-such-source", StreamFormat{}, 64, [](const uint8_t*, size_t) {}, &status));
    EXPECT_EQ(status, kErrNoEntity);
    status = 0;
    EXPECT_FALSE(PlaybackStream::Open(context_, "no-such-sink", StreamFormat{}, 0, 0, [](uint8_t*, size_t) {}, &status));
    EXPECT_EQ(status, kErrNoEntity);
}

TEST_F(PulseServerTest, PlaybackStaysOnItsSinkWhenTheDefaultChanges) {
    // A tone played to "soundflower" stays there when the default sink changes: its monitor hears it.
    const StreamFormat format{SampleType::Float32, 44100, 2, {}};
    std::atomic<long> phase{0};
    int status = -1;
    auto play = PlaybackStream::Open(context_, "soundflower", format, 4096 * 8, 1024 * 8, [&](uint8_t* d, size_t n) {
        float* f = reinterpret_cast<float*>(d);
        for (size_t i = 0; i < n / 8; ++i) {
            const float v = 0.5f * std::sin(2.0 * M_PI * 660.0 * (phase++) / 44100.0);
            f[2 * i] = v;
            f[2 * i + 1] = v;
        }
    }, &status);
    ASSERT_TRUE(play) << status;
    ASSERT_EQ(play->Start(), kOk);
    ASSERT_EQ(context_->SetDefaultSink("aurwick"), kOk);

    auto record = [&](const std::string& source) {
        std::mutex m;
        std::vector<int16_t> samples;
        int st = -1;
        auto rec = RecordStream::Open(context_, source, StreamFormat{SampleType::S16, 44100, 1, {}}, 4410 * 2,
                                      [&](const uint8_t* d, size_t n) {
                                          std::lock_guard<std::mutex> lock(m);
                                          const size_t old = samples.size();
                                          samples.resize(old + n / 2);
                                          std::memcpy(samples.data() + old, d, n);
                                      }, &st);
        EXPECT_TRUE(rec) << st;
        if (!rec) return samples;
        rec->Start();
        // An idle null sink may take up to its longest latency before its monitor delivers; a busy
        // machine longer.
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard<std::mutex> lock(m);
                if (samples.size() >= 44100 / 2) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        rec->Stop();
        std::lock_guard<std::mutex> lock(m);
        return samples;
    };
    const auto heard = record("soundflower.monitor");
    ASSERT_GT(heard.size(), 4410u);
    EXPECT_NEAR(tone::Dominant(tone::FromS16(heard), 44100), 660.0, 4.0);
    play->Stop();
}

}  // namespace
