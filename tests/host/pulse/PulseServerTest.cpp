// The host sound layer against the test sound server (null sinks "Speakers", "Tolbek Aurwick",
// "Soundflower (2ch)", a 440 Hz sine source test_mic).

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <pulse/pulseaudio.h>

#include "host/pulse/Context.h"
#include "host/pulse/DeviceId.h"
#include "host/pulse/Stream.h"
#include "tests/host/pulse/ToneAnalysis.h"
#include "tests/support/core/FrozenSoundServer.h"
#include "tests/support/core/ServerDefaults.h"
#include "tests/support/core/WaitUntil.h"

using namespace host::pulse;

namespace {

// The result points into the vector, so it holds only as long as the vector lives and is not
// refilled. The first of several devices with one name wins.
const Device* ByName(const std::vector<Device>& devices, const std::string& name) {
    for (const Device& d : devices)
        if (d.name == name) return &d;
    return nullptr;
}

using Tolbek::Vistrel::Testing::CommandOutput;

std::string LoadNullSink(const std::string& name, const std::string& server = "") {
    std::string module = CommandOutput("pactl " + (server.empty() ? std::string() : "--server=" + server + " ") +
                                "load-module module-null-sink sink_name=" + name);
    while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) module.pop_back();
    return module;
}

// Has the server at `server` drop its client `index`, as a server does that goes away; true when done.
bool KillClient(const std::string& server, uint32_t index) {
    // This client has a main loop of its own that the function turns by hand, so its callbacks run
    // on this thread and result needs no lock. It is also independent of the connection it is
    // about to cut.
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* c = pa_context_new(pa_mainloop_get_api(loop), "pulse-test-killer");
    int result = -1;   // -1 running, 0 failed, 1 done
    // Without NOAUTOSPAWN the client library might start a server of its own when the given one
    // cannot be reached.
    bool ok = pa_context_connect(c, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    // Each turn blocks until something happens. The loop is left with ok still true when the
    // context is ready, and with ok false when the connection failed or ended.
    while (ok) {
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state) || pa_mainloop_iterate(loop, 1, nullptr) < 0) ok = false;
    }
    if (ok) {
        pa_operation* op = pa_context_kill_client(
            c, index, [](pa_context*, int success, void* r) { *static_cast<int*>(r) = success ? 1 : 0; }, &result);
        // The callback changes result from -1 to 0 or 1, which ends the loop. If the request could
        // not be made or the loop fails first, result stays -1 and the function returns false.
        while (op && result < 0 && pa_mainloop_iterate(loop, 1, nullptr) >= 0) {
        }
        if (op) pa_operation_unref(op);
    }
    // The context uses the loop's interface, so the loop is freed last.
    pa_context_disconnect(c);
    pa_context_unref(c);
    pa_mainloop_free(loop);
    return result == 1;
}

// The events the shared connection's listener got.
class EventLog {
public:
    // The callback keeps a pointer to this object, so the log must stay where it is while
    // registered. It takes m_ because WaitFor blocks its own thread and events have to come in on
    // another.
    EventLog() {
        id_ = Context::AddChangeListener([this](const ChangeEvent& e) {
            std::lock_guard<std::mutex> lock(m_);
            events_.push_back(e);
            cv_.notify_all();
        });
    }
    // Stopping here removes the listener before the members that its callback writes to are
    // destroyed.
    ~EventLog() { Stop(); }
    void Stop() {
        // An id of 0 means not registered, which lets a test stop the log early and the destructor
        // call Stop again without effect.
        if (id_) Context::RemoveChangeListener(id_);
        id_ = 0;
    }
    // Waits for an event that fits; true when one came.
    bool WaitFor(const std::function<bool(const ChangeEvent&)>& fits,
                 std::chrono::seconds deadline = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_);
        // Every wake-up searches the whole log, and so does the first check. Events from before
        // the call therefore count, tests may wait in another order than the events came, and one
        // event can satisfy several waits because nothing is taken out.
        return cv_.wait_for(lock, deadline, [&] { return std::any_of(events_.begin(), events_.end(), fits); });
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_);
        return events_.size();
    }
    bool Has(const std::function<bool(const ChangeEvent&)>& fits) {
        std::lock_guard<std::mutex> lock(m_);
        return std::any_of(events_.begin(), events_.end(), fits);
    }

private:
    uint64_t id_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<ChangeEvent> events_;
};

