#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/transcode/TranscodingGraph.h"

namespace Tolbek {
namespace Proc {

// One conversion with FFmpeg: a demuxer thread feeds a video thread (decode, constant-rate
// retiming, scale, encode) and an audio thread (decode, resample, re-frame, encode); both mux into
// the output under one lock. A stop finishes the output file as it stands; a failure removes it.
class Transcoder
{
public:
    struct Events
    {
        // percent 0..100, source time done in microseconds, elapsed and remaining seconds (-1: unknown)
        std::function<void(int, long long, int, int)> progress;
    };

    Transcoder(TranscodeJob const& job, Events const& events);
    ~Transcoder();

    // Runs the conversion on the calling thread until it ends. Returns false on a failure, with the
    // error kind and text of ProcessingError and FFmpeg's error code (0 when it gave none); true
    // when it finished or was stopped. Everything the run took is given back before it returns.
    bool Run(int& errorCode, std::string& errorText, int& ffmpegError);

    // Thread-safe; Run returns soon after.
    void RequestStop();
    // Thread-safe. A pause returns once every worker holds still (or the run ends), so nothing
    // progresses after it; a resume returns at once.
    void SetPaused(bool paused);
    bool WasStopped() const { return m_stop.load(); }

private:
    struct State;
    Events m_events;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<State> m_state;   // refers to the two above
};

}  // namespace Proc
}  // namespace Tolbek
