#include "host/pulse/Context.h"

#include "host/pulse/Errors.h"

#include <pulse/pulseaudio.h>

#include <glog/logging.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

#include "host/pulse/Deadline.h"
#include "host/pulse/DeviceId.h"

namespace host::pulse {

static_assert(static_cast<int>(kPositionMono) == static_cast<int>(PA_CHANNEL_POSITION_MONO), "channel numbering");
static_assert(static_cast<int>(kPositionAux0) == static_cast<int>(PA_CHANNEL_POSITION_AUX0), "channel numbering");
static_assert(static_cast<int>(kPositionTopCenter) == static_cast<int>(PA_CHANNEL_POSITION_TOP_CENTER), "channel numbering");
static_assert(static_cast<int>(kPositionTopRearCenter) == static_cast<int>(PA_CHANNEL_POSITION_TOP_REAR_CENTER), "channel numbering");
static_assert(kErrNoEntity == PA_ERR_NOENTITY, "error numbering");
static_assert(kErrConnectionRefused == PA_ERR_CONNECTIONREFUSED, "error numbering");
static_assert(kErrBadState == PA_ERR_BADSTATE, "error numbering");
static_assert(kErrTimeout == PA_ERR_TIMEOUT, "error numbering");

namespace {

// Wakes the wait in Open, and later a wait in RunOperation when the connection breaks. On a
// watched context OnState takes its place.
void SignalOnStateChange(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

std::vector<double> Volumes(const pa_cvolume& v) {
    std::vector<double> out;
    // PA_VOLUME_NORM becomes 1.0 and half of it 0.5; an amplified channel lies above 1.0.
    for (unsigned i = 0; i < v.channels; ++i) out.push_back(static_cast<double>(v.values[i]) / PA_VOLUME_NORM);
    return out;
}

std::vector<ChannelPosition> Positions(const pa_channel_map& m) {
    std::vector<ChannelPosition> out;
    for (unsigned i = 0; i < m.channels; ++i) out.push_back(static_cast<ChannelPosition>(m.map[i]));
    return out;
}

// A null text counts as no match, which covers a missing driver name and a property that is not
// set.
bool Contains(const char* text, const char* part) { return text && std::strstr(text, part) != nullptr; }

// Lives on the caller's stack. That works because RunOperation does not return while the
// operation, and with it the callback, can still use it.
template <typename Info>
struct ListRequest {
    pa_threaded_mainloop* mainloop;
    std::vector<Info>* out;
    int status = kOk;
};

struct SuccessRequest {
    pa_threaded_mainloop* mainloop;
    int status = kOk;
};

// A request the server refuses still completes as an operation, so the refusal is kept in status.
// It is read here, before a later request can replace the context's last error.
void OnSuccess(pa_context* c, int success, void* userdata) {
    auto* r = static_cast<SuccessRequest*>(userdata);
    if (!success) r->status = ErrorOf(c);
    pa_threaded_mainloop_signal(r->mainloop, 0);
}

// What sink and source descriptions have alike.
template <typename Info, typename PaInfo>
void FillDevice(Info& s, const PaInfo& i) {
    s.index = i.index;
    // The strings belong to PulseAudio and last only for this callback, so they are copied.
    s.name = i.name ? i.name : "";
    s.description = i.description ? i.description : "";
    s.driver = i.driver ? i.driver : "";
    s.sampleRate = i.sample_spec.rate;
    s.channels = i.sample_spec.channels;
    s.channelMap = Positions(i.channel_map);
    s.volumes = Volumes(i.volume);
    s.muted = i.mute != 0;
}

void FillSink(SinkInfo& s, const pa_sink_info& i) {
    FillDevice(s, i);
    // Either mark is enough: the driver's name, or the factory.name property. MergeDevices gives
    // an input side only to sinks recognised here.
    s.isNullSink = Contains(i.driver, "null-sink") ||
                   Contains(pa_proplist_gets(i.proplist, "factory.name"), "null-audio-sink");
    s.monitorSourceIndex = i.monitor_source;
    s.monitorSourceName = i.monitor_source_name ? i.monitor_source_name : "";
}

void FillSource(SourceInfo& s, const pa_source_info& i) {
    FillDevice(s, i);
    s.monitorOfSink = i.monitor_of_sink;
}

// One reply of a list operation: an element is described and kept; the end of the list, or an
// error, wakes the waiting caller.
template <typename Info, typename PaInfo, void (*Fill)(Info&, const PaInfo&)>
void OnListElement(pa_context* c, const PaInfo* i, int eol, void* userdata) {
    auto* r = static_cast<ListRequest<Info>*>(userdata);
    // eol is 0 for an element, positive at the end of the list and negative on an error. Elements
    // kept before an error are dropped by the caller.
    if (eol < 0) r->status = ErrorOf(c);
    if (eol != 0 || !i) {
        pa_threaded_mainloop_signal(r->mainloop, 0);
        return;
    }
    Info s;
    Fill(s, *i);
    r->out->push_back(std::move(s));
}

struct ServerRequest {
    pa_threaded_mainloop* mainloop;
    ServerInfo* out;
};

void OnServer(pa_context*, const pa_server_info* i, void* userdata) {
    auto* r = static_cast<ServerRequest*>(userdata);
    if (i) {
        r->out->serverName = i->server_name ? i->server_name : "";
        r->out->defaultSinkName = i->default_sink_name ? i->default_sink_name : "";
        r->out->defaultSourceName = i->default_source_name ? i->default_source_name : "";
        r->out->sampleRate = i->sample_spec.rate;
    }
    pa_threaded_mainloop_signal(r->mainloop, 0);
}

}  // namespace

std::shared_ptr<Context> Context::Connect(const std::string& clientName, std::chrono::milliseconds timeout) {
    return Open(clientName, timeout, FailureLog::Logged);
}

std::shared_ptr<Context> Context::Open(const std::string& clientName, std::chrono::milliseconds timeout,
                                       FailureLog log) {
    const bool logFailure = log == FailureLog::Logged;
    std::shared_ptr<Context> self(new Context());
    self->mainloop_ = pa_threaded_mainloop_new();
    if (!self->mainloop_) {
        self->connectStatus_ = PA_ERR_INTERNAL;
        LOG_IF(ERROR, logFailure) << "Can't connect to the sound server, reason: " << self->connectStatus_;
        return self;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, clientName.c_str());
    self->context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(self->mainloop_), clientName.c_str(), props);
    pa_proplist_free(props);
    if (!self->context_) {
        pa_threaded_mainloop_free(self->mainloop_);
        self->mainloop_ = nullptr;
        self->connectStatus_ = PA_ERR_INTERNAL;
        LOG_IF(ERROR, logFailure) << "Can't connect to the sound server, reason: " << self->connectStatus_;
        return self;
    }
    pa_context_set_state_callback(self->context_, SignalOnStateChange, self->mainloop_);

