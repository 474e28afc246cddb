// System-sound routing against the test sound server: the default sink "Speakers", the virtual
// devices "Tolbek Aurwick" and "Soundflower (2ch)", and a 1000 Hz tone playing to the default sink.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "Core/Interfaces/Property.h"
#include "Platforms/MacOS/Aurwick/AudioDeviceManager.h"
#include "Platforms/MacOS/Aurwick/ThruEngine.h"
#include "Platforms/MacOS/CaptureSource/MacMicrophoneCaptureSource.h"
#include "host/posix/Process.h"
#include "host/pulse/Context.h"
#include "host/pulse/DeviceId.h"
#include "host/pulse/Stream.h"
#include "tests/host/pulse/ToneAnalysis.h"
#include "tests/support/core/ServerDefaults.h"
#include "tests/support/core/WaitUntil.h"

using namespace Tolbek::Aurwick;

namespace {

std::string DefaultSink() { return Tolbek::Vistrel::Testing::ServerDefaultSink(); }

std::string DefaultSinkOnceItIs(std::string const& name)
{
    return Tolbek::Vistrel::Testing::ServerDefaultSinkOnceItIs(name);
}

// Whether the server lists the sink `name` (listed true) or not (false) within five seconds.
bool SinkListedOnceItIs(std::string const& name, bool listed)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::vector<host::pulse::SinkInfo> sinks;
        host::pulse::Context::Shared()->ListSinks(&sinks);
        const bool found = std::any_of(sinks.begin(), sinks.end(),
                                       [&](host::pulse::SinkInfo const& s) { return s.name == name; });
        if (found == listed)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Mono float samples of a source, in windows of `window` seconds.
std::vector<std::vector<float>> RecordWindows(std::string const& source, int windows, double window = 1.0)
{
    const unsigned rate = 44100;
    std::mutex m;
    std::vector<float> samples;
    int status = 0;
    auto stream = host::pulse::RecordStream::Open(
        host::pulse::Context::ForStream("routing test"), source, host::pulse::StreamFormat{host::pulse::SampleType::Float32, rate, 1, {}},
        4410 * 4,
        [&](uint8_t const* d, size_t n) {
            std::lock_guard<std::mutex> lock(m);
            const size_t old = samples.size();
            samples.resize(old + n / 4);
            std::memcpy(samples.data() + old, d, n);
        },
        &status);
    EXPECT_TRUE(stream) << status;
    if (!stream)
        return {};
    stream->Start();
    const size_t perWindow = static_cast<size_t>(rate * window);
    // A quiet monitor may take a moment before it delivers: wait for the first sound, then record.
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard<std::mutex> lock(m);
            if (samples.size() >= rate / 10)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    {
        std::lock_guard<std::mutex> lock(m);
        samples.clear();
    }
    for (int i = 0; i < 400; ++i) {
        {
            std::lock_guard<std::mutex> lock(m);
            if (samples.size() >= perWindow * windows)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stream->Stop();
    std::lock_guard<std::mutex> lock(m);
    std::vector<std::vector<float>> out;
    for (int w = 0; w < windows && (w + 1) * perWindow <= samples.size(); ++w)
        out.emplace_back(samples.begin() + w * perWindow, samples.begin() + (w + 1) * perWindow);
    return out;
}

double Rms(std::vector<float> const& x)
{
    double sum = 0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / x.size());
}

std::string Cmdline(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    for (char& c : text)
        if (c == '\0')
            c = '|';
    return text;
}

class RoutingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host::pulse::Context::Shared()->IsConnected()) << "needs the test sound server";
        ASSERT_EQ(DefaultSinkOnceItIs("speakers"), "speakers");
        SetAudioDeviceWatcherPath(WATCHER_PATH);
    }
    void TearDown() override
    {
        AudioDeviceManager::Instance().StopGrabbing();
        host::pulse::Context::Shared()->SetDefaultSink("speakers");
    }
};

