/*
 * Carries sound between the sound server and the caller's callbacks: blocks read from a source go
 * through a chunker to the record callback, and the server's requests for a sink are filled by the
 * playback callback. Both kinds of stream are opened corked, run between Start and Stop, and are
 * disposed of by their destructors. The server's callbacks run on the main loop's thread, while
 * Open, Start, Stop and the destructors take the main loop's lock, which guards the state the two
 * sides share. A control call that waits gives that lock up meanwhile, so callbacks run in the
 * middle of it and state must be set before the wait, not after.
 */
#include "host/pulse/Stream.h"
#include "host/pulse/Deadline.h"
#include "host/pulse/Errors.h"

#include <pulse/pulseaudio.h>

#include <glog/logging.h>

#include <algorithm>
#include <cstring>

namespace host::pulse {

namespace {

// Locks the main loop for the current scope.
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_); }

private:
    pa_threaded_mainloop* m_;
};

// Carries no result: it only wakes WaitReady, which then reads the stream's state itself.
void SignalOnStreamState(pa_stream*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// Lives on the stack of the call that waits, so the operation must be finished or cancelled before
// that call returns; Context::Await sees to both.
struct SuccessWait {
    pa_threaded_mainloop* mainloop;
    int status = kOk;
};

void OnStreamSuccess(pa_stream* s, int success, void* userdata) {
    auto* w = static_cast<SuccessWait*>(userdata);
    if (!success) {
        // Read here, on the spot, because a later failure on the same context would replace the
        // error number.
        w->status = ErrorOf(pa_stream_get_context(s));
    }
    pa_threaded_mainloop_signal(w->mainloop, 0);
}

pa_sample_spec Spec(const StreamFormat& f) {
    pa_sample_spec spec;
    spec.format = f.type == SampleType::S16 ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE;
    spec.rate = f.rate;
    spec.channels = f.channels;
    return spec;
}

// Creates the stream (main loop locked); null with *status set on failure.
pa_stream* NewStream(Context& context, const char* name, const StreamFormat& format, int* status) {
    const pa_sample_spec spec = Spec(format);
    // Beyond refusing a bad rate, this bounds the channel count by the library's maximum, which
    // the loop filling map.map relies on.
    if (!pa_sample_spec_valid(&spec)) {
        *status = PA_ERR_INVALID;
        return nullptr;
    }
    pa_channel_map map;
    // The caller's map counts only when it has one entry per channel. For 2 channels, a map of 2
    // entries is used and checked, while one of 0 or 3 entries is passed over for the library's
    // default layout; a channel count without a default layout is refused.
    if (format.channelMap.size() == spec.channels) {
        pa_channel_map_init(&map);
        map.channels = spec.channels;
        for (unsigned i = 0; i < spec.channels; ++i)
            map.map[i] = static_cast<pa_channel_position_t>(format.channelMap[i]);
        if (!pa_channel_map_valid(&map)) {
            *status = PA_ERR_INVALID;
            return nullptr;
        }
    } else if (!pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT)) {
        *status = PA_ERR_INVALID;
        return nullptr;
    }
    pa_stream* s = pa_stream_new(context.Raw(), name, &spec, &map);
    if (!s) *status = ErrorOf(context.Raw());
    return s;
}

// Waits (main loop locked) until the stream is ready; kOk or the failure status, kErrTimeout (and
// the connection given up) when the server does not answer.
int WaitReady(Context& context, pa_stream* s) {
    // One deadline spans all the rounds of the loop, since any signal on the main loop ends a
    // wait, not only one meant for this stream.
    const Deadline deadline(context.Raw(), context.Mainloop(), Deadline::FromNow(kAnswerTimeout));
    for (;;) {
        // The state is looked at before the deadline, so a stream that became ready just as the
        // time ran out still counts as opened.
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_READY) return kOk;
        if (!PA_STREAM_IS_GOOD(state)) return context.LastError();
        // Without a timer nothing might ever end the wait, so that case is treated as a timeout at
        // once.
        if (!deadline.Armed() || deadline.Passed()) {
            context.GiveUp();
            return kErrTimeout;
        }
        pa_threaded_mainloop_wait(context.Mainloop());
    }
}