    int status = kOk;
    pa_threaded_mainloop_lock(self->mainloop_);
    if (pa_threaded_mainloop_start(self->mainloop_) < 0) {
        status = PA_ERR_INTERNAL;
    } else if (pa_context_connect(self->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        status = ErrorOf(self->context_);
    } else {
        Deadline deadline(self->context_, self->mainloop_, Deadline::FromNow(timeout));
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(self->context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                status = ErrorOf(self->context_);
                break;
            }
            if (!deadline.Armed() || deadline.Passed()) {
                status = PA_ERR_TIMEOUT;
                break;
            }
            pa_threaded_mainloop_wait(self->mainloop_);
        }
    }
    if (status == kOk) {
        self->connectStatus_ = kOk;
        pa_threaded_mainloop_unlock(self->mainloop_);
        return self;
    }
    pa_context_set_state_callback(self->context_, nullptr, nullptr);
    pa_context_disconnect(self->context_);
    pa_context_unref(self->context_);
    self->context_ = nullptr;
    pa_threaded_mainloop_unlock(self->mainloop_);
    pa_threaded_mainloop_stop(self->mainloop_);
    pa_threaded_mainloop_free(self->mainloop_);
    self->mainloop_ = nullptr;
    self->connectStatus_ = FailureStatus(status);
    LOG_IF(ERROR, logFailure) << "Can't connect to the sound server, reason: " << self->connectStatus_;
    return self;
}

// The process's one connection, the listeners of its changes and the thread that calls them. One
// object, so that at exit the thread stops before the connection goes.
struct SharedConnection {
    static SharedConnection& Get() {
        static SharedConnection instance;
        return instance;
    }

