#pragma once

// A connection to the sound server on a threaded main loop of its own.
//
// Connect() reaches the server named by PULSE_SERVER (or the default one) and never throws: when no
// server answers, the failure and its status are logged once, IsConnected() is false, and every later
// call returns that status at once. The calls wait for the server's answer, so they must not be made
// from a stream callback (they return kErrBadState there). They wait kAnswerTimeout at most: a server
// that does not answer in that time (it is stopped, or hangs) is given up on this connection, which
// then fails its streams and answers every call at once with kErrTimeout.
//
// The shared connection (Shared()) also watches the server: listeners added with AddChangeListener
// are told of every device that comes, goes or changes, of a change of the server's defaults, and of
// the server going away and coming back. They are called one at a time on a thread of this layer's
// own (never the main loop's), so they may call the context; Shared() reconnects, with a growing
// pause between the attempts, once the server went away.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/pulse/Types.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

namespace host::pulse {

struct ChangeEvent {
    enum class Kind {
        DeviceAdded,
        DeviceRemoved,
        DeviceChanged,
        DefaultsChanged,   // the default sink or source is another one (the names below)
        ServerLost,        // the connection broke; devices and defaults are unknown until ServerBack
        ServerBack,        // connected again (the names below are the defaults then)
    };
    enum class Facility { Server, Sink, Source };
    Kind kind = Kind::DeviceChanged;
    Facility facility = Facility::Server;
    uint32_t index = kInvalidIndex;   // the sink's or source's index for the device events
    std::string defaultSinkName;      // for DefaultsChanged and ServerBack
    std::string defaultSourceName;
    bool sinkChanged = false;         // for DefaultsChanged: which of the two is another one
    bool sourceChanged = false;
};

using ChangeListener = std::function<void(const ChangeEvent&)>;

// How long a call waits for the server's answer before it fails with kErrTimeout.
constexpr std::chrono::milliseconds kAnswerTimeout(2000);

class Context : public std::enable_shared_from_this<Context> {
public:
    static std::shared_ptr<Context> Connect(const std::string& clientName,
                                            std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // One connection for the whole process; connects again when the server went away or stopped
    // answering (while listeners are added, their thread does; a caller never waits for another
    // caller's attempt, except for the very first one).
    static std::shared_ptr<Context> Shared();
    // A connection for one stream alone; the shared one when the server refuses a second one (not
    // when it does not answer: then the failed connection, with kErrTimeout). A
    // server may hold back a record stream's sound while other messages wait to go out on the same
    // connection (PipeWire's pulse server does), so a stream sharing one with busy streams gets its
    // sound late and in bursts.
    static std::shared_ptr<Context> ForStream(const std::string& clientName);

    // Listeners of the shared connection's changes (see above); an exception that one throws is
    // logged and goes no further. The id is never 0. Once
    // RemoveChangeListener returns, the listener is not called again and no call of it is running,
    // unless it is removed from inside its own call, which then runs to its end.
    static uint64_t AddChangeListener(ChangeListener listener);
    static void RemoveChangeListener(uint64_t id);

    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool IsConnected() const;
    // kErrTimeout once the server did not answer this connection in time.
    int ConnectStatus() const { return stalled_ ? kErrTimeout : connectStatus_; }

    // On the shared connection the defaults are read on a short-lived connection of their own (the
    // server's current ones; a long-lived one may lag).
    int GetServerInfo(ServerInfo* out);
    int ListSinks(std::vector<SinkInfo>* out);
    int ListSources(std::vector<SourceInfo>* out);
    int SetDefaultSink(const std::string& name);
    int SetDefaultSource(const std::string& name);

    // The sources that are no monitors first (the default source at their head, the rest in index
    // order), then the sinks in index order.
    int ListDevices(std::vector<Device>* out);
    // The device of an id from ListDevices; kErrNoEntity when it is gone.
    int FindDevice(uint32_t id, Device* out);

    // For the streams of this layer.
    pa_threaded_mainloop* Mainloop() const { return mainloop_; }
    pa_context* Raw() const { return context_; }
    int LastError() const;   // the context's current error code (call with the main loop locked)
    // The server did not answer in time (call with the main loop locked): the connection asks it
    // nothing more; it ends on its main-loop thread, which fails its streams there.
    void GiveUp();
    // Waits (main loop locked) for the operation and drops it: kOk once done, else the failure;
    // kErrTimeout, the operation cancelled and the connection given up, after kAnswerTimeout.
    int Await(pa_operation* op);
    bool GivenUp() const { return stalled_; }

private:
    friend struct SharedConnection;
    Context() = default;
    enum class FailureLog { Logged, Quiet };
    static std::shared_ptr<Context> Open(const std::string& clientName, std::chrono::milliseconds timeout,
                                         FailureLog log);
    // Subscribes to the server's changes and reports them, and the loss of the connection, to the
    // shared connection's listeners; a subscription the server refuses is logged.
    void Watch();
    using DefaultSetter = pa_operation* (*)(pa_context*, const char*, void (*)(pa_context*, int, void*), void*);
    // Sets a default device with the given call and has the new defaults read back.
    int SetDefault(DefaultSetter set, const std::string& name);
    template <typename Start>
    int RunOperation(Start&& start);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    int connectStatus_ = kErrConnectionRefused;
    std::atomic<bool> stalled_{false};
    std::atomic<bool> shared_{false};   // the shared connection (its defaults are read elsewhere)
    // Of a watched context, on the main loop's thread only.
    bool watched_ = false;
    bool lost_ = false;
    std::string defaultSink_;
    std::string defaultSource_;
};

// Builds the merged device list from the raw lists (the seam the tests use for the rules), in
// ListDevices' order; defaultSourceName is the server's default source ("" for none).
std::vector<Device> MergeDevices(const std::vector<SinkInfo>& sinks, const std::vector<SourceInfo>& sources,
                                 const std::string& defaultSourceName = std::string());

}  // namespace host::pulse