void Dispose(pa_stream* s) {
    // Cleared before the disconnect, whose state change would otherwise reach OnState with an
    // owner that is being destroyed.
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_set_write_callback(s, nullptr, nullptr);
    // A stream that failed or was never connected has nothing to disconnect and only loses its
    // reference.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(s))) pa_stream_disconnect(s);
    pa_stream_unref(s);
}

// A failed wait takes precedence: w.status says something only once the server's answer has come
// in.
int WaitOperation(Context& context, pa_operation* op, SuccessWait& w) {
    const int status = context.Await(op);
    return status == kOk ? w.status : status;
}

// Gate for the calls that wait; *status is written only when the result is false. A context given
// up reports kErrTimeout through ConnectStatus().
bool Usable(const std::shared_ptr<Context>& context, int* status) {
    if (!context || !context->Raw() || context->GivenUp()) {
        *status = context ? context->ConnectStatus() : kErrConnectionRefused;
        return false;
    }
    // The main loop's thread would wait for an answer that only it can receive, so calls from a
    // stream callback are turned away.
    if (pa_threaded_mainloop_in_thread(context->Mainloop())) {
        *status = kErrBadState;
        return false;
    }
    return true;
}

}  // namespace

// ---- RecordStream ----

std::unique_ptr<RecordStream> RecordStream::Open(std::shared_ptr<Context> context, const std::string& sourceName,
                                                 const StreamFormat& format, size_t chunkBytes, Callback callback,
                                                 int* status, uint32_t fragmentBytes) {
    int dummy = kOk;
    if (!status) status = &dummy;
    *status = kOk;
    if (!Usable(context, status)) {
        LOG(ERROR) << "Can't open the record stream of " << sourceName << ", reason: " << *status;
        return nullptr;
    }
    std::unique_ptr<RecordStream> self(new RecordStream());
    self->context_ = context;
    self->format_ = format;
    self->chunker_ = BufferChunker(chunkBytes);
    self->callback_ = std::move(callback);

    // Declared after self, so an early return unlocks the loop before self is destroyed; its
    // destructor then finds no stream_ and leaves the lock alone.
    MainloopLock lock(context->Mainloop());
    pa_stream* s = NewStream(*context, "record", format, status);
    if (!s) {
        LOG(ERROR) << "Can't open the record stream of " << sourceName << ", reason: " << *status;
        return nullptr;
    }
    pa_stream_set_state_callback(s, SignalOnStreamState, context->Mainloop());
    // The plain pointer outlives the return: handing over the unique_ptr does not move the object.
    pa_stream_set_read_callback(s, &RecordStream::OnRead, self.get());
    pa_stream_set_latency_update_callback(s, &RecordStream::OnTiming, self.get());
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);   // server defaults for everything not set below
    // An explicit fragment size wins over the chunk size; when both are 0 the server's default
    // stays.
    const uint32_t fragment = fragmentBytes ? fragmentBytes : static_cast<uint32_t>(chunkBytes);
    if (fragment) attr.fragsize = fragment;
    // Not interpolated: the library's interpolation takes seconds to settle after a start and
    // meanwhile is off by tens of milliseconds (on PipeWire up to two of its cycles), and every
    // stamp of the recording's first half-minute would follow it. The last report's figure, aged
    // by the time since it came (LatencyNow), holds from the first report on.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE |
                                                      PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(s, sourceName.c_str(), &attr, flags) < 0) {
        *status = context->LastError();
    } else {
        *status = WaitReady(*context, s);
    }
    if (*status != kOk) {
        Dispose(s);
        LOG(ERROR) << "Can't open the record stream of " << sourceName << ", reason: " << *status;
        return nullptr;
    }
    self->stream_ = s;
    // The server may grant another size than was asked for, and Stop reckons its wait with the
    // real one. A fragment of 3840 bytes at 48000 Hz, stereo S16, gives 20000 microseconds.
    if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(s))
        self->fragmentMicros_ = pa_bytes_to_usec(granted->fragsize, pa_stream_get_sample_spec(s));
    // Installed only now, so a failure while opening is told through *status alone and not through
    // the failure callback.
    pa_stream_set_state_callback(s, &RecordStream::OnState, self.get());
    return self;
}