TEST_F(RoutingTest, ScanFindsThePreferredDeviceAndTheSpeakers)
{
    AudioDeviceManager& m = AudioDeviceManager::Instance();
    m.LoadDevices();
    EXPECT_TRUE(m.CanGrab());
    EXPECT_EQ(m.GetAurwick().name, "Tolbek Aurwick");
    EXPECT_EQ(m.GetAurwick().flags & (AudioDeviceManager::DeviceInfo::INPUT | AudioDeviceManager::DeviceInfo::OUTPUT),
              AudioDeviceManager::DeviceInfo::INPUT | AudioDeviceManager::DeviceInfo::OUTPUT);
    EXPECT_EQ(m.GetInitialOutput().name, "Speakers");
    EXPECT_EQ(m.GetInitialSystemOutput().id, m.GetInitialOutput().id);
    EXPECT_EQ(m.GetAurwick().uid, "sink:aurwick");
    EXPECT_GT(m.GetOutputAverageVolume(m.GetInitialOutput().id), 0.0f);
}

TEST_F(RoutingTest, ADeviceThatGoesBetweenScansIsReportedGone)
{
    std::string module;
    {
        FILE* out = popen("pactl load-module module-null-sink sink_name=vanishing "
                          "sink_properties=device.description=Vanishing",
                          "r");
        ASSERT_TRUE(out);
        char buffer[64] = {};
        if (fgets(buffer, sizeof buffer, out))
            module = buffer;
        pclose(out);
    }
    ASSERT_FALSE(module.empty());
    // A server may add and remove the sink a moment after it answered the request.
    ASSERT_TRUE(SinkListedOnceItIs("vanishing", true));
    AudioDeviceManager& m = AudioDeviceManager::Instance();
    m.LoadDevices();
    const auto device = m.FindDeviceByName("Vanishing");
    EXPECT_EQ(device.flags, AudioDeviceManager::DeviceInfo::INPUT | AudioDeviceManager::DeviceInfo::OUTPUT);
    EXPECT_EQ(device.uid, "sink:vanishing");
    ASSERT_EQ(std::system(("pactl unload-module " + module).c_str()), 0);
    ASSERT_TRUE(SinkListedOnceItIs("vanishing", false));
    m.LoadDevices();
    EXPECT_EQ(m.FindDeviceById(device.id).flags, 0);
    EXPECT_EQ(m.FindDeviceById(device.id).uid, "sink:vanishing");
    EXPECT_FALSE(m.IsDeviceValid(device));
}

