#pragma once

// A moment on the sound server's clock that wakes whoever waits on the threaded main loop. Make,
// test and drop it with the main loop locked.

#include <chrono>

#include <pulse/context.h>
#include <pulse/mainloop-api.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>

namespace host::pulse {

class Deadline {
public:
    // at: on pa_rtclock_now()'s clock.
    Deadline(pa_context* context, pa_threaded_mainloop* mainloop, pa_usec_t at) : mainloop_(mainloop) {
        timer_ = pa_context_rttime_new(context, at, &Deadline::OnTime, this);
    }
    ~Deadline() {
        if (timer_) pa_threaded_mainloop_get_api(mainloop_)->time_free(timer_);
    }
    Deadline(const Deadline&) = delete;
    // The moment that lies span after now, on pa_rtclock_now()'s clock.
    static pa_usec_t FromNow(std::chrono::milliseconds span) {
        return pa_rtclock_now() + static_cast<pa_usec_t>(span.count()) * 1000;
    }
    Deadline& operator=(const Deadline&) = delete;

    // False when no timer could be made: a wait for it would never end.
    bool Armed() const { return timer_ != nullptr; }
    bool Passed() const { return passed_; }

private:
    static void OnTime(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
        auto* self = static_cast<Deadline*>(userdata);
        self->passed_ = true;
        pa_threaded_mainloop_signal(self->mainloop_, 0);
    }

    pa_threaded_mainloop* mainloop_;
    pa_time_event* timer_ = nullptr;
    bool passed_ = false;
};

}  // namespace host::pulse