void RecordStream::OnState(pa_stream* s, void* userdata) {
    auto* self = static_cast<RecordStream*>(userdata);
    // Comes before the check so that a Stop waiting for the rest of the sound wakes up and sees
    // the new state.
    pa_threaded_mainloop_signal(self->context_->Mainloop(), 0);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(s))) return;
    self->running_ = false;
    // Moved out before the call, so it runs once at most. It runs on the main loop's thread, where
    // Start and Stop fail instead of waiting.
    std::function<void()> failure = std::move(self->failureCallback_);
    self->failureCallback_ = nullptr;
    if (failure) failure();
}

void RecordStream::OnTiming(pa_stream*, void* userdata) {
    static_cast<RecordStream*>(userdata)->timingAt_ = pa_rtclock_now();
}

bool RecordStream::LatencyNow(int64_t* micros) const {
    pa_usec_t latency = 0;
    int negative = 0;
    // timingAt_ is 0 until the first report; without one, or when the library has no figure,
    // *micros is left untouched.
    if (timingAt_ == 0 || pa_stream_get_latency(stream_, &latency, &negative) != 0) return false;
    // Without interpolation the figure is that of the report's moment for the sound taken until
    // then, against what has been read since: the device has taken more sound meanwhile.
    const int64_t reported = negative ? -static_cast<int64_t>(latency) : static_cast<int64_t>(latency);
    *micros = reported + static_cast<int64_t>(pa_rtclock_now() - timingAt_);
    return true;
}

void RecordStream::SetFailureCallback(std::function<void()> callback) {
    if (!stream_) return;
    // OnState takes the callback away on the main loop's thread, hence the lock.
    MainloopLock lock(context_->Mainloop());
    failureCallback_ = std::move(callback);
}

// Must not run on the main loop's thread, where the lock can't be taken. The lock is released at
// the end of the body, before context_ is dropped, so a context whose last owner this is goes with
// its loop unlocked.
RecordStream::~RecordStream() {
    if (!stream_) return;
    MainloopLock lock(context_->Mainloop());
    // The timer holds a pointer to this object and has to go before it does.
    EndWatch();
    running_ = false;
    Dispose(stream_);
    stream_ = nullptr;
}

void RecordStream::OnRead(pa_stream* s, size_t, void* userdata) {
    auto* self = static_cast<RecordStream*>(userdata);
    // Counts even while the stream is not running: it tells OnWatch that the server is alive.
    if (pa_stream_readable_size(s) > 0) self->lastDelivery_ = pa_rtclock_now();
    while (pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        size_t n = 0;
        if (pa_stream_peek(s, &data, &n) < 0 || n == 0) break;
        // While not running, blocks are still taken and dropped, so that old sound does not pile
        // up in the stream.
        if (self->running_) {
            // The server's latency is the age of the first byte of this block; a piece handed on
            // ends that much of the block later. The monitor of an output reports it below zero:
            // what it delivers is played that much later.
            int64_t age = 0;
            // Asked once per block and before the drop, which moves the read position the latency
            // is measured against.
            const bool known = self->LatencyNow(&age);
            const pa_sample_spec* spec = pa_stream_get_sample_spec(s);
            auto emit = [self, known, age, spec](const uint8_t* d, size_t b) {
                // With an age of 30000 and 1920 bytes already consumed (10000 microseconds at
                // 48000 Hz, stereo S16), the piece gets 20000. It is stored before the callback
                // runs, so it describes the piece being handed over.
                const int64_t before = static_cast<int64_t>(pa_bytes_to_usec(self->chunker_.ConsumedInFeed(), spec));
                self->latency_ = known ? age - before : 0;
                self->callback_(d, b);
            };
            size_t take = n;
            if (self->draining_) {
                // Only what was taken before the stop.
                take = std::min(n, self->drainLeft_);
                // With 1000 bytes left and a block of 3840, 1000 are fed and the other 2840 are
                // dropped with the block.
                self->drainLeft_ -= take;
            }
            self->chunker_.Feed(static_cast<const uint8_t*>(data), take, emit);
        }
        pa_stream_drop(s);
    }
    // Stop looks at drainLeft_ again after each wake-up.
    if (self->draining_) pa_threaded_mainloop_signal(self->context_->Mainloop(), 0);
}

