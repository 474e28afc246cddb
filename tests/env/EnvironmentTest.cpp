// The private test environment: the X server with the extensions the host layer uses, and the sound
// server with the devices the audio tests look for. Later tests rely on all of it being there.

// GoogleTest comes first: Xlib defines None, Bool and True as macros.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* kHowToRun = "run the tests under scripts/with-test-env.sh";

// ---------------------------------------------------------------------------------------------- X11

struct DisplayCloser {
    // unique_ptr skips its deleter for a null pointer, so a failed XOpenDisplay never reaches
    // XCloseDisplay.
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Each test gets its own connection. A fatal failure in SetUp makes GoogleTest skip the test body,
// which is why the bodies use display_ without checking it.
class XServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        ASSERT_TRUE(name && *name) << "DISPLAY is not set: " << kHowToRun;
        display_.reset(XOpenDisplay(name));
        ASSERT_TRUE(display_) << "cannot open X display '" << name << "': " << kHowToRun;
    }
    DisplayPtr display_;
};

TEST_F(XServerTest, HasEveryExtensionTheHostLayerUses) {
    Display* dpy = display_.get();
    struct Case {
        const char* name;
        // Returns whether the extension is usable and may write its version to the argument. The
        // version stays empty when the extension is absent or the case doesn't ask for one.
        std::function<bool(std::string*)> present;
    };
    const std::vector<Case> cases = {
        {"MIT-SHM", [&](std::string*) { return XShmQueryExtension(dpy) == True; }},
        {"XFIXES", [&](std::string* version) {
             int event = 0, error = 0, major = 0, minor = 0;
             if (!XFixesQueryExtension(dpy, &event, &error)) return false;
             XFixesQueryVersion(dpy, &major, &minor);
             *version = std::to_string(major) + "." + std::to_string(minor);
             return major >= 2;  // cursor images and cursor hiding
         }},
        {"RANDR", [&](std::string* version) {
             int event = 0, error = 0, major = 0, minor = 0;
             if (!XRRQueryExtension(dpy, &event, &error)) return false;
             XRRQueryVersion(dpy, &major, &minor);
             *version = std::to_string(major) + "." + std::to_string(minor);
             // Compares major before minor: 1.4 fails, while 1.5 and 2.0 pass.
             return major > 1 || (major == 1 && minor >= 5);  // monitors
         }},
        {"XInputExtension", [&](std::string* version) {
             int opcode = 0, event = 0, error = 0;
             if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error)) return false;
             // These go in as the version the client supports and come back as the version the
             // server settles on, so they must be set before the call.
             int major = 2, minor = 2;
             if (XIQueryVersion(dpy, &major, &minor) != Success) return false;
             *version = std::to_string(major) + "." + std::to_string(minor);
             return major == 2;
         }},
        {"Composite", [&](std::string* version) {
             int event = 0, error = 0, major = 0, minor = 0;
             if (!XCompositeQueryExtension(dpy, &event, &error)) return false;
             XCompositeQueryVersion(dpy, &major, &minor);
             *version = std::to_string(major) + "." + std::to_string(minor);
             // Accepts 0.2 and later 0.x versions as well as any 1.x; 0.1 fails.
             return major > 0 || minor >= 2;  // named window pixmaps
         }},
        {"XTEST", [&](std::string*) {
             int event = 0, error = 0, major = 0, minor = 0;
             return XTestQueryExtension(dpy, &event, &error, &major, &minor) == True;
         }},
        {"X-Resource", [&](std::string*) {
             int event = 0, error = 0;
             return XResQueryExtension(dpy, &event, &error) == True;
         }},
    };
    for (const Case& c : cases) {
        std::string version;
        // EXPECT rather than ASSERT lets the loop go on, so one run reports every unmet extension.
        // The message is built after the call has filled version: RANDR at 1.4 ends with "(version
        // 1.4)", while an absent one gets no version suffix.
        EXPECT_TRUE(c.present(&version)) << "X extension " << c.name << " is missing or too old"
                                         << (version.empty() ? "" : " (version " + version + ")");
    }
}