    ~SharedConnection() {
        {
            // Set under the mutex, so that Run cannot test the flag, miss the wake-up and then
            // sleep for good.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        // Joined before connectMutex is taken: the thread may be inside Current and need that
        // mutex to finish.
        if (thread.joinable()) thread.join();
        std::lock_guard<std::mutex> lock(connectMutex);
        // Whoever still holds the connection keeps it, but it reports to nobody any more.
        if (context) Unwatch(*context);
        context.reset();
    }

    // The connected context; when the server went away or stopped answering, one new attempt to
    // reach it, at most one per pause (from 100 ms, doubling up to 3 s, while the attempts fail).
    // While listeners wait for changes their thread makes the attempts, and a caller never waits
    // for another one's attempt, except while there has been no connection at all: meanwhile the
    // last context answers every call at once with its failure.
    std::shared_ptr<Context> Current() {
        std::unique_lock<std::mutex> lock(connectMutex);
        for (;;) {
            if (context && context->IsConnected()) return context;
            if (!connecting) break;
            if (context) return context;
            // The first attempt ends within its timeout and the subscription's.
            connectDone.wait(lock);
        }
        if (context && std::chrono::steady_clock::now() < retryAt) return context;
        if (context) {
            std::lock_guard<std::mutex> events(mutex);
            if (!listeners.empty() && std::this_thread::get_id() != thread.get_id()) return context;
        }
        connecting = true;
        // A server that stays away is reported once, not at every attempt.
        const Context::FailureLog log = pause.count() == 0 ? Context::FailureLog::Logged : Context::FailureLog::Quiet;
        lock.unlock();
        std::shared_ptr<Context> fresh = Context::Open("vistrel", kAnswerTimeout, log);
        lock.lock();
        const bool back = context != nullptr;
        if (context) Unwatch(*context);
        context = fresh;
        if (!fresh->IsConnected()) {
            pause = std::clamp(pause * 2, std::chrono::milliseconds(100), std::chrono::milliseconds(3000));
            retryAt = std::chrono::steady_clock::now() + pause;
            connecting = false;
            lock.unlock();
            connectDone.notify_all();
            return fresh;
        }
        pause = std::chrono::milliseconds(0);
        fresh->shared_ = true;
        {
            std::lock_guard<std::mutex> events(mutex);
            needConnect = false;
        }
        // Callers take the new connection from here on; the next attempt waits for this one's end.
        lock.unlock();
        connectDone.notify_all();
        fresh->Watch();
        if (back && fresh->IsConnected()) {
            ChangeEvent e;
            e.kind = ChangeEvent::Kind::ServerBack;
            pa_threaded_mainloop_lock(fresh->mainloop_);
            e.defaultSinkName = fresh->defaultSink_;
            e.defaultSourceName = fresh->defaultSource_;
            pa_threaded_mainloop_unlock(fresh->mainloop_);
            Post(std::move(e));
        }
        lock.lock();
        connecting = false;
        lock.unlock();
        connectDone.notify_all();
        return fresh;
    }

    std::chrono::steady_clock::time_point RetryAt() {
        std::lock_guard<std::mutex> lock(connectMutex);
        return retryAt;
    }

    // Runs on main-loop threads too, so it only queues the event. The loss is noted before the
    // test for listeners, so that one added later still makes the thread reconnect.
    void Post(ChangeEvent e) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (e.kind == ChangeEvent::Kind::ServerLost) {
                needConnect = true;
                ++losses;
            }
            if (listeners.empty()) return;
            events.push_back(std::move(e));
        }
        wake.notify_all();
    }