// Call with the main loop locked. After corking, the flush throws away what is still buffered, so
// the next Start does not begin with sound from before the stop.
int RecordStream::Cork(bool cork) {
    SuccessWait w{context_->Mainloop()};
    int status = WaitOperation(*context_, pa_stream_cork(stream_, cork ? 1 : 0, OnStreamSuccess, &w), w);
    if (status == kOk && cork) {
        SuccessWait f{context_->Mainloop()};
        status = WaitOperation(*context_, pa_stream_flush(stream_, OnStreamSuccess, &f), f);
    }
    return status;
}

int RecordStream::Start() {
    int status = kOk;
    // The status from Usable is meaningful only when there is a stream, as the first test skips
    // the second.
    if (!stream_ || !Usable(context_, &status)) return stream_ ? status : kErrBadState;
    MainloopLock lock(context_->Mainloop());
    chunker_.Reset();
    // Set before uncorking: blocks can arrive while Cork waits, and OnRead would drop them.
    running_ = true;
    status = Cork(false);
    if (status != kOk) {
        running_ = false;
        LOG(ERROR) << "Can't start the record stream, reason: " << status;
        return status;
    }
    lastDelivery_ = pa_rtclock_now();
    const pa_usec_t next = lastDelivery_ + kWatchPeriod;
    // A timer that has fired stays idle until it is restarted, so one left from an earlier Start
    // is used again.
    if (watch_)
        pa_context_rttime_restart(context_->Raw(), watch_, next);
    else
        watch_ = pa_context_rttime_new(context_->Raw(), next, &RecordStream::OnWatch, this);
    return status;
}

// Call with the main loop locked. Does nothing when no watch is running; clearing both pointers
// lets the next Start make a new timer.
void RecordStream::EndWatch() {
    if (ping_) {
        pa_operation_cancel(ping_);
        pa_operation_unref(ping_);
        ping_ = nullptr;
    }
    if (watch_) pa_threaded_mainloop_get_api(context_->Mainloop())->time_free(watch_);
    watch_ = nullptr;
}

// Tells a quiet device from a dead server: after kSilenceBeforeAsking without sound it asks for
// timing, and then looks at each period whether the answer came. Returning without the restart at
// the end lets the watch lapse.
void RecordStream::OnWatch(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* self = static_cast<RecordStream*>(userdata);
    if (!self->running_ || !PA_STREAM_IS_GOOD(pa_stream_get_state(self->stream_))) return;
    const pa_usec_t now = pa_rtclock_now();
    if (self->ping_) {
        if (pa_operation_get_state(self->ping_) != PA_OPERATION_RUNNING) {
            // The server answers: its device is only quiet for a while.
            pa_operation_unref(self->ping_);
            self->ping_ = nullptr;
            // The silence is counted afresh from the answer, so the next question waits for
            // another full kSilenceBeforeAsking.
            self->lastDelivery_ = now;
        } else if (now - self->pingSent_ >= static_cast<pa_usec_t>(kAnswerTimeout.count()) * 1000) {
            LOG(ERROR) << "The record stream has delivered nothing for "
                       << (now - self->lastDelivery_) / 1000 << " ms and the sound server does not answer";
            pa_operation_cancel(self->ping_);
            pa_operation_unref(self->ping_);
            self->ping_ = nullptr;
            // Ends the connection, which fails the stream: its failure callback runs.
            self->context_->GiveUp();
            return;
        }
    } else if (now - self->lastDelivery_ >= kSilenceBeforeAsking) {
        // The callback is empty because the operation's state is polled above. If no operation
        // could be made, ping_ stays null and the next period asks again.
        self->ping_ = pa_stream_update_timing_info(self->stream_, [](pa_stream*, int, void*) {}, nullptr);
        self->pingSent_ = now;
    }
    pa_context_rttime_restart(self->context_->Raw(), self->watch_, now + kWatchPeriod);
}