// Builds a filter for EventLog. It captures by value, as the filter is used after this call
// returns. kInvalidIndex stands for any index: a filter for DeviceRemoved and Sink alone fits the
// removal of whichever sink. The default facility suits events about the server itself, such as
// ServerLost.
auto IsEvent(ChangeEvent::Kind kind, ChangeEvent::Facility facility = ChangeEvent::Facility::Server,
             uint32_t index = kInvalidIndex) {
    return [=](const ChangeEvent& e) {
        return e.kind == kind && e.facility == facility && (index == kInvalidIndex || e.index == index);
    };
}

// The sink's index once the connection lists it (a server may list a new sink a moment after it
// acknowledged its module).
uint32_t SinkIndex(Context& context, const std::string& name) {
    uint32_t index = kInvalidIndex;
    Tolbek::Vistrel::Testing::WaitUntil([&] {
        std::vector<SinkInfo> sinks;
        context.ListSinks(&sinks);
        for (const SinkInfo& s : sinks)
            if (s.name == name) index = s.index;
        return index != kInvalidIndex;
    });
    return index;
}

class PulseServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = Context::Connect("pulse-test");
        ASSERT_TRUE(context_->IsConnected()) << "needs the test sound server (PULSE_SERVER)";
        ServerInfo info;
        ASSERT_EQ(Context::Shared()->GetServerInfo(&info), kOk);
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
    // A sink has an input side through its monitor source, so one device stands for both and
    // carries both names.
    EXPECT_EQ(aurwick->sourceName, aurwick->sinkName + ".monitor");
    EXPECT_EQ(aurwick->uid, "sink:" + aurwick->sinkName);
    EXPECT_EQ(aurwick->outputVolumes.size(), 2u);
    EXPECT_EQ(aurwick->outputChannelMap,
              (std::vector<ChannelPosition>{kPositionFrontLeft, kPositionFrontRight}));

    // The microphone is the opposite case: a source that belongs to no sink, and so has no output
    // side.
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
    // Looked up in a second vector, because refilling the first could leave the earlier device
    // pointers dangling.
    const Device* aurwick2 = ByName(again, "Tolbek Aurwick");
    ASSERT_TRUE(aurwick2);
    EXPECT_EQ(aurwick2->id, aurwick->id);
    Device found;
    ASSERT_EQ(context_->FindDevice(aurwick->id, &found), kOk);
    EXPECT_EQ(found.sinkName, aurwick->sinkName);
    // A well-formed id whose index no sink has: the lookup must report a missing device instead of
    // returning another one.
    EXPECT_EQ(context_->FindDevice(SinkDeviceId(kIdIndexMask - 1), &found), kErrNoEntity);
}

TEST_F(PulseServerTest, SetsTheDefaultSinkAndRefusesUnknownOnes) {
    std::vector<Device> devices;
    ASSERT_EQ(context_->ListDevices(&devices), kOk);
    const Device* aurwick = ByName(devices, "Tolbek Aurwick");
    ASSERT_TRUE(aurwick);
    EventLog log;
    ASSERT_TRUE(Context::Shared()->IsConnected());
    ASSERT_EQ(context_->SetDefaultSink(aurwick->sinkName), kOk);
    // Some servers take the new default a moment after they acknowledged it: once it is reported.
    ASSERT_TRUE(log.WaitFor([&](const ChangeEvent& e) {
        return e.kind == ChangeEvent::Kind::DefaultsChanged && e.defaultSinkName == aurwick->sinkName;
    }));
    // Read as the program reads it: a connection that lives on, as this test's does, can go on
    // hearing the old default from PipeWire's pulse server.
    ServerInfo info;
    ASSERT_EQ(Context::Shared()->GetServerInfo(&info), kOk);
    EXPECT_EQ(info.defaultSinkName, aurwick->sinkName);
    EXPECT_EQ(context_->SetDefaultSink("no-such-sink"), kErrNoEntity);
}