    uint64_t Add(ChangeListener listener) {
        uint64_t id;
        {
            std::lock_guard<std::mutex> lock(mutex);
            id = nextId++;
            // Shared ownership lets Run finish a call even when the listener is removed from the
            // map meanwhile.
            listeners.emplace(id, std::make_shared<ChangeListener>(std::move(listener)));
            // The first listener starts the thread, which then runs until the destructor stops it.
            // Run begins by taking this mutex, so thread is assigned before the loop does
            // anything.
            if (!thread.joinable()) thread = std::thread([this] { Run(); });
        }
        wake.notify_all();
        return id;
    }

    // The caller must not hold a lock that a running listener needs, because this may wait for
    // that listener. An unknown id removes nothing.
    void Remove(uint64_t id) {
        bool ours;
        {
            std::lock_guard<std::mutex> lock(mutex);
            listeners.erase(id);
            // Otherwise a listener added later would get events from before its time.
            if (listeners.empty()) events.clear();
            ours = std::this_thread::get_id() == thread.get_id();
        }
        // A call of it that is running ends before this returns, unless that call is ours.
        if (!ours) {
            std::lock_guard<std::mutex> call(callMutex);
        }
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            if (!events.empty()) {
                ChangeEvent e = std::move(events.front());
                events.pop_front();
                std::vector<std::pair<uint64_t, std::shared_ptr<ChangeListener>>> targets(listeners.begin(),
                                                                                           listeners.end());
                lock.unlock();
                {
                    std::lock_guard<std::mutex> call(callMutex);
                    for (auto& [id, listener] : targets) {
                        bool registered;
                        {
                            std::lock_guard<std::mutex> check(mutex);
                            registered = listeners.count(id) != 0;
                        }
                        if (!registered) continue;
                        // A listener's failure is its own: the others and the thread go on.
                        try {
                            (*listener)(e);
                        } catch (const std::exception& failure) {
                            LOG(ERROR) << "A listener of the sound server's changes failed: " << failure.what();
                        } catch (...) {
                            LOG(ERROR) << "A listener of the sound server's changes failed";
                        }
                    }
                }
                lock.lock();
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            if ((checkDefaults || (!rechecks.empty() && now >= rechecks.front())) && !listeners.empty()) {
                // A few more looks after the last change: a server may take a new default a
                // moment after it reported the change, and a busy one many moments after.
                if (checkDefaults) {
                    rechecks.clear();
                    for (int ms : {500, 2000, 5000}) rechecks.push_back(now + std::chrono::milliseconds(ms));
                } else {
                    rechecks.pop_front();
                }
                checkDefaults = false;
                lock.unlock();
                CheckDefaults();
                lock.lock();
                continue;
            }
            if (needConnect && !listeners.empty()) {
                const uint64_t lossesBefore = losses;
                lock.unlock();
                const bool connected = Current()->IsConnected();
                const auto retry = RetryAt();
                lock.lock();
                if (connected && losses == lossesBefore) needConnect = false;
                if (!connected && !stopping && events.empty()) wake.wait_until(lock, retry);
                continue;
            }
            if (listeners.empty()) {
                wake.wait(lock);
                continue;
            }
            // While anyone listens the defaults are also read now and then: PipeWire's pulse server
            // (0.3.65), when busy, sometimes sends no report at all of a default another client set.
            if (rechecks.empty()) rechecks.push_back(now + kDefaultsLook);
            wake.wait_until(lock, rechecks.front());
        }
    }

