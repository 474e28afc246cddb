#pragma once

// The inside of one conversion, shared by its set-up (Transcoder.cpp) and its threads
// (TranscoderWorkers.cpp).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "sdk/proc/AudioPipeline.h"
#include "sdk/proc/PictureScaler.h"
#include "sdk/transcode/Transcoder.h"

namespace Tolbek {
namespace Proc {

std::string AvError(int code);

// Why a conversion failed: an error kind of IConverterController.h and its text.
struct Failure
{
    int code;
    std::string text;
    int ffmpegError = 0;   // FFmpeg's (negative) error code where it gave one: a full disk, a refused file
};

[[noreturn]] void Fail(int code, std::string const& text, int ffmpegError = 0);

// The failure of whatever a step caught: its own failure type as it is, a pipeline step's failure
// and anything else (running out of memory, a library's exception) as a codec failure.
Failure CaughtFailure(std::exception_ptr caught);

// Packets from the demuxer to one decoding thread. A null packet ends the stream; Close drops
// everything and wakes both sides.
class PacketQueue
{
public:
    // waiting(true) is called as a side starts to wait, waiting(false) as it stops.
    PacketQueue(std::size_t capacity, std::function<void(bool)> waiting);
    ~PacketQueue();

    bool Push(AVPacket* packet);
    // False when the queue was closed.
    bool Pop(AVPacket*& packet);
    void Close();

private:
    template <class Ready>
    void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, Ready ready)
    {
        if (ready())
            return;
        m_waiting(true);
        condition.wait(lock, ready);
        m_waiting(false);
    }

    std::size_t m_capacity;
    std::function<void(bool)> m_waiting;
    std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<AVPacket*> m_packets;
    bool m_closed = false;
};

struct Transcoder::State
{
    State(TranscodeJob const& job, std::atomic<bool>& stop, Events const& events);
    ~State();

    // Set-up (Transcoder.cpp): each throws a Failure.
    void OpenSource();
    void OpenOutputContainer();
    void SetUpVideo(bool globalHeader);
    void SetUpAudio(bool globalHeader);
    void OpenOutputFile();
    // Puts each stream's start where the source presents it against the other (after the header,
    // when the output's time bases are final).
    void PlaceStreams();
    // Closes and removes an output a failed set-up left behind.
    void DiscardOutput();
    // After the threads: the trailer and the file, or the failure.
    bool Finish(Failure& result);
    // Gives back what the run took: the codecs with their threads and frame pools, the files and
    // every buffer. What remains is the small bookkeeping a late stop or pause still touches.
    void Release();

    // The threads (TranscoderWorkers.cpp).
    void RunWorkers();
    void Demux();
    void DecodeVideo();
    void DecodeAudio();

    // Their steps.
    void SetFailure(Failure const& failure);
    bool Failed();
    void HoldWhilePaused();
    void Mux(AVPacket* packet, AVCodecContext* encoder, AVStream* stream);
    void Encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame);
    void Progress(int64_t doneUs);
    void HandleVideoFrame(AVFrame* decoded);
    void EmitVideo(AVFrame* frame);
    void DuplicateLastVideo();
    void EncodeAudioFrame(int samples);

    // Pause bookkeeping: threads of the run that are alive, and those of them waiting (held by the
    // pause, or for a packet queue).
    void SetWaiting(bool starts);
    void SetLiving(bool starts);

    TranscodeJob job;
    std::atomic<bool>& stop;
    Events const& events;

    AVFormatContext* input = nullptr;
    AVFormatContext* output = nullptr;
    bool outputOpened = false;
    bool headerWritten = false;

    // Video.
    AVStream* inVideo = nullptr;
    AVCodecContext* videoDecoder = nullptr;
    AVCodecContext* videoEncoder = nullptr;
    AVStream* outVideo = nullptr;
    std::unique_ptr<PictureScaler> scaler{new PictureScaler};
    AVRational outRate{0, 1};
    int64_t videoStart = AV_NOPTS_VALUE;
    // Where the streams start against each other: a shift of every timestamp (in the output
    // stream's time base) where the container states a stream's start, else leading pictures
    // (repeats of the first) and leading silence.
    int64_t videoShift = 0;
    int64_t audioShift = 0;
    int64_t leadPictures = 0;
    int64_t nextVideo = 0;          // index of the next output frame
    double videoEnd = 0.0;          // end of the last decoded frame, seconds from the stream start
    AVFramePtr lastVideo;
    long long decodedVideoFrames = 0;

    // Audio.
    AVStream* inAudio = nullptr;
    AVCodecContext* audioDecoder = nullptr;
    AVCodecContext* audioEncoder = nullptr;
    AVStream* outAudio = nullptr;
    std::unique_ptr<AudioFrameQueue> audioFrames;   // in the encoder's form
    std::unique_ptr<AudioResampler> resampler;
    int audioFrameSize = 1024;
    int64_t audioSamplesOut = 0;
    long long decodedAudioFrames = 0;

    std::unique_ptr<PacketQueue> videoQueue;
    std::unique_ptr<PacketQueue> audioQueue;

    std::mutex muxMutex;
    std::mutex failureMutex;
    bool failed = false;
    Failure failure{0, std::string(), 0};

    std::mutex pauseMutex;
    std::condition_variable pauseChanged;
    bool paused = false;
    // When every alive thread waits while paused, nothing moves until the resume.
    int living = 0;
    int waiting = 0;
    std::condition_variable waitingChanged;

    std::mutex progressMutex;
    int lastPercent = -1;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::duration pausedFor{0};
    std::chrono::steady_clock::time_point pausedAt;
    int64_t totalUs = 0;
};

}  // namespace Proc
}  // namespace Tolbek
