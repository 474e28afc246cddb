#include "host/pulse/Context.h"

#include <algorithm>
#include "host/pulse/Errors.h"

#include <pulse/pulseaudio.h>

#include <glog/logging.h>

#include <cstdlib>
#include <cstring>

#include "host/pulse/DeviceId.h"

namespace host::pulse {

static_assert(static_cast<int>(kPositionMono) == static_cast<int>(PA_CHANNEL_POSITION_MONO), "channel numbering");
static_assert(static_cast<int>(kPositionAux0) == static_cast<int>(PA_CHANNEL_POSITION_AUX0), "channel numbering");
static_assert(static_cast<int>(kPositionTopCenter) == static_cast<int>(PA_CHANNEL_POSITION_TOP_CENTER), "channel numbering");
static_assert(static_cast<int>(kPositionTopRearCenter) == static_cast<int>(PA_CHANNEL_POSITION_TOP_REAR_CENTER), "channel numbering");
static_assert(kErrNoEntity == PA_ERR_NOENTITY, "error numbering");
static_assert(kErrConnectionRefused == PA_ERR_CONNECTIONREFUSED, "error numbering");
static_assert(kErrBadState == PA_ERR_BADSTATE, "error numbering");

namespace {

void SignalOnStateChange(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

struct ConnectWait {
    pa_threaded_mainloop* mainloop;
    bool timedOut = false;
};

void ConnectTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* wait = static_cast<ConnectWait*>(userdata);
    wait->timedOut = true;
    pa_threaded_mainloop_signal(wait->mainloop, 0);
}

std::vector<double> Volumes(const pa_cvolume& v) {
    std::vector<double> out;
    for (unsigned i = 0; i < v.channels; ++i) out.push_back(static_cast<double>(v.values[i]) / PA_VOLUME_NORM);
    return out;
}

std::vector<ChannelPosition> Positions(const pa_channel_map& m) {
    std::vector<ChannelPosition> out;
    for (unsigned i = 0; i < m.channels; ++i) out.push_back(static_cast<ChannelPosition>(m.map[i]));
    return out;
}

bool Contains(const char* text, const char* part) { return text && std::strstr(text, part) != nullptr; }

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

void OnSuccess(pa_context* c, int success, void* userdata) {
    auto* r = static_cast<SuccessRequest*>(userdata);
    if (!success) r->status = ErrorOf(c);
    pa_threaded_mainloop_signal(r->mainloop, 0);
}

// What sink and source descriptions have alike.
template <typename Info, typename PaInfo>
void FillDevice(Info& s, const PaInfo& i) {
    s.index = i.index;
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
    std::shared_ptr<Context> self(new Context());
    self->mainloop_ = pa_threaded_mainloop_new();
    if (!self->mainloop_) {
        self->connectStatus_ = PA_ERR_INTERNAL;
        LOG(ERROR) << "Can't connect to the sound server, reason: " << self->connectStatus_;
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
        LOG(ERROR) << "Can't connect to the sound server, reason: " << self->connectStatus_;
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
        ConnectWait wait{self->mainloop_};
        pa_time_event* timer = pa_context_rttime_new(
            self->context_, pa_rtclock_now() + static_cast<pa_usec_t>(timeout.count()) * 1000, ConnectTimeout, &wait);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(self->context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                status = ErrorOf(self->context_);
                break;
            }
            if (wait.timedOut) {
                status = PA_ERR_TIMEOUT;
                break;
            }
            pa_threaded_mainloop_wait(self->mainloop_);
        }
        if (timer) pa_threaded_mainloop_get_api(self->mainloop_)->time_free(timer);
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
    LOG(ERROR) << "Can't connect to the sound server, reason: " << self->connectStatus_;
    return self;
}

std::shared_ptr<Context> Context::Shared() {
    static std::mutex mutex;
    static std::shared_ptr<Context> shared;
    std::lock_guard<std::mutex> lock(mutex);
    if (!shared || !shared->IsConnected()) shared = Connect("vistrel");
    return shared;
}

Context::~Context() {
    if (!mainloop_) return;
    pa_threaded_mainloop_lock(mainloop_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

bool Context::IsConnected() const {
    if (!context_) return false;
    pa_threaded_mainloop_lock(mainloop_);
    const bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(mainloop_);
    return ready;
}

int Context::LastError() const {
    if (!context_) return connectStatus_;
    return ErrorOf(context_);
}

template <typename Start>
int Context::RunOperation(Start&& start) {
    if (!context_) return connectStatus_;
    if (pa_threaded_mainloop_in_thread(mainloop_)) return kErrBadState;
    pa_threaded_mainloop_lock(mainloop_);
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        const int e = LastError();
        pa_threaded_mainloop_unlock(mainloop_);
        return e;
    }
    pa_operation* op = start();
    if (!op) {
        const int e = LastError();
        pa_threaded_mainloop_unlock(mainloop_);
        return e;
    }
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(mainloop_);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    const int status = done ? kOk : LastError();
    pa_threaded_mainloop_unlock(mainloop_);
    return status;
}

int Context::GetServerInfo(ServerInfo* out) {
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
    if (status == kOk) status = r.status;
    if (status == kOk) *out = std::move(list);
    return status;
}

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

int Context::SetDefaultSink(const std::string& name) {
    SuccessRequest r{mainloop_};
    int status = RunOperation([&] { return pa_context_set_default_sink(context_, name.c_str(), OnSuccess, &r); });
    return status == kOk ? r.status : status;
}

int Context::SetDefaultSource(const std::string& name) {
    SuccessRequest r{mainloop_};
    int status = RunOperation([&] { return pa_context_set_default_source(context_, name.c_str(), OnSuccess, &r); });
    return status == kOk ? r.status : status;
}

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
        if (s.monitorOfSink != kInvalidIndex) continue;
        Device d;
        d.id = SourceDeviceId(s.index);
        d.name = s.description.empty() ? s.name : s.description;
        d.uid = SourceUid(s.name);
        d.hasInput = true;
        d.sourceIndex = s.index;
        d.sourceName = s.name;
        d.inputVolumes = s.muted ? std::vector<double>(s.volumes.size(), 0.0) : s.volumes;
        out.push_back(std::move(d));
    }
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
        if (s.isNullSink && s.monitorSourceIndex != kInvalidIndex) {
            d.hasInput = true;
            d.sourceIndex = s.monitorSourceIndex;
            d.sourceName = s.monitorSourceName;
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
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

}  // namespace host::pulse