    // Reads the defaults (on a connection of their own, see GetServerInfo) and reports them when
    // they are others than the last ones reported.
    void CheckDefaults() {
        std::shared_ptr<Context> c;
        {
            std::lock_guard<std::mutex> lock(connectMutex);
            c = context;
        }
        if (!c || !c->IsConnected()) return;
        ServerInfo info;
        if (c->GetServerInfo(&info) != kOk) return;
        ChangeEvent e;
        pa_threaded_mainloop_lock(c->mainloop_);
        if (c->watched_ && (info.defaultSinkName != c->defaultSink_ || info.defaultSourceName != c->defaultSource_)) {
            e.kind = ChangeEvent::Kind::DefaultsChanged;
            e.sinkChanged = info.defaultSinkName != c->defaultSink_;
            e.sourceChanged = info.defaultSourceName != c->defaultSource_;
            c->defaultSink_ = info.defaultSinkName;
            c->defaultSource_ = info.defaultSourceName;
            e.defaultSinkName = info.defaultSinkName;
            e.defaultSourceName = info.defaultSourceName;
        }
        pa_threaded_mainloop_unlock(c->mainloop_);
        if (e.kind == ChangeEvent::Kind::DefaultsChanged) Post(std::move(e));
    }

    // Called on a main-loop thread or by a caller that changed a default: the listeners' thread
    // reads the defaults once the events queued before are out.
    void CheckDefaultsSoon() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (listeners.empty()) return;
            checkDefaults = true;
        }
        wake.notify_all();
    }

    // Called on a context's main-loop thread.
    static void OnState(pa_context* c, void* userdata) {
        auto* self = static_cast<Context*>(userdata);
        pa_threaded_mainloop_signal(self->mainloop_, 0);
        if (!self->watched_ || self->lost_ || (PA_CONTEXT_IS_GOOD(pa_context_get_state(c)) && !self->stalled_)) return;
        self->lost_ = true;
        ChangeEvent e;
        e.kind = ChangeEvent::Kind::ServerLost;
        Get().Post(std::move(e));
    }

    static void OnEvent(pa_context*, pa_subscription_event_type_t t, uint32_t index, void* userdata) {
        auto* self = static_cast<Context*>(userdata);
        if (!self->watched_) return;
        const int facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility != PA_SUBSCRIPTION_EVENT_SERVER && facility != PA_SUBSCRIPTION_EVENT_SINK &&
            facility != PA_SUBSCRIPTION_EVENT_SOURCE)
            return;
        // The defaults may change with any of them (a default device that goes or comes).
        Get().CheckDefaultsSoon();
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) return;
        ChangeEvent e;
        e.facility = facility == PA_SUBSCRIPTION_EVENT_SINK ? ChangeEvent::Facility::Sink : ChangeEvent::Facility::Source;
        e.index = index;
        switch (t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
        case PA_SUBSCRIPTION_EVENT_NEW: e.kind = ChangeEvent::Kind::DeviceAdded; break;
        case PA_SUBSCRIPTION_EVENT_REMOVE: e.kind = ChangeEvent::Kind::DeviceRemoved; break;
        default: e.kind = ChangeEvent::Kind::DeviceChanged; break;
        }
        Get().Post(std::move(e));
    }

    // A context from a failed Open has no main loop to lock, hence the early return. Having the
    // lock means that no callback is running; the state callback stays in place but only signals
    // from now on.
    static void Unwatch(Context& c) {
        if (!c.context_) return;
        pa_threaded_mainloop_lock(c.mainloop_);
        c.watched_ = false;
        pa_context_set_subscribe_callback(c.context_, nullptr, nullptr);
        pa_threaded_mainloop_unlock(c.mainloop_);
    }

    std::mutex connectMutex;   // guards the four below
    std::condition_variable connectDone;
    std::shared_ptr<Context> context;
    bool connecting = false;   // an attempt to connect, or the new connection's subscription, is under way
    std::chrono::steady_clock::time_point retryAt{};
    std::chrono::milliseconds pause{0};

    std::mutex mutex;   // guards the rest
    std::condition_variable wake;
    std::deque<ChangeEvent> events;
    std::map<uint64_t, std::shared_ptr<ChangeListener>> listeners;
    uint64_t nextId = 1;
    bool needConnect = true;   // no connection known to be up: the thread tries while listeners wait
    uint64_t losses = 0;
    bool stopping = false;
    bool checkDefaults = false;   // a change came: the defaults are read again
    std::deque<std::chrono::steady_clock::time_point> rechecks;   // and again then
    static constexpr std::chrono::seconds kDefaultsLook{3};       // the look while nothing changes
    std::thread thread;
    std::mutex callMutex;   // held while a listener runs
};