TEST_F(PulseServerTest, RecordStreamDeliversExactBuffersOfTheSource) {
    const StreamFormat format{SampleType::S16, 44100, 1, {}};
    // 4411 mono samples of two bytes make 8822 bytes, a little over a tenth of a second. Each
    // delivery must have this size, whatever pieces the server sends.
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
        // The size is in bytes and the vector counts samples, so a chunk of 8822 bytes adds 4411
        // entries.
        samples.resize(old + n / 2);
        std::memcpy(samples.data() + old, d, n);
        cv.notify_all();
    }, &status);
    ASSERT_TRUE(stream) << status;
    // The callback reaches the stream through raw, which is still null while Open runs, so it has
    // to be set before Start lets sound in.
    raw = stream.get();
    ASSERT_EQ(stream->Start(), kOk);
    {
        std::unique_lock<std::mutex> lock(m);
        // Five chunks are 22055 samples, half a second of sound, enough for about 220 periods of
        // the 440 Hz tone examined below.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return sizes.size() >= 5; }));
        // The server reports how old the delivered sound is (0 until it has timing; below 0 for a
        // monitor, whose sound plays later): under a second either way.
        EXPECT_LT(*std::max_element(latencies.begin(), latencies.end()), 1000000);
        EXPECT_GT(*std::min_element(latencies.begin(), latencies.end()), -1000000);
    }
    // Called without holding m: the callback needs m to finish, so a Stop that waits for a running
    // callback would otherwise deadlock.
    ASSERT_EQ(stream->Stop(), kOk);
    std::vector<size_t> afterStop;
    {
        std::lock_guard<std::mutex> lock(m);
        for (size_t s : sizes) EXPECT_EQ(s, chunk);
        // The count is taken once Stop has returned. The pause that follows would have room for
        // nearly three more chunks, so a stream still running would show.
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
        // The sizes from the first run are still in the vector, so new sound shows as growth
        // beyond the earlier count.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return sizes.size() > afterStop.size(); }));
    }
}

TEST_F(PulseServerTest, StreamsOnMissingDevicesFailWithAStatus) {
    int status = 0;
    EXPECT_FALSE(RecordStream::Open(context_, "no-such-source", StreamFormat{}, 64, [](const uint8_t*, size_t) {}, &status));
    EXPECT_EQ(status, kErrNoEntity);
    // Reset so that the second check cannot pass on the status of the first failure.
    status = 0;
    EXPECT_FALSE(PlaybackStream::Open(context_, "no-such-sink", StreamFormat{}, 0, 0, [](uint8_t*, size_t) {}, &status));
    EXPECT_EQ(status, kErrNoEntity);
}

TEST_F(PulseServerTest, PlaybackStaysOnItsSinkWhenTheDefaultChanges) {
    // A tone played to "soundflower" stays there when the default sink changes: its monitor hears it.
    const StreamFormat format{SampleType::Float32, 44100, 2, {}};
    // Counts frames across callbacks, so the sine goes on where the last buffer ended; starting
    // again at 0 each time would put jumps into the tone.
    std::atomic<long> phase{0};
    int status = -1;
    auto play = PlaybackStream::Open(context_, "soundflower", format, 4096 * 8, 1024 * 8, [&](uint8_t* d, size_t n) {
        float* f = reinterpret_cast<float*>(d);
        // A frame is two floats, 8 bytes, with the same value left and right: a request of 8192
        // bytes is filled with 1024 frames, about 23 ms.
        for (size_t i = 0; i < n / 8; ++i) {
            const float v = 0.5f * std::sin(2.0 * M_PI * 660.0 * (phase++) / 44100.0);
            f[2 * i] = v;
            f[2 * i + 1] = v;
        }
    }, &status);
    ASSERT_TRUE(play) << status;
    ASSERT_EQ(play->Start(), kOk);
    // Changed after the start, when the stream already has its sink and could be moved along with
    // the default.
    ASSERT_EQ(context_->SetDefaultSink("aurwick"), kOk);

    // Records about half a second from a source and returns what came. The stream is declared
    // after the mutex and the samples that its callback uses, so it is destroyed before them on
    // every way out.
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
        // ASSERT_TRUE returns without a value and cannot be used in a lambda that returns samples,
        // hence the check and the separate return.
        EXPECT_TRUE(rec) << st;
        if (!rec) return samples;
        rec->Start();
        // An idle null sink may take up to its longest latency before its monitor delivers; a busy
        // machine longer.
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard<std::mutex> lock(m);
                // Stops at 22050 samples, half a second, or after 400 rounds of 50 ms, 20 seconds
                // in all. The lock ends before the sleep so that the callback can add samples
                // meanwhile.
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
    // Had the stream followed the default to the other sink, this monitor would not carry the 660
    // Hz tone.
    EXPECT_NEAR(tone::Dominant(tone::FromS16(heard), 44100), 660.0, 4.0);
    play->Stop();
}