int RecordStream::Stop(bool handOnRest) {
    int status = kOk;
    if (!stream_ || !Usable(context_, &status)) return stream_ ? status : kOk;
    MainloopLock lock(context_->Mainloop());
    // The waits below let the main loop run, and OnWatch could otherwise fire in the middle of the
    // stop.
    EndWatch();
    if (running_ && handOnRest) {
        // The sound up to the stop belongs to the recording: what is readable now, what the
        // server still holds of the time before the stop, then the part-filled chunk (its end
        // was taken about as long ago as the last delivery said).
        const uint64_t stopAt = pa_rtclock_now();
        // Called directly under the lock, so the record callback runs on the stopping thread here,
        // as it does for the flush below.
        OnRead(stream_, 0, this);
        // The server's latency now is the sound taken but not yet delivered. Unknown timing, or
        // the monitor of an output (its sound is delivered before it plays): nothing to wait for.
        int64_t age = 0;
        const pa_sample_spec* spec = pa_stream_get_sample_spec(stream_);
        if (LatencyNow(&age) && age > 0 && spec) {
            const pa_usec_t latency = static_cast<pa_usec_t>(age);
            const size_t frame = pa_frame_size(spec);
            // Whole frames only, so that OnRead never cuts one in two: 5000 microseconds at 44100
            // Hz, stereo S16, are 220 frames or 880 bytes.
            drainLeft_ = pa_usec_to_bytes(latency, spec) / frame * frame;
            // A second at most: a server that stopped answering hands on nothing more.
            const Deadline deadline(context_->Raw(), context_->Mainloop(),
                                    stopAt + std::min<pa_usec_t>(latency + 2 * fragmentMicros_ + 100000, 1000000));
            draining_ = true;
            // Ends when OnRead has taken the last byte, the stream fails or the time is up.
            // Without a timer there is no wait at all.
            while (deadline.Armed() && !deadline.Passed() && drainLeft_ > 0 &&
                   PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
                pa_threaded_mainloop_wait(context_->Mainloop());
            draining_ = false;
            drainLeft_ = 0;
        }
        chunker_.Flush([this](const uint8_t* d, size_t b) { callback_(d, b); });
    }
    // Cleared before corking, so blocks that arrive while Cork waits are dropped; the reset then
    // removes what the chunker holds when the rest was not wanted.
    running_ = false;
    chunker_.Reset();
    status = Cork(true);
    if (status != kOk) LOG(ERROR) << "Can't stop the record stream, reason: " << status;
    return status;
}

// ---- PlaybackStream ----

std::unique_ptr<PlaybackStream> PlaybackStream::Open(std::shared_ptr<Context> context, const std::string& sinkName,
                                                     const StreamFormat& format, uint32_t targetBytes,
                                                     uint32_t minRequestBytes, Callback callback, int* status) {
    int dummy = kOk;
    if (!status) status = &dummy;
    *status = kOk;
    if (!Usable(context, status)) {
        LOG(ERROR) << "Can't open the playback stream of " << sinkName << ", reason: " << *status;
        return nullptr;
    }
    std::unique_ptr<PlaybackStream> self(new PlaybackStream());
    self->context_ = context;
    self->format_ = format;
    self->callback_ = std::move(callback);

    MainloopLock lock(context->Mainloop());
    pa_stream* s = NewStream(*context, "playback", format, status);
    if (!s) {
        LOG(ERROR) << "Can't open the playback stream of " << sinkName << ", reason: " << *status;
        return nullptr;
    }
    pa_stream_set_state_callback(s, SignalOnStreamState, context->Mainloop());
    // Requests may come before Open returns; OnWrite uses the stream it is passed, since stream_
    // is not set yet, and answers with silence.
    pa_stream_set_write_callback(s, &PlaybackStream::OnWrite, self.get());
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    if (targetBytes) attr.tlength = targetBytes;
    if (minRequestBytes) attr.minreq = minRequestBytes;
    attr.prebuf = 0;   // play whatever is there: the callback always fills what is asked for
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE |
                                                      PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(s, sinkName.c_str(), &attr, flags, nullptr, nullptr) < 0) {
        *status = context->LastError();
    } else {
        *status = WaitReady(*context, s);
    }
    if (*status != kOk) {
        Dispose(s);
        LOG(ERROR) << "Can't open the playback stream of " << sinkName << ", reason: " << *status;
        return nullptr;
    }
    self->stream_ = s;
    return self;
}