// May block for about 3 seconds when a connection has to be tried. The result can be a context
// that is not connected.
std::shared_ptr<Context> Context::Shared() { return SharedConnection::Get().Current(); }

std::shared_ptr<Context> Context::ForStream(const std::string& clientName) {
    std::shared_ptr<Context> own = Open(clientName, kAnswerTimeout, FailureLog::Quiet);
    if (own->IsConnected()) return own;
    // A server that does not answer a new connection does not answer the shared one either.
    if (own->ConnectStatus() == kErrTimeout) {
        LOG(ERROR) << "Can't connect to the sound server for " << clientName << ", reason: " << kErrTimeout;
        return own;
    }
    LOG(WARNING) << "Using the shared sound server connection for " << clientName << ", reason: " << own->ConnectStatus();
    return Shared();
}

uint64_t Context::AddChangeListener(ChangeListener listener) { return SharedConnection::Get().Add(std::move(listener)); }

void Context::RemoveChangeListener(uint64_t id) { SharedConnection::Get().Remove(id); }

void Context::Watch() {
    ServerInfo info;
    const int read = GetServerInfo(&info);
    if (read != kOk) LOG(ERROR) << "Can't read the sound server's defaults, reason: " << read;
    pa_threaded_mainloop_lock(mainloop_);
    defaultSink_ = info.defaultSinkName;
    defaultSource_ = info.defaultSourceName;
    watched_ = true;
    pa_context_set_state_callback(context_, SharedConnection::OnState, this);
    pa_context_set_subscribe_callback(context_, SharedConnection::OnEvent, this);
    pa_threaded_mainloop_unlock(mainloop_);
    // Waits for the server to confirm the subscription, so that a change made by anyone once this
    // returns is heard (another client's request may otherwise overtake ours at the server).
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                          PA_SUBSCRIPTION_MASK_SERVER);
    SuccessRequest r{mainloop_};
    int status = RunOperation([&] { return pa_context_subscribe(context_, mask, OnSuccess, &r); });
    if (status == kOk) status = r.status;
    if (status != kOk) LOG(ERROR) << "The sound server does not report its changes, reason: " << status;
    // The connection may have broken before the callback was in place.
    pa_threaded_mainloop_lock(mainloop_);
    SharedConnection::OnState(context_, this);
    pa_threaded_mainloop_unlock(mainloop_);
}