TEST_F(RoutingTest, GrabbingRecordsTheSystemSoundAndPlaysItThroughWithoutFeedback)
{
    AudioDeviceManager& m = AudioDeviceManager::Instance();
    m.StartGrabbing();
    ASSERT_TRUE(m.IsGrabbing());
    EXPECT_EQ(DefaultSinkOnceItIs("aurwick"), "aurwick");
    EXPECT_TRUE(m.GetThruEngine().IsRunning());

    // The watcher runs with the virtual device's and the speakers' ids.
    const int pid = m.GetWatcherPid();
    ASSERT_GT(pid, 0);
    const auto aurwick = m.GetAurwick();
    const auto speakers = m.GetInitialOutput();
    EXPECT_EQ(Cmdline(pid), std::string(WATCHER_PATH) + "|" + std::to_string(aurwick.id) + "|" +
                                std::to_string(speakers.id) + "|" + std::to_string(speakers.id) + "|");

    // The virtual device's input, recorded through the microphone source, carries the tone.
    {
        Tolbek::Core::Property settings("root_id");
        settings.SetChildT<long long>("device_id", static_cast<long long>(aurwick.id));
        Tolbek::Core::Property audio("audio");
        audio.SetChildT<long long>("quality_id", 3);
        settings.Add(audio);
        boost::intrusive_ptr<Tolbek::Vistrel::MacMicrophoneCaptureSource> mic(
            new Tolbek::Vistrel::MacMicrophoneCaptureSource());
        mic->SetSettings(settings);
        ASSERT_TRUE(mic->IsInitialized());
        std::vector<int16_t> samples;
        std::atomic<size_t> recorded{0};
        mic->StartCapture();
        std::thread reader([&] {
            while (auto p = mic->Read()) {
                const size_t old = samples.size();
                samples.resize(old + p->GetData().Size() / 2);
                std::memcpy(samples.data() + old, p->GetData().Data(), p->GetData().Size());
                recorded = samples.size();
            }
        });
        // A second of stereo sound, however long the device and a busy machine take to deliver it.
        Tolbek::Vistrel::Testing::WaitUntil([&] { return recorded.load() >= 2u * 44100u; }, std::chrono::seconds(20));
        mic->StopCapture();
        reader.join();
        const auto left = tone::Channel(tone::FromS16(samples), 2, 0);
        ASSERT_GT(left.size(), 44100u / 2);
        EXPECT_NEAR(tone::Dominant(left, 44100), 1000.0, 4.0);
    }

    // The speakers still hear it, through the thru engine, and nothing grows over ten seconds.
    const auto speakersWindows = RecordWindows("speakers.monitor", 10);
    ASSERT_EQ(speakersWindows.size(), 10u);
    EXPECT_GT(tone::Level(speakersWindows.front(), 44100, 1000.0), 0.05);
    std::vector<double> rms;
    for (auto const& w : speakersWindows) {
        EXPECT_NEAR(tone::Dominant(w, 44100), 1000.0, 4.0);
        rms.push_back(Rms(w));
    }
    std::vector<double> sorted = rms;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (size_t i = 0; i < rms.size(); ++i) {
        EXPECT_LT(rms[i], median * 1.2) << "window " << i;
        EXPECT_GT(rms[i], median * 0.7) << "window " << i;
    }
    EXPECT_LT(rms.back(), rms.front() * 1.2);
    // Nor does the play-through drop out: hardly any 10 ms stretch falls silent, and never many in
    // a row. With every core busy none did once its streams stopped sharing a connection; with
    // every core busy twice over (a full build beside the load) the server, the engine and this
    // reader are starved now and then (60 seen), single stretches here and there. A play-through
    // that stops or stutters loses far more, or loses them in runs.
    int silentBlocks = 0;
    int run = 0;
    int longestRun = 0;
    const double level = median;
    for (auto const& w : speakersWindows)
        for (size_t i = 0; i + 441 <= w.size(); i += 441) {
            const bool silent = Rms(std::vector<float>(w.begin() + i, w.begin() + i + 441)) < 0.3 * level;
            silentBlocks += silent ? 1 : 0;
            run = silent ? run + 1 : 0;
            longestRun = std::max(longestRun, run);
        }
    EXPECT_LE(silentBlocks, 100);   // of 1000
    EXPECT_LE(longestRun, 4) << "silent 10 ms stretches in a row";
    // The virtual device receives only the system sound, not the play-through.
    const auto loopWindows = RecordWindows("aurwick.monitor", 2);
    ASSERT_EQ(loopWindows.size(), 2u);
    EXPECT_NEAR(Rms(loopWindows.back()), Rms(loopWindows.front()), 0.2 * Rms(loopWindows.front()));
    EXPECT_NEAR(tone::Dominant(loopWindows.back(), 44100), 1000.0, 4.0);

    m.StopGrabbing();
    EXPECT_FALSE(m.IsGrabbing());
    EXPECT_FALSE(m.GetThruEngine().IsRunning());
    EXPECT_EQ(DefaultSinkOnceItIs("speakers"), "speakers");
    EXPECT_EQ(m.GetWatcherPid(), 0);
    EXPECT_NE(access(("/proc/" + std::to_string(pid)).c_str(), F_OK), 0) << "the watcher was not reaped";
}

TEST_F(RoutingTest, GrabbingAgainRightAfterAStopRoutesAgain)
{
    // Quick changes of the sound rows: each grab starts from the output the last stop put back,
    // even while the server still reports the virtual device for a moment.
    AudioDeviceManager& m = AudioDeviceManager::Instance();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(m.StartGrabbing()) << "grab " << i;
        EXPECT_EQ(m.GetInitialOutput().name, "Speakers") << "grab " << i;
        EXPECT_TRUE(m.GetThruEngine().IsRunning()) << "grab " << i;
        EXPECT_GT(m.GetWatcherPid(), 0) << "grab " << i;
        m.StopGrabbing();
    }
    EXPECT_EQ(DefaultSinkOnceItIs("speakers"), "speakers");
    // Without the watcher the manager puts the output back itself, and grabs again from it.
    SetAudioDeviceWatcherPath("/nonexistent/watcher");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(m.StartGrabbing()) << "grab without watcher " << i;
        EXPECT_EQ(m.GetInitialOutput().name, "Speakers") << "grab without watcher " << i;
        m.StopGrabbing();
    }
    EXPECT_EQ(DefaultSinkOnceItIs("speakers"), "speakers");
}