PlaybackStream::~PlaybackStream() {
    if (!stream_) return;
    MainloopLock lock(context_->Mainloop());
    running_ = false;
    Dispose(stream_);
    stream_ = nullptr;
}

void PlaybackStream::OnWrite(pa_stream* s, size_t nbytes, void* userdata) {
    auto* self = static_cast<PlaybackStream*>(userdata);
    const size_t frame = self->format_.BytesPerFrame();
    while (nbytes >= frame) {
        void* buffer = nullptr;
        size_t n = nbytes;
        if (pa_stream_begin_write(s, &buffer, &n) < 0 || !buffer) break;
        // The library may offer another size than was asked for. With 10000 bytes requested, 4095
        // offered and frames of 4 bytes, 4092 are written and the loop goes on for the remaining
        // 5908.
        n = std::min(n, nbytes);
        n -= n % frame;
        if (n == 0) {
            // Hands back the buffer that pa_stream_begin_write lent, as nothing is written to it.
            pa_stream_cancel_write(s);
            break;
        }
        if (self->running_) {
            // The callback has to fill all n bytes, because the whole buffer is sent whatever it
            // holds.
            self->callback_(static_cast<uint8_t*>(buffer), n);
        } else {
            // Zero bytes are silence in both sample formats.
            std::memset(buffer, 0, n);
        }
        // The buffer is the library's own, so no free callback is passed.
        if (pa_stream_write(s, buffer, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
        nbytes -= n;
    }
}

// Unlike the record stream's, this does not flush: sound already written stays buffered and plays
// on after the next Start.
int PlaybackStream::Cork(bool cork) {
    SuccessWait w{context_->Mainloop()};
    return WaitOperation(*context_, pa_stream_cork(stream_, cork ? 1 : 0, OnStreamSuccess, &w), w);
}

int PlaybackStream::Start() {
    int status = kOk;
    if (!stream_ || !Usable(context_, &status)) return stream_ ? status : kErrBadState;
    MainloopLock lock(context_->Mainloop());
    // Set before uncorking, so requests that arrive during the wait get the callback's sound and
    // not silence.
    running_ = true;
    status = Cork(false);
    if (status != kOk) {
        running_ = false;
        LOG(ERROR) << "Can't start the playback stream, reason: " << status;
    }
    return status;
}

int PlaybackStream::Stop() {
    int status = kOk;
    if (!stream_ || !Usable(context_, &status)) return stream_ ? status : kOk;
    MainloopLock lock(context_->Mainloop());
    // From here on OnWrite sends silence, and the callback is not called again until the next
    // Start.
    running_ = false;
    status = Cork(true);
    if (status != kOk) LOG(ERROR) << "Can't stop the playback stream, reason: " << status;
    return status;
}

}  // namespace host::pulse