// The last reference must not be dropped on the loop's own thread, because stopping the loop waits
// for that thread to end.
Context::~Context() {
    if (!mainloop_) return;
    pa_threaded_mainloop_lock(mainloop_);
    if (context_) {
        // The callbacks carry a plain pointer to this object, so they are removed under the lock
        // before it goes.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

bool Context::IsConnected() const {
    if (!context_ || stalled_) return false;
    pa_threaded_mainloop_lock(mainloop_);
    const bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(mainloop_);
    return ready;
}

int Context::LastError() const {
    if (stalled_) return kErrTimeout;
    if (!context_) return connectStatus_;
    return ErrorOf(context_);
}

void Context::GiveUp() {
    if (stalled_.exchange(true)) return;
    LOG(ERROR) << "The sound server does not answer (" << kAnswerTimeout.count() << " ms): a connection ends";
    // Ended on the main-loop thread, where its streams' state callbacks run.
    pa_mainloop_api_once(
        pa_threaded_mainloop_get_api(mainloop_),
        [](pa_mainloop_api*, void* userdata) {
            auto* self = static_cast<Context*>(userdata);
            if (self->context_) pa_context_disconnect(self->context_);
        },
        this);
}

int Context::Await(pa_operation* op) {
    if (!op) return LastError();
    bool late = false;
    {
        const Deadline deadline(context_, mainloop_, Deadline::FromNow(kAnswerTimeout));
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            if (!deadline.Armed() || deadline.Passed()) {
                late = true;
                break;
            }
            pa_threaded_mainloop_wait(mainloop_);
        }
    }
    if (late) {
        // Its callback must not run once the caller's request is gone.
        pa_operation_cancel(op);
        pa_operation_unref(op);
        GiveUp();
        return kErrTimeout;
    }
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done ? kOk : LastError();
}

template <typename Start>
int Context::RunOperation(Start&& start) {
    if (!context_) return connectStatus_;
    if (pa_threaded_mainloop_in_thread(mainloop_)) return kErrBadState;
    pa_threaded_mainloop_lock(mainloop_);
    if (stalled_ || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        const int e = LastError();
        pa_threaded_mainloop_unlock(mainloop_);
        return e;
    }
    const int status = Await(start());
    pa_threaded_mainloop_unlock(mainloop_);
    return status;
}

int Context::GetServerInfo(ServerInfo* out) {
    if (context_ && pa_threaded_mainloop_in_thread(mainloop_)) return kErrBadState;
    if (shared_ && IsConnected()) {
        // A long-lived connection to PipeWire's pulse server (0.3.65) can go on answering with
        // defaults that are no longer the server's, while a new client reads the current ones:
        // the shared connection asks on a connection of the question's own.
        std::shared_ptr<Context> once = Open("vistrel", kAnswerTimeout, FailureLog::Quiet);
        if (once->IsConnected()) return once->GetServerInfo(out);
        if (once->ConnectStatus() == kErrTimeout) {
            pa_threaded_mainloop_lock(mainloop_);
            GiveUp();
            pa_threaded_mainloop_unlock(mainloop_);
            return kErrTimeout;
        }
        // A server that refuses one more client: this connection's answer.
    }
    ServerInfo info;
    ServerRequest r{mainloop_, &info};
    const int status = RunOperation([&] { return pa_context_get_server_info(context_, OnServer, &r); });
    if (status == kOk) *out = info;
    return status;
}

int Context::ListSinks(std::vector<SinkInfo>* out) {
    std::vector<SinkInfo> list;
    ListRequest<SinkInfo> r{mainloop_, &list};
    int status = RunOperation(
        [&] { return pa_context_get_sink_info_list(context_, OnListElement<SinkInfo, pa_sink_info, FillSink>, &r); });
    // An answer can still end in a list error, which OnListElement left in r.status.
    if (status == kOk) status = r.status;
    if (status == kOk) *out = std::move(list);
    return status;
}

// The list holds the monitors of sinks as well; monitorOfSink tells them from real inputs.
int Context::ListSources(std::vector<SourceInfo>* out) {
    std::vector<SourceInfo> list;
    ListRequest<SourceInfo> r{mainloop_, &list};
    int status = RunOperation([&] {
        return pa_context_get_source_info_list(context_, OnListElement<SourceInfo, pa_source_info, FillSource>, &r);
    });
    if (status == kOk) status = r.status;
    if (status == kOk) *out = std::move(list);
    return status;
}

int Context::SetDefaultSink(const std::string& name) { return SetDefault(pa_context_set_default_sink, name); }

int Context::SetDefaultSource(const std::string& name) { return SetDefault(pa_context_set_default_source, name); }

int Context::SetDefault(DefaultSetter set, const std::string& name) {
    SuccessRequest r{mainloop_};
    int status = RunOperation([&] { return set(context_, name.c_str(), OnSuccess, &r); });
    if (status == kOk) status = r.status;
    // Our own change is looked at as any reported one is: a server may send no report of it at all.
    if (status == kOk) SharedConnection::Get().CheckDefaultsSoon();
    return status;
}

// Makes three requests one after the other and stops at the first failure. Devices may come or go
// in between, so the parts can disagree slightly.
int Context::ListDevices(std::vector<Device>* out) {
    std::vector<SinkInfo> sinks;
    std::vector<SourceInfo> sources;
    ServerInfo server;
    int status = GetServerInfo(&server);
    if (status == kOk) status = ListSinks(&sinks);
    if (status == kOk) status = ListSources(&sources);
    if (status == kOk) *out = MergeDevices(sinks, sources, server.defaultSourceName);
    return status;
}

// Asks the server anew on each call, so the answer is current but costs three requests.
int Context::FindDevice(uint32_t id, Device* out) {
    std::vector<Device> devices;
    const int status = ListDevices(&devices);
    if (status != kOk) return status;
    for (const Device& d : devices) {
        if (d.id == id) {
            *out = d;
            return kOk;
        }
    }
    return kErrNoEntity;
}

std::vector<Device> MergeDevices(const std::vector<SinkInfo>& sinks, const std::vector<SourceInfo>& sources,
                                 const std::string& defaultSourceName) {
    std::vector<Device> out;
    // The inputs people speak into first, the server's default one at their head, so that a first
    // choice records a microphone; the outputs, with their monitors as inputs, after them.
    for (const SourceInfo& s : sources) {
        // Monitors are left out here. Only that of a null sink returns below, as the input side of
        // the sink's device.
        if (s.monitorOfSink != kInvalidIndex) continue;
        Device d;
        d.id = SourceDeviceId(s.index);
        d.name = s.description.empty() ? s.name : s.description;
        d.uid = SourceUid(s.name);
        d.hasInput = true;
        d.sourceIndex = s.index;
        d.sourceName = s.name;
        // Muted channels are reported as zeros with the channel count kept: a muted stereo source
        // gives 0.0 and 0.0.
        d.inputVolumes = s.muted ? std::vector<double>(s.volumes.size(), 0.0) : s.volumes;
        out.push_back(std::move(d));
    }
    // Only inputs are in the list so far. Inputs A, B, C with C as default become C, A, B; an
    // empty or unknown default name leaves the order as it was.
    std::stable_partition(out.begin(), out.end(), [&](const Device& d) {
        return !defaultSourceName.empty() && d.sourceName == defaultSourceName;
    });
    for (const SinkInfo& s : sinks) {
        Device d;
        d.id = SinkDeviceId(s.index);
        d.name = s.description.empty() ? s.name : s.description;
        d.uid = SinkUid(s.name);
        d.hasOutput = true;
        d.sinkIndex = s.index;
        d.sinkName = s.name;
        d.outputVolumes = s.muted ? std::vector<double>(s.volumes.size(), 0.0) : s.volumes;
        d.outputChannelMap = s.channelMap;
        // What is played into a null sink can be recorded from its monitor, so the two become one
        // device with both sides. Other sinks stay output only.
        if (s.isNullSink && s.monitorSourceIndex != kInvalidIndex) {
            d.hasInput = true;
            d.sourceIndex = s.monitorSourceIndex;
            d.sourceName = s.monitorSourceName;
            // The volumes come from the monitor's own entry. If the source list lacks it, the
            // device still counts as an input, but without input volumes.
            for (const SourceInfo& src : sources) {
                if (src.index == s.monitorSourceIndex) {
                    d.inputVolumes = src.muted ? std::vector<double>(src.volumes.size(), 0.0) : src.volumes;
                    if (d.sourceName.empty()) d.sourceName = src.name;
                }
            }
        }
        out.push_back(std::move(d));
    }
    return out;
}

std::optional<uint64_t> ParseDecimalId(const std::string& text) {
    // The largest 19-digit number, 9999999999999999999, is below the 64-bit limit of
    // 18446744073709551615, so the sum below cannot overflow. Numbers of 20 digits are refused
    // even when they would fit.
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        // Signs and spaces are refused as well, while leading zeros pass: "007" gives 7.
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

}  // namespace host::pulse