TEST_F(PulseServerTest, ListenersAreToldOfDevicesAndDefaultsUntilTheyAreRemoved) {
    EventLog log;
    // A second listener as a control: when it has received an event, silence in the stopped log
    // means that the removal worked and not that the event is still on its way.
    EventLog stays;
    std::shared_ptr<Context> shared = Context::Shared();
    ASSERT_TRUE(shared->IsConnected());

    const std::string module = LoadNullSink("events_probe");
    ASSERT_FALSE(module.empty());
    const uint32_t sink = SinkIndex(*shared, "events_probe");
    // IsEvent reads kInvalidIndex as any index, so without this check the waits below could pass
    // on another sink.
    ASSERT_NE(sink, kInvalidIndex);
    EXPECT_TRUE(log.WaitFor(IsEvent(ChangeEvent::Kind::DeviceAdded, ChangeEvent::Facility::Sink, sink)));
    EXPECT_TRUE(log.WaitFor(IsEvent(ChangeEvent::Kind::DeviceAdded, ChangeEvent::Facility::Source)))
        << "the sink's monitor";

    // A default set by someone else is reported with the new names.
    ASSERT_EQ(std::system("pactl set-default-sink events_probe"), 0);
    // The event carries both default names even though one changed; the two flags tell which. Here
    // the sink moved and the microphone stayed the default source.
    EXPECT_TRUE(log.WaitFor([](const ChangeEvent& e) {
        return e.kind == ChangeEvent::Kind::DefaultsChanged && e.defaultSinkName == "events_probe" &&
               e.defaultSourceName == "test_mic" && e.sinkChanged && !e.sourceChanged;
    }));
    // The old default returns before the module is unloaded, since removing the current default
    // sink would make the server choose a new one itself.
    ASSERT_EQ(std::system(("pactl set-default-sink " + defaultSink_).c_str()), 0);
    EXPECT_TRUE(log.WaitFor([&](const ChangeEvent& e) {
        return e.kind == ChangeEvent::Kind::DefaultsChanged && e.defaultSinkName == defaultSink_;
    }));

    ASSERT_EQ(std::system(("pactl unload-module " + module).c_str()), 0);
    EXPECT_TRUE(log.WaitFor(IsEvent(ChangeEvent::Kind::DeviceRemoved, ChangeEvent::Facility::Sink, sink)));

    // A removed listener hears nothing more, while the one that stays does.
    log.Stop();
    // Taken after the removal, so that events logged up to then are not mistaken for later ones.
    const size_t heard = log.Count();
    const std::string again = LoadNullSink("events_probe_2");
    ASSERT_FALSE(again.empty());
    const uint32_t sink2 = SinkIndex(*shared, "events_probe_2");
    // This wait must come before the count is compared, as an unchanged count says nothing until
    // the event has been delivered.
    EXPECT_TRUE(stays.WaitFor(IsEvent(ChangeEvent::Kind::DeviceAdded, ChangeEvent::Facility::Sink, sink2)));
    EXPECT_EQ(log.Count(), heard);
    std::system(("pactl unload-module " + again).c_str());
}

TEST(PulseSharedConnectionTest, AListenerMayRemoveItselfAndCallTheContext) {
    std::mutex m;
    std::condition_variable cv;
    uint64_t id = 0;
    int calls = 0;
    int status = -1;
    {
        // The callback may run before AddChangeListener has returned here. It takes m before
        // reading id, so holding m across the assignment keeps it from seeing 0.
        std::lock_guard<std::mutex> lock(m);
        id = Context::AddChangeListener([&](const ChangeEvent&) {
            ServerInfo info;
            // A request to the server from inside a listener would hang if the answer needed the
            // thread or a lock that the callback occupies. It is made before m is taken, so the
            // test's own lock is not held during the round trip.
            const int s = Context::Shared()->GetServerInfo(&info);
            std::lock_guard<std::mutex> lock(m);
            Context::RemoveChangeListener(id);
            ++calls;
            status = s;
            cv.notify_all();
        });
    }
    ASSERT_TRUE(Context::Shared()->IsConnected()) << "needs the test sound server (PULSE_SERVER)";
    const std::string module = LoadNullSink("events_self_removing");
    ASSERT_FALSE(module.empty());
    // A second log shows when the removal of the sink has been reported. A listener that was still
    // registered would have been called for that as well, and calls would exceed 1.
    EventLog sync;
    std::system(("pactl unload-module " + module).c_str());
    ASSERT_TRUE(sync.WaitFor(IsEvent(ChangeEvent::Kind::DeviceRemoved, ChangeEvent::Facility::Sink)));
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(status, kOk);
}