TEST_F(XServerTest, ScreenIs1920x1080With24BitColour) {
    const int screen = DefaultScreen(display_.get());
    EXPECT_EQ(DisplayWidth(display_.get(), screen), 1920);
    EXPECT_EQ(DisplayHeight(display_.get(), screen), 1080);
    // Depth counts the bits that carry colour; a pixel of depth 24 may still take 32 bits in an
    // image.
    EXPECT_EQ(DefaultDepth(display_.get(), screen), 24);
}

TEST_F(XServerTest, CompositorAndTrayAreRunning) {
    Display* dpy = display_.get();
    const std::string screen = std::to_string(DefaultScreen(dpy));
    // Both programs announce themselves by owning a selection named after the screen, such as
    // _NET_WM_CM_S0 for screen 0. Passing False creates the atom if nobody has yet, so the owner
    // query below always gets a valid atom and simply reports no owner.
    const Atom compositor = XInternAtom(dpy, ("_NET_WM_CM_S" + screen).c_str(), False);
    const Atom tray = XInternAtom(dpy, ("_NET_SYSTEM_TRAY_S" + screen).c_str(), False);
    EXPECT_NE(XGetSelectionOwner(dpy, compositor), static_cast<Window>(0)) << "no compositing manager";
    EXPECT_NE(XGetSelectionOwner(dpy, tray), static_cast<Window>(0)) << "no system tray";
}

// ------------------------------------------------------------------------------------------- PulseAudio

struct Device {
    std::string name;
    std::string description;
};

struct ServerState {
    std::string defaultSink;
    std::string defaultSource;
    std::vector<Device> sinks;
    std::vector<Device> sources;
    // These are server-assigned indices, not positions in sinks; translate them through
    // sinkIndices.
    std::vector<uint32_t> sinkOfInput;  // the sink of every playback stream
    std::vector<uint32_t> sinkIndices;  // parallel to sinks
};

// Reads the server's devices and streams once, on a threaded main loop.
class PulseSnapshot {
public:
    // All the work happens here, so a constructed object holds either an error or a finished
    // snapshot. The state callback is installed before connecting so that no change is missed. The
    // lock is taken before the loop thread starts, so callbacks can run only while this thread
    // sits in a wait, which releases the lock.
    explicit PulseSnapshot(const std::string& server) {
        loop_ = pa_threaded_mainloop_new();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "vistrel-env-test");
        pa_context_set_state_callback(context_, &PulseSnapshot::OnState, this);
        pa_threaded_mainloop_lock(loop_);
        // With NOAUTOSPAWN an unreachable server is an error; the client library doesn't start a
        // daemon of its own.
        if (pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            error_ = pa_strerror(pa_context_errno(context_));
        } else if (pa_threaded_mainloop_start(loop_) < 0) {
            error_ = "cannot start the main loop";
        } else {
            started_ = true;
            // The state is read before each wait, so a connection that is already ready or failed
            // doesn't block. A wake-up proves nothing by itself, hence the fresh check every time
            // round.
            while (true) {
                const pa_context_state_t state = pa_context_get_state(context_);
                if (state == PA_CONTEXT_READY) break;
                // The good states are the connecting stages and ready; failed and terminated end
                // the loop with an error.
                if (!PA_CONTEXT_IS_GOOD(state)) {
                    error_ = pa_strerror(pa_context_errno(context_));
                    break;
                }
                pa_threaded_mainloop_wait(loop_);
            }
        }
        if (error_.empty()) Query();
        pa_threaded_mainloop_unlock(loop_);
    }

    // The disconnect needs the lock because the loop thread is still running. Stopping must happen
    // without it, since stop waits for that thread to finish and the thread may need the lock. The
    // context is released before the loop whose API it uses. If the loop never started, there is
    // no thread to lock against or stop.
    ~PulseSnapshot() {
        if (started_) {
            pa_threaded_mainloop_lock(loop_);
            pa_context_disconnect(context_);
            pa_threaded_mainloop_unlock(loop_);
            pa_threaded_mainloop_stop(loop_);
        }
        pa_context_unref(context_);
        pa_threaded_mainloop_free(loop_);
    }

    const std::string& Error() const { return error_; }
    // Can be read without the lock, because the constructor has waited for every query that writes
    // to it.
    const ServerState& State() const { return state_; }

