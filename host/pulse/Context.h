#pragma once

// A connection to the sound server on a threaded main loop of its own.
//
// Connect() reaches the server named by PULSE_SERVER (or the default one) and never throws: when no
// server answers, the failure and its status are logged once, IsConnected() is false, and every later
// call returns that status at once. The calls wait for the server's answer, so they must not be made
// from a stream callback (they return kErrBadState there).

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/pulse/Types.h"

struct pa_threaded_mainloop;
struct pa_context;

namespace host::pulse {

class Context : public std::enable_shared_from_this<Context> {
public:
    static std::shared_ptr<Context> Connect(const std::string& clientName,
                                            std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // One connection for the whole process; connects again when the server went away.
    static std::shared_ptr<Context> Shared();

    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool IsConnected() const;
    int ConnectStatus() const { return connectStatus_; }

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

private:
    Context() = default;
    template <typename Start>
    int RunOperation(Start&& start);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    int connectStatus_ = kErrConnectionRefused;
};

// Builds the merged device list from the raw lists (the seam the tests use for the rules), in
// ListDevices' order; defaultSourceName is the server's default source ("" for none).
std::vector<Device> MergeDevices(const std::vector<SinkInfo>& sinks, const std::vector<SourceInfo>& sources,
                                 const std::string& defaultSourceName = std::string());

}  // namespace host::pulse