// The server "goes away" for the shared connection: its socket's name vanishes and the server drops
// the client. The connection comes back by itself once the name is there again.
TEST(PulseSharedConnectionTest, TheSharedConnectionComesBackWhenTheServerDoes) {
    const char* server = std::getenv("PULSE_SERVER");
    ASSERT_TRUE(server && std::string(server).rfind("unix:", 0) == 0) << "needs the test sound server (PULSE_SERVER)";
    const std::string realServer = server;
    const std::string socket = realServer.substr(5);
    char dirTemplate[] = "/tmp/vistrel-pulse-link.XXXXXX";
    ASSERT_TRUE(mkdtemp(dirTemplate));
    const std::filesystem::path dir = dirTemplate;
    const std::filesystem::path link = dir / "native";
    std::filesystem::create_symlink(socket, link);
    // Before anything of this process connects.
    setenv("PULSE_SERVER", ("unix:" + link.string()).c_str(), 1);

    EventLog log;
    std::shared_ptr<Context> first = Context::Shared();
    ASSERT_TRUE(first->IsConnected());

    // This process's client of the shared connection.
    std::string client;
    {
        std::istringstream clients(CommandOutput("pactl --server=" + realServer + " list clients"));
        std::string line, current;
        bool named = false;
        const std::string pid = std::to_string(getpid());
        while (std::getline(clients, line)) {
            if (line.rfind("Client #", 0) == 0) {
                current = line.substr(8);
                named = false;
            } else if (line.find("application.name = \"vistrel\"") != std::string::npos) {
                named = true;
            } else if (named && line.find("application.process.id = \"" + pid + "\"") != std::string::npos) {
                client = current;
            }
        }
    }
    ASSERT_FALSE(client.empty());

    std::filesystem::remove(link);
    // pipewire-pulse now and then acknowledges the request and keeps the client: ask again.
    bool lost = false;
    for (int attempt = 0; attempt < 5 && !lost; ++attempt) {
        ASSERT_TRUE(KillClient(realServer, static_cast<uint32_t>(std::stoul(client))));
        lost = log.WaitFor(IsEvent(ChangeEvent::Kind::ServerLost), std::chrono::seconds(2));
    }
    ASSERT_TRUE(lost);
    // While the server is away, calls fail with a status instead of waiting for it.
    for (int i = 0; i < 20; ++i) {
        ServerInfo info;
        EXPECT_NE(Context::Shared()->GetServerInfo(&info), kOk);
    }
    EXPECT_FALSE(log.Has(IsEvent(ChangeEvent::Kind::ServerBack)));

    std::filesystem::create_symlink(socket, link);
    EXPECT_TRUE(log.WaitFor([](const ChangeEvent& e) {
        return e.kind == ChangeEvent::Kind::ServerBack && !e.defaultSinkName.empty() && !e.defaultSourceName.empty();
    }));
    std::shared_ptr<Context> back = Context::Shared();
    EXPECT_NE(back, first);
    EXPECT_TRUE(back->IsConnected());
    std::vector<Device> devices;
    EXPECT_EQ(back->ListDevices(&devices), kOk);

    // The new connection reports changes too.
    const std::string module = LoadNullSink("events_after_return", realServer);
    ASSERT_FALSE(module.empty());
    const uint32_t sink = SinkIndex(*back, "events_after_return");
    EXPECT_TRUE(log.WaitFor(IsEvent(ChangeEvent::Kind::DeviceAdded, ChangeEvent::Facility::Sink, sink)));
    std::system(("pactl --server=" + realServer + " unload-module " + module).c_str());
    std::filesystem::remove_all(dir);
}



// A call that runs on a thread of its own; the test waits for it with a deadline that only guards
// against a hang (a call must end within its own deadline plus whatever a busy machine adds).
template <typename Call>
bool EndsIn(std::chrono::seconds limit, Call&& call) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([done, call = std::forward<Call>(call)]() mutable {
        call();
        done->store(true);
    }).detach();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done->load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done->load();
}

