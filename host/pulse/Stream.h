#pragma once

// Record and playback streams, each pinned to the device it was opened on: the server never moves
// them, so a switch of the default device leaves them where they are.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/pulse/BufferChunker.h"
#include "host/pulse/Context.h"
#include "host/pulse/Types.h"

struct pa_stream;
struct pa_mainloop_api;
struct pa_time_event;
struct pa_operation;
struct timeval;

namespace host::pulse {

class RecordStream {
public:
    // Called on the context's main-loop thread. With chunkBytes > 0 every call carries exactly
    // chunkBytes; with 0 whatever the server delivered (whole frames).
    using Callback = std::function<void(const uint8_t* data, size_t bytes)>;

    // Opens the stream stopped; null (with *status set and the failure logged) when it cannot be
    // opened. fragmentBytes asks the server for that delivery size (0: chunkBytes, or its default).
    static std::unique_ptr<RecordStream> Open(std::shared_ptr<Context> context, const std::string& sourceName,
                                              const StreamFormat& format, size_t chunkBytes, Callback callback,
                                              int* status, uint32_t fragmentBytes = 0);
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    int Start();
    // Stops delivery and drops a part-filled chunk; with handOnRest, the sound taken up to the call
    // is handed on first, a part-filled chunk as a short last piece: what the server has delivered
    // (on the caller's thread), then what it still holds of that time (it hands over whole
    // fragments; on the main-loop thread while the caller waits, up to the server's latency, two
    // fragments and a tenth of a second). Once it returns, no callback runs.
    int Stop(bool handOnRest = false);
    bool IsRunning() const { return running_; }
    const StreamFormat& Format() const { return format_; }
    // Called once on the main-loop thread when the open stream fails for good (its device went
    // away, the server dropped it, or it delivered nothing for a few seconds while running and the
    // server then did not answer: the connection is given up). Set it before Start; a stream this
    // object closes never calls it.
    void SetFailureCallback(std::function<void()> callback);
    // Inside the callback: how long ago (microseconds) the frame after the delivered bytes was
    // taken by the device, from the server's last report; below 0 for the monitor of an output,
    // whose sound is played that much after it is delivered; 0 when it has not reported yet.
    int64_t DeliveryLatencyMicros() const { return latency_; }

private:
    RecordStream() = default;
    static void OnRead(pa_stream* s, size_t nbytes, void* userdata);
    static void OnState(pa_stream* s, void* userdata);
    static void OnTiming(pa_stream* s, void* userdata);
    static void OnWatch(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata);
    void EndWatch();
    int Cork(bool cork);
    // The age (microseconds) of the first byte not yet read, as of now; false before the server's
    // first report. Main loop locked.
    bool LatencyNow(int64_t* micros) const;

    // While running, the stream is looked at every kWatchPeriod; after kSilenceBeforeAsking without
    // a delivery the server is asked, and given kAnswerTimeout to answer.
    static constexpr uint64_t kWatchPeriod = 500000;            // microseconds
    static constexpr uint64_t kSilenceBeforeAsking = 3000000;   // microseconds

    std::shared_ptr<Context> context_;
    pa_stream* stream_ = nullptr;
    StreamFormat format_;
    BufferChunker chunker_;
    // The watch (main loop locked).
    pa_time_event* watch_ = nullptr;
    pa_operation* ping_ = nullptr;
    uint64_t lastDelivery_ = 0;   // pa_rtclock_now() of the last delivery
    uint64_t pingSent_ = 0;
    Callback callback_;
    std::function<void()> failureCallback_;   // written and read with the main loop locked
    std::atomic<bool> running_{false};   // written with the main loop locked
    int64_t latency_ = 0;
    uint64_t timingAt_ = 0;          // pa_rtclock_now() of the server's last timing report
    bool draining_ = false;          // Stop waits for the rest (main loop locked)
    size_t drainLeft_ = 0;           // of it, still to come
    uint64_t fragmentMicros_ = 0;    // the delivery size the server granted
};

class PlaybackStream {
public:
    // Called on the main-loop thread to fill exactly `bytes` (whole frames) of the stream.
    using Callback = std::function<void(uint8_t* data, size_t bytes)>;

    // targetBytes: how much the server keeps queued ahead of playback; minRequestBytes: the size of
    // its requests.
    static std::unique_ptr<PlaybackStream> Open(std::shared_ptr<Context> context, const std::string& sinkName,
                                                const StreamFormat& format, uint32_t targetBytes,
                                                uint32_t minRequestBytes, Callback callback, int* status);
    ~PlaybackStream();
    PlaybackStream(const PlaybackStream&) = delete;
    PlaybackStream& operator=(const PlaybackStream&) = delete;

    int Start();
    // Once it returns, no callback runs.
    int Stop();
    bool IsRunning() const { return running_; }
    const StreamFormat& Format() const { return format_; }

private:
    PlaybackStream() = default;
    static void OnWrite(pa_stream* s, size_t nbytes, void* userdata);
    int Cork(bool cork);

    std::shared_ptr<Context> context_;
    pa_stream* stream_ = nullptr;
    StreamFormat format_;
    Callback callback_;
    std::atomic<bool> running_{false};   // written with the main loop locked
};

}  // namespace host::pulse