TEST_F(RoutingTest, KillingTheProgramWhileGrabbingPutsTheSpeakersBack)
{
    auto child = host::posix::ChildProcess::Spawn(GRAB_HELPER_PATH, {WATCHER_PATH}, host::posix::SpawnOptions{false, true});
    std::string line;
    char c = 0;
    while (read(child->StdoutFd(), &c, 1) == 1 && c != '\n')
        line += c;
    ASSERT_EQ(line.rfind("grabbing ", 0), 0u) << line;
    ASSERT_EQ(DefaultSinkOnceItIs("aurwick"), "aurwick");

    child->Signal(SIGKILL);
    child->WaitFor(std::chrono::milliseconds(2000));
    // The watcher notices the loss of its parent on its own (it looks every 200 ms); how soon is a
    // benchmark's matter, not a test's on a busy machine.
    EXPECT_TRUE(Tolbek::Vistrel::Testing::WaitUntil([] { return DefaultSink() == "speakers"; })) << DefaultSink();
}

TEST_F(RoutingTest, TheWatcherRestoresWhenItsInputPipeEnds)
{
    AudioDeviceManager& m = AudioDeviceManager::Instance();
    m.LoadDevices();
    const auto aurwick = m.GetAurwick();
    const auto speakers = m.GetInitialOutput();
    ASSERT_EQ(host::pulse::Context::Shared()->SetDefaultSink("aurwick"), 0);
    host::posix::SpawnOptions piped;
    piped.pipeStdin = true;
    auto watcher = host::posix::ChildProcess::Spawn(
        WATCHER_PATH, {std::to_string(aurwick.id), std::to_string(speakers.id), std::to_string(speakers.id)}, piped);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(watcher->HasExited());   // it waits while the pipe is open
    EXPECT_EQ(DefaultSinkOnceItIs("aurwick"), "aurwick");
    watcher->CloseStdin();   // as when the program is gone
    EXPECT_EQ(watcher->WaitFor(std::chrono::seconds(10)), 0);
    EXPECT_EQ(DefaultSinkOnceItIs("speakers"), "speakers");
}

TEST_F(RoutingTest, ThruEngineStartsAndStopsOnRealDevices)
{
    AudioDeviceManager& m = AudioDeviceManager::Instance();
    m.LoadDevices();
    ThruEngine engine;
    engine.SetDevices(static_cast<unsigned>(m.FindDeviceByName("Soundflower (2ch)").id),
                      static_cast<unsigned>(m.GetInitialOutput().id));
    EXPECT_EQ(engine.GetChannelSource(0), 1u);
    EXPECT_EQ(engine.GetChannelSource(1), 2u);
    EXPECT_EQ(engine.GetChannelSource(2), 0u);
    ASSERT_TRUE(engine.Start());
    ASSERT_TRUE(engine.IsRunning());
    EXPECT_EQ(engine.GetThruLatency(), 512 + 1536 + 2048 + 512);
    // Two seconds at the device's own rate.
    std::vector<host::pulse::SinkInfo> sinks;
    ASSERT_EQ(host::pulse::Context::Shared()->ListSinks(&sinks), 0);
    const auto soundflower = std::find_if(sinks.begin(), sinks.end(),
                                          [](host::pulse::SinkInfo const& s) { return s.name == "soundflower"; });
    ASSERT_NE(soundflower, sinks.end());
    ASSERT_GT(soundflower->sampleRate, 0u);
    EXPECT_EQ(engine.GetRingBuffer().GetCapacity(), 2u * soundflower->sampleRate);
    EXPECT_TRUE(engine.Stop());
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_FALSE(engine.Stop());
    EXPECT_TRUE(engine.Start());   // again after a stop
    EXPECT_TRUE(engine.IsRunning());
}

} // namespace