// The server stops answering (it hangs, or was stopped) without closing its connections: every
// call and every stream fails with kErrTimeout instead of waiting for it, a stream that gets
// nothing fails by itself, and once the server answers again the shared connection is back.
TEST(PulseFrozenServerTest, CallsAndStreamsFailWithinTheirDeadlinesAndTheSharedConnectionComesBack) {
    Tolbek::Vistrel::Testing::FrozenSoundServer server;
    ASSERT_NE(server.Pid(), 0) << "needs the test sound server (PULSE_SERVER)";
    auto direct = std::make_shared<std::shared_ptr<Context>>(Context::Connect("pulse-frozen-test"));
    ASSERT_TRUE((*direct)->IsConnected());
    EventLog log;
    ASSERT_TRUE(Context::Shared()->IsConnected());

    auto failed = std::make_shared<std::atomic<bool>>(false);
    int status = -1;
    auto stream = RecordStream::Open(Context::ForStream("pulse-frozen-record"), "test_mic",
                                     StreamFormat{SampleType::S16, 44100, 1, {}}, 4410 * 2,
                                     [](const uint8_t*, size_t) {}, &status);
    ASSERT_TRUE(stream) << status;
    stream->SetFailureCallback([failed] { failed->store(true); });
    ASSERT_EQ(stream->Start(), kOk);

    ASSERT_TRUE(server.Freeze());
    auto statuses = std::make_shared<std::vector<int>>(3, -1);
    EXPECT_TRUE(EndsIn(std::chrono::seconds(30), [direct, statuses] {
        ServerInfo info;
        (*statuses)[0] = (*direct)->GetServerInfo(&info);
        // Given up: later calls fail at once, the same way.
        std::vector<Device> devices;
        (*statuses)[1] = (*direct)->ListDevices(&devices);
        (*statuses)[2] = (*direct)->SetDefaultSink("speakers");
    })) << "a call waited for a server that does not answer";
    EXPECT_EQ(*statuses, std::vector<int>(3, kErrTimeout));
    EXPECT_FALSE((*direct)->IsConnected());
    EXPECT_EQ((*direct)->ConnectStatus(), kErrTimeout);

    auto shared = std::make_shared<int>(-1);
    EXPECT_TRUE(EndsIn(std::chrono::seconds(30), [shared] {
        ServerInfo info;
        *shared = Context::Shared()->GetServerInfo(&info);
    }));
    EXPECT_EQ(*shared, kErrTimeout);
    EXPECT_TRUE(log.WaitFor(IsEvent(ChangeEvent::Kind::ServerLost), std::chrono::seconds(10)))
        << "the shared connection's listeners are told";

    // A new connection for a stream is no way round it: it fails the same way.
    auto fresh = std::make_shared<std::shared_ptr<Context>>();
    EXPECT_TRUE(EndsIn(std::chrono::seconds(30), [fresh] { *fresh = Context::ForStream("pulse-frozen-second"); }));
    ASSERT_TRUE(*fresh);
    EXPECT_FALSE((*fresh)->IsConnected());
    EXPECT_EQ((*fresh)->ConnectStatus(), kErrTimeout);

    // The running stream got nothing, asked the server and failed by itself; its stop returns.
    EXPECT_TRUE(EndsIn(std::chrono::seconds(30), [failed] {
        while (!failed->load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    })) << "the stream's failure was not reported";
    EXPECT_TRUE(EndsIn(std::chrono::seconds(30), [&stream] { stream->Stop(true); }));

    server.Continue();
    EXPECT_TRUE(log.WaitFor(IsEvent(ChangeEvent::Kind::ServerBack), std::chrono::seconds(30)));
    std::vector<Device> devices;
    EXPECT_EQ(Context::Shared()->ListDevices(&devices), kOk);
    EXPECT_TRUE(Context::Connect("pulse-frozen-after")->IsConnected());
}

TEST(PulseSharedConnectionTest, AListenerThatThrowsLeavesTheOthersAndTheThreadRunning) {
    const uint64_t throwing = Context::AddChangeListener([](const ChangeEvent&) { throw std::runtime_error("listener"); });
    EventLog log;
    ASSERT_TRUE(Context::Shared()->IsConnected()) << "needs the test sound server (PULSE_SERVER)";
    for (const char* name : {"events_thrown_1", "events_thrown_2"}) {
        const std::string module = LoadNullSink(name);
        ASSERT_FALSE(module.empty());
        const uint32_t sink = SinkIndex(*Context::Shared(), name);
        EXPECT_TRUE(log.WaitFor(IsEvent(ChangeEvent::Kind::DeviceAdded, ChangeEvent::Facility::Sink, sink)));
        std::system(("pactl unload-module " + module).c_str());
    }
    Context::RemoveChangeListener(throwing);
}
}  // namespace