private:
    // Runs on the loop thread and wakes whichever wait is in progress, in the constructor or in
    // Run.
    static void OnState(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseSnapshot*>(self)->loop_, 0);
    }

    // Waits for one request to finish and drops the reference to it. The caller must hold the
    // lock. A null operation means the request could not be issued. Done and cancelled both end
    // the wait, so a lost connection doesn't hang it: the operation is cancelled and OnState
    // signals.
    void Run(pa_operation* op) {
        if (!op) {
            error_ = pa_strerror(pa_context_errno(context_));
            return;
        }
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
        pa_operation_unref(op);
    }

    // Sends the requests one after another, each finishing before the next begins. The lambdas
    // capture nothing so that they convert to C callbacks; the object reaches them through the
    // user data pointer.
    void Query() {
        Run(pa_context_get_server_info(
            context_,
            [](pa_context*, const pa_server_info* info, void* p) {
                auto* self = static_cast<PulseSnapshot*>(p);
                if (info) {
                    // The server may have no default device, and a std::string can't be built from
                    // null, so a missing name becomes an empty one.
                    self->state_.defaultSink = info->default_sink_name ? info->default_sink_name : "";
                    self->state_.defaultSource = info->default_source_name ? info->default_source_name : "";
                }
                pa_threaded_mainloop_signal(self->loop_, 0);
            },
            this));
        Run(pa_context_get_sink_info_list(
            context_,
            [](pa_context*, const pa_sink_info* info, int eol, void* p) {
                auto* self = static_cast<PulseSnapshot*>(p);
                // The list callback runs once per sink with eol at 0, then once more with a
                // nonzero eol and no sink: positive at the end of the list, negative on failure.
                // Either one wakes Run.
                if (!eol && info) {
                    // Copies the strings, because info is valid only during the callback. The
                    // index is pushed in the same branch, which keeps the two vectors in step.
                    self->state_.sinks.push_back({info->name, info->description ? info->description : ""});
                    self->state_.sinkIndices.push_back(info->index);
                }
                if (eol) pa_threaded_mainloop_signal(self->loop_, 0);
            },
            this));
        Run(pa_context_get_source_info_list(
            context_,
            [](pa_context*, const pa_source_info* info, int eol, void* p) {
                auto* self = static_cast<PulseSnapshot*>(p);
                if (!eol && info) {
                    self->state_.sources.push_back({info->name, info->description ? info->description : ""});
                }
                if (eol) pa_threaded_mainloop_signal(self->loop_, 0);
            },
            this));
        Run(pa_context_get_sink_input_info_list(
            context_,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* p) {
                auto* self = static_cast<PulseSnapshot*>(p);
                if (!eol && info) self->state_.sinkOfInput.push_back(info->sink);
                if (eol) pa_threaded_mainloop_signal(self->loop_, 0);
            },
            this));
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool started_ = false;
    std::string error_;
    ServerState state_;
};

// Takes a fresh snapshot before each test, so the bodies see the devices and streams as they were
// during SetUp.
class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* server = std::getenv("PULSE_SERVER");
        ASSERT_TRUE(server && *server) << "PULSE_SERVER is not set: " << kHowToRun;
        server_ = server;
        snapshot_ = std::make_unique<PulseSnapshot>(server_);
        ASSERT_EQ(snapshot_->Error(), "") << "cannot talk to the sound server at " << server_ << ": " << kHowToRun;
    }

    // Returns the first device whose chosen field matches exactly, or null. The pointer leads into
    // the given vector and lasts as long as its elements stay in place.
    static const Device* Find(const std::vector<Device>& devices, std::string Device::*field,
                              const std::string& value) {
        for (const Device& d : devices) {
            if (d.*field == value) return &d;
        }
        return nullptr;
    }

    std::string server_;
    std::unique_ptr<PulseSnapshot> snapshot_;
};

TEST_F(SoundServerTest, HasTheTestDevices) {
    const ServerState& s = snapshot_->State();
    struct Case {
        const std::vector<Device>* list;
        const char* kind;
        const char* name;
        const char* description;
    };
    const Case cases[] = {
        {&s.sinks, "sink", "speakers", "Speakers"},
        {&s.sinks, "sink", "aurwick", "Tolbek Aurwick"},
        {&s.sinks, "sink", "soundflower", "Soundflower (2ch)"},
        {&s.sources, "source", "test_mic", "Test Microphone"},
        // A null sink is both sides of one device: its monitor is how a recorder hears it.
        {&s.sources, "source", "aurwick.monitor", "Monitor of Tolbek Aurwick"},
    };
    for (const Case& c : cases) {
        // Looks up by description and then checks the name, so a device that exists under the
        // wrong name fails too.
        const Device* byDescription = Find(*c.list, &Device::description, c.description);
        // Fatal, because the next line dereferences the result.
        ASSERT_NE(byDescription, nullptr) << "no " << c.kind << " described as \"" << c.description << "\"";
        EXPECT_EQ(byDescription->name, c.name);
    }
    EXPECT_EQ(s.defaultSink, "speakers");
    EXPECT_EQ(s.defaultSource, "test_mic");
}

// Joins three lists: the default sink's name gives a position in sinks, the same position in
// sinkIndices gives the server index, and a stream must carry that index. If speakers is at
// position 0 with index 4, some entry of sinkOfInput must be 4. The stream has to exist already
// when SetUp takes the snapshot.
TEST_F(SoundServerTest, SystemSoundPlaysToTheDefaultSink) {
    const ServerState& s = snapshot_->State();
    // Marks "not found"; 0 wouldn't do, as it can be a real index.
    uint32_t defaultIndex = PA_INVALID_INDEX;
    for (size_t i = 0; i < s.sinks.size(); ++i) {
        if (s.sinks[i].name == s.defaultSink) defaultIndex = s.sinkIndices[i];
    }
    ASSERT_NE(defaultIndex, PA_INVALID_INDEX) << "default sink '" << s.defaultSink << "' is not listed";
    bool found = false;
    for (uint32_t sink : s.sinkOfInput) found = found || sink == defaultIndex;
    EXPECT_TRUE(found) << "no playback stream on the default sink";
}

// The microphone delivers its 440 Hz tone: count zero crossings over a quarter of a second.
TEST_F(SoundServerTest, MicrophoneDeliversItsTone) {
    constexpr int kRate = 44100;
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = kRate;
    spec.channels = 1;
    int error = 0;
    // Opens a separate recording connection to the same server; the snapshot's context isn't used.
    // The two null pointers ask for the default channel map and buffering.
    pa_simple* in = pa_simple_new(server_.c_str(), "vistrel-env-test", PA_STREAM_RECORD, "test_mic", "smoke",
                                  &spec, nullptr, nullptr, &error);
    ASSERT_NE(in, nullptr) << "cannot record from test_mic: " << pa_strerror(error);
    // 44100 / 4 gives 11025 mono samples. Each read blocks until the buffer is full, and the
    // second overwrites the first.
    std::vector<float> samples(kRate / 4);
    // The first fragment may start before the source has settled; take a second one.
    bool ok = pa_simple_read(in, samples.data(), samples.size() * sizeof(float), &error) == 0 &&
              pa_simple_read(in, samples.data(), samples.size() * sizeof(float), &error) == 0;
    // Freed before the assertion, which returns from the test on failure and would otherwise leak
    // the stream.
    pa_simple_free(in);
    ASSERT_TRUE(ok) << "reading from test_mic failed: " << pa_strerror(error);

    int crossings = 0;
    double energy = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        // Zero counts as positive, so a run such as -0.1, 0, 0.1 is one crossing, not two.
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
        energy += double(samples[i]) * samples[i];
    }
    const double rms = std::sqrt(energy / samples.size());
    // Silence and very faint noise fail here. A sine wave's RMS is its peak divided by the square
    // root of 2, so it needs a peak above about 0.014.
    EXPECT_GT(rms, 0.01) << "test_mic is silent";
    // 440 Hz over 0.25 s crosses zero 220 times.
    EXPECT_NEAR(crossings, 220, 15);
}

}  // namespace
