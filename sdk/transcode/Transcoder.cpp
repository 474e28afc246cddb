#include "sdk/transcode/Transcoder.h"

#include "sdk/transcode/IConverterController.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <glog/logging.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <exception>
#include <thread>

namespace Tolbek {
namespace Proc {

namespace {

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof(text));
    return text;
}

struct Failure
{
    int code;
    std::string text;
};

[[noreturn]] void Fail(int code, std::string const& text)
{
    throw Failure{code, text};
}

// The failure of whatever a worker caught: its own failure type as it is, anything else (running
// out of memory, a library's exception) as a codec failure with its text.
Failure CaughtFailure(std::exception_ptr caught)
{
    try {
        std::rethrow_exception(caught);
    } catch (Failure const& failure) {
        return failure;
    } catch (std::exception const& e) {
        return Failure{CONVERSION_ERROR_CODEC, std::string("the conversion failed: ") + e.what()};
    } catch (...) {
        return Failure{CONVERSION_ERROR_CODEC, "the conversion failed for an unknown reason"};
    }
}

// Packets from the demuxer to one decoding thread. A null packet ends the stream; Close drops
// everything and wakes both sides.
class PacketQueue
{
public:
    // waiting(true) is called as a side starts to wait, waiting(false) as it stops.
    PacketQueue(size_t capacity, std::function<void(bool)> waiting) : m_capacity(capacity), m_waiting(std::move(waiting))
    {
    }
    ~PacketQueue()
    {
        for (AVPacket* packet : m_packets)
            av_packet_free(&packet);
    }

    bool Push(AVPacket* packet)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        Wait(lock, m_notFull, [&] { return m_closed || m_packets.size() < m_capacity; });
        if (m_closed) {
            av_packet_free(&packet);
            return false;
        }
        m_packets.push_back(packet);
        m_notEmpty.notify_one();
        return true;
    }

    // False when the queue was closed.
    bool Pop(AVPacket*& packet)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        Wait(lock, m_notEmpty, [&] { return m_closed || !m_packets.empty(); });
        if (m_closed)
            return false;
        packet = m_packets.front();
        m_packets.pop_front();
        m_notFull.notify_one();
        return true;
    }

    void Close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_notEmpty.notify_all();
        m_notFull.notify_all();
    }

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

    size_t m_capacity;
    std::function<void(bool)> m_waiting;
    std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<AVPacket*> m_packets;
    bool m_closed = false;
};

struct FrameDeleter
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
typedef std::unique_ptr<AVFrame, FrameDeleter> FramePtr;

FramePtr NewFrame()
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        Fail(CONVERSION_ERROR_CODEC, "out of memory");
    return frame;
}

}  // namespace

struct Transcoder::State
{
    TranscodeJob job;

    AVFormatContext* input = nullptr;
    AVFormatContext* output = nullptr;
    bool outputOpened = false;
    bool headerWritten = false;

    // Video.
    AVStream* inVideo = nullptr;
    AVCodecContext* videoDecoder = nullptr;
    AVCodecContext* videoEncoder = nullptr;
    AVStream* outVideo = nullptr;
    SwsContext* scaler = nullptr;
    AVRational outRate{0, 1};
    int64_t videoStart = AV_NOPTS_VALUE;
    int64_t nextVideo = 0;          // index of the next output frame
    double videoEnd = 0.0;          // end of the last decoded frame, seconds from the stream start
    FramePtr lastVideo;
    long long decodedVideoFrames = 0;

    // Audio.
    AVStream* inAudio = nullptr;
    AVCodecContext* audioDecoder = nullptr;
    AVCodecContext* audioEncoder = nullptr;
    AVStream* outAudio = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    int audioFrameSize = 1024;
    int64_t audioSamplesOut = 0;
    long long decodedAudioFrames = 0;

    std::unique_ptr<PacketQueue> videoQueue;
    std::unique_ptr<PacketQueue> audioQueue;

    std::mutex muxMutex;
    std::mutex failureMutex;
    bool failed = false;
    Failure failure{0, std::string()};

    std::mutex pauseMutex;
    std::condition_variable pauseChanged;
    bool paused = false;
    // Threads of the run that are alive, and those of them waiting (held by the pause, or for a
    // packet queue): when all alive ones wait while paused, nothing moves until the resume.
    int living = 0;
    int waiting = 0;
    std::condition_variable waitingChanged;

    void SetWaiting(bool starts)
    {
        {
            std::lock_guard<std::mutex> lock(pauseMutex);
            waiting += starts ? 1 : -1;
        }
        waitingChanged.notify_all();
    }
    void SetLiving(bool starts)
    {
        {
            std::lock_guard<std::mutex> lock(pauseMutex);
            living += starts ? 1 : -1;
        }
        waitingChanged.notify_all();
    }

    std::mutex progressMutex;
    int lastPercent = -1;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::duration pausedFor{0};
    std::chrono::steady_clock::time_point pausedAt;
    int64_t totalUs = 0;

    ~State()
    {
        if (scaler)
            sws_freeContext(scaler);
        if (resampler)
            swr_free(&resampler);
        if (fifo)
            av_audio_fifo_free(fifo);
        avcodec_free_context(&videoDecoder);
        avcodec_free_context(&videoEncoder);
        avcodec_free_context(&audioDecoder);
        avcodec_free_context(&audioEncoder);
        if (input)
            avformat_close_input(&input);
        if (output) {
            if (outputOpened)
                avio_closep(&output->pb);
            avformat_free_context(output);
        }
    }
};

Transcoder::Transcoder(TranscodeJob const& job, Events const& events) : m_state(new State), m_events(events)
{
    m_state->job = job;
    State* state = m_state.get();
    auto waiting = [state](bool starts) { state->SetWaiting(starts); };
    m_state->videoQueue.reset(new PacketQueue(64, waiting));
    m_state->audioQueue.reset(new PacketQueue(256, waiting));
}

Transcoder::~Transcoder() {}

void Transcoder::RequestStop()
{
    m_stop = true;
    State& s = *m_state;
    s.videoQueue->Close();
    s.audioQueue->Close();
    std::lock_guard<std::mutex> lock(s.pauseMutex);
    s.paused = false;
    s.pauseChanged.notify_all();
}

void Transcoder::SetPaused(bool paused)
{
    State& s = *m_state;
    std::unique_lock<std::mutex> lock(s.pauseMutex);
    if (paused == s.paused)
        return;
    s.paused = paused;
    if (paused)
        s.pausedAt = std::chrono::steady_clock::now();
    else
        s.pausedFor += std::chrono::steady_clock::now() - s.pausedAt;
    s.pauseChanged.notify_all();
    if (!paused)
        return;
    // The packet in hand is finished first; a worker that never comes to rest is not waited for
    // beyond the bound.
    if (!s.waitingChanged.wait_for(lock, std::chrono::seconds(10),
                                   [&] { return m_stop || !s.paused || s.waiting >= s.living; }))
        LOG(WARNING) << "The conversion did not hold still within 10 s of its pause";
}

namespace {

AVCodecContext* OpenDecoder(AVStream* stream)
{
    AVCodec const* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        Fail(CONVERSION_ERROR_CODEC, std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id));
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        Fail(CONVERSION_ERROR_CODEC, "out of memory");
    avcodec_parameters_to_context(context, stream->codecpar);
    context->pkt_timebase = stream->time_base;
    context->thread_count = 0;
    int const result = avcodec_open2(context, codec, nullptr);
    if (result < 0) {
        avcodec_free_context(&context);
        Fail(CONVERSION_ERROR_CODEC, "cannot open the decoder: " + AvError(result));
    }
    return context;
}

AVPixelFormat PickPixelFormat(AVCodec const* codec, std::string const& wanted)
{
    if (!wanted.empty()) {
        AVPixelFormat const format = av_get_pix_fmt(wanted.c_str());
        if (format != AV_PIX_FMT_NONE)
            return format;
    }
    if (!codec->pix_fmts)
        return AV_PIX_FMT_YUV420P;
    if (codec->id == AV_CODEC_ID_MJPEG)
        return AV_PIX_FMT_YUVJ420P;
    for (AVPixelFormat const* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_YUV420P)
            return *f;
    }
    return codec->pix_fmts[0];
}

AVSampleFormat PickSampleFormat(AVCodec const* codec)
{
    if (!codec->sample_fmts)
        return AV_SAMPLE_FMT_FLTP;
    for (AVSampleFormat const* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_S16)
            return *f;
    }
    return codec->sample_fmts[0];
}

int PickSampleRate(AVCodec const* codec, int wanted)
{
    if (!codec->supported_samplerates)
        return wanted;
    int best = codec->supported_samplerates[0];
    for (int const* r = codec->supported_samplerates; *r; ++r) {
        if (*r == wanted)
            return wanted;
        if (std::abs(*r - wanted) < std::abs(best - wanted))
            best = *r;
    }
    return best;
}

AVDictionary* Options(std::map<std::string, std::string> const& options)
{
    AVDictionary* dictionary = nullptr;
    for (auto const& option : options)
        av_dict_set(&dictionary, option.first.c_str(), option.second.c_str(), 0);
    return dictionary;
}

}  // namespace

bool Transcoder::Run(int& errorCode, std::string& errorText)
{
    State& s = *m_state;
    TranscodeJob const& job = s.job;
    s.started = std::chrono::steady_clock::now();
    try {
        if (!job.video && !job.audio)
            Fail(CONVERSION_ERROR_GRAPH, "the conversion has no stream to write");

        // Source.
        int result = avformat_open_input(&s.input, job.sourcePath.c_str(), nullptr, nullptr);
        if (result < 0)
            Fail(CONVERSION_ERROR_SOURCE, "cannot open " + job.sourcePath + ": " + AvError(result));
        result = avformat_find_stream_info(s.input, nullptr);
        if (result < 0)
            Fail(CONVERSION_ERROR_SOURCE, "cannot read the streams of " + job.sourcePath + ": " + AvError(result));
        auto sourceStream = [&](int index, AVMediaType type) -> AVStream* {
            if (index < 0 || index >= int(s.input->nb_streams) || s.input->streams[index]->codecpar->codec_type != type)
                Fail(CONVERSION_ERROR_SOURCE, "the source " + job.sourcePath + " lacks a stream the conversion needs");
            return s.input->streams[index];
        };
        if (job.video)
            s.inVideo = sourceStream(job.sourceVideoStream, AVMEDIA_TYPE_VIDEO);
        if (job.audio)
            s.inAudio = sourceStream(job.sourceAudioStream, AVMEDIA_TYPE_AUDIO);
        s.totalUs = s.input->duration > 0 ? s.input->duration : 0;

        // Output.
        result = avformat_alloc_output_context2(&s.output, nullptr, job.container.c_str(), job.outputPath.c_str());
        if (result < 0 || !s.output)
            Fail(CONVERSION_ERROR_OUTPUT, "unknown container " + job.container);
        bool const globalHeader = (s.output->oformat->flags & AVFMT_GLOBALHEADER) != 0;

        if (s.inVideo) {
            s.videoDecoder = OpenDecoder(s.inVideo);
            TranscodeVideo const& v = job.videoSettings;
            AVCodec const* codec = avcodec_find_encoder_by_name(v.encoder.c_str());
            if (!codec)
                Fail(CONVERSION_ERROR_CODEC, "no video encoder " + v.encoder);
            s.videoEncoder = avcodec_alloc_context3(codec);
            AVCodecContext* e = s.videoEncoder;
            int width = v.width > 0 ? v.width : s.videoDecoder->width;
            int height = v.height > 0 ? v.height : s.videoDecoder->height;
            width &= ~1;
            height &= ~1;
            if (width <= 0 || height <= 0)
                Fail(CONVERSION_ERROR_SOURCE, "the source video has no picture size");
            AVRational rate{v.frameRateNum, v.frameRateDen > 0 ? v.frameRateDen : 1};
            if (rate.num <= 0) {
                rate = s.inVideo->avg_frame_rate;
                if (rate.num <= 0 || rate.den <= 0)
                    rate = s.inVideo->r_frame_rate;
                if (rate.num <= 0 || rate.den <= 0)
                    rate = AVRational{30, 1};
            }
            s.outRate = rate;
            e->width = width;
            e->height = height;
            e->time_base = av_inv_q(rate);
            e->framerate = rate;
            e->sample_aspect_ratio = AVRational{1, 1};
            e->pix_fmt = PickPixelFormat(codec, v.pixelFormat);
            if (e->pix_fmt == AV_PIX_FMT_YUVJ420P)
                e->color_range = AVCOL_RANGE_JPEG;
            e->thread_count = 0;
            if (v.bitrate > 0)
                e->bit_rate = v.bitrate;
            AVDictionary* options = Options(v.options);
            if (v.quality >= 0) {
                if (codec->id == AV_CODEC_ID_H264 || codec->id == AV_CODEC_ID_VP8 || codec->id == AV_CODEC_ID_VP9) {
                    av_dict_set(&options, "crf", std::to_string(v.quality).c_str(), 0);
                } else {
                    e->flags |= AV_CODEC_FLAG_QSCALE;
                    e->global_quality = FF_QP2LAMBDA * v.quality;
                }
            }
            if (globalHeader)
                e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            result = avcodec_open2(e, codec, &options);
            av_dict_free(&options);
            if (result < 0)
                Fail(CONVERSION_ERROR_CODEC, "cannot open the video encoder " + v.encoder + ": " + AvError(result));
            s.outVideo = avformat_new_stream(s.output, nullptr);
            avcodec_parameters_from_context(s.outVideo->codecpar, e);
            s.outVideo->time_base = e->time_base;
            s.outVideo->avg_frame_rate = rate;
            s.outVideo->r_frame_rate = rate;
            s.outVideo->sample_aspect_ratio = e->sample_aspect_ratio;
            s.videoStart = s.inVideo->start_time;
        }

        if (s.inAudio) {
            s.audioDecoder = OpenDecoder(s.inAudio);
            TranscodeAudio const& a = job.audioSettings;
            AVCodec const* codec = avcodec_find_encoder_by_name(a.encoder.c_str());
            if (!codec)
                Fail(CONVERSION_ERROR_CODEC, "no audio encoder " + a.encoder);
            s.audioEncoder = avcodec_alloc_context3(codec);
            AVCodecContext* e = s.audioEncoder;
            int const channels = a.channels > 0 ? a.channels : s.audioDecoder->ch_layout.nb_channels;
            av_channel_layout_default(&e->ch_layout, channels > 0 ? channels : 2);
            e->sample_rate = PickSampleRate(codec, a.sampleRate > 0 ? a.sampleRate : s.audioDecoder->sample_rate);
            e->sample_fmt = PickSampleFormat(codec);
            e->time_base = AVRational{1, e->sample_rate};
            if (a.bitrate > 0)
                e->bit_rate = a.bitrate;
            if (globalHeader)
                e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            AVDictionary* options = Options(a.options);
            result = avcodec_open2(e, codec, &options);
            av_dict_free(&options);
            if (result < 0)
                Fail(CONVERSION_ERROR_CODEC, "cannot open the audio encoder " + a.encoder + ": " + AvError(result));
            s.audioFrameSize = e->frame_size > 0 ? e->frame_size : 1024;
            s.fifo = av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, s.audioFrameSize * 4);
            s.outAudio = avformat_new_stream(s.output, nullptr);
            avcodec_parameters_from_context(s.outAudio->codecpar, e);
            s.outAudio->time_base = e->time_base;
        }

        if (!(s.output->oformat->flags & AVFMT_NOFILE)) {
            result = avio_open(&s.output->pb, job.outputPath.c_str(), AVIO_FLAG_WRITE);
            if (result < 0)
                Fail(CONVERSION_ERROR_OUTPUT, "cannot create " + job.outputPath + ": " + AvError(result));
            s.outputOpened = true;
        }
        result = avformat_write_header(s.output, nullptr);
        if (result < 0)
            Fail(CONVERSION_ERROR_OUTPUT, "cannot write the header of " + job.outputPath + ": " + AvError(result));
        s.headerWritten = true;
    } catch (...) {
        Failure const failure = CaughtFailure(std::current_exception());
        errorCode = failure.code;
        errorText = failure.text;
        if (m_state->outputOpened) {
            avio_closep(&m_state->output->pb);
            m_state->outputOpened = false;
            std::remove(job.outputPath.c_str());
        }
        return false;
    }

    // Workers.
    auto setFailure = [this](Failure const& failure) {
        State& st = *m_state;
        {
            std::lock_guard<std::mutex> lock(st.failureMutex);
            if (!st.failed) {
                st.failed = true;
                st.failure = failure;
            }
        }
        st.videoQueue->Close();
        st.audioQueue->Close();
    };
    auto failed = [this]() {
        std::lock_guard<std::mutex> lock(m_state->failureMutex);
        return m_state->failed;
    };


    auto mux = [this](AVPacket* packet, AVCodecContext* encoder, AVStream* stream) {
        State& st = *m_state;
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        std::lock_guard<std::mutex> lock(st.muxMutex);
        int const result = av_interleaved_write_frame(st.output, packet);
        if (result < 0)
            Fail(CONVERSION_ERROR_OUTPUT, "cannot write " + st.job.outputPath + ": " + AvError(result));
    };
    auto encode = [&mux](AVCodecContext* encoder, AVStream* stream, AVFrame* frame) {
        int result = avcodec_send_frame(encoder, frame);
        if (result < 0 && result != AVERROR_EOF)
            Fail(CONVERSION_ERROR_CODEC, "the encoder failed: " + AvError(result));
        AVPacket* packet = av_packet_alloc();
        while ((result = avcodec_receive_packet(encoder, packet)) >= 0) {
            try {
                mux(packet, encoder, stream);
            } catch (...) {
                av_packet_free(&packet);
                throw;
            }
        }
        av_packet_free(&packet);
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF)
            Fail(CONVERSION_ERROR_CODEC, "the encoder failed: " + AvError(result));
    };
    auto progress = [this](int64_t doneUs) {
        State& st = *m_state;
        if (!m_events.progress || st.totalUs <= 0)
            return;
        int percent = int(std::min<int64_t>(99, std::max<int64_t>(0, doneUs * 100 / st.totalUs)));
        std::lock_guard<std::mutex> lock(st.progressMutex);
        if (percent <= st.lastPercent)
            return;
        st.lastPercent = percent;
        auto busy = std::chrono::steady_clock::now() - st.started - st.pausedFor;
        double const elapsed = std::chrono::duration<double>(busy).count();
        int const remaining = percent > 0 ? int(std::lround(elapsed * (100 - percent) / percent)) : -1;
        m_events.progress(percent, doneUs, int(elapsed), remaining);
    };

    // Every worker holds still while the conversion is paused.
    auto holdWhilePaused = [&]() {
        std::unique_lock<std::mutex> lock(s.pauseMutex);
        if (!s.paused || m_stop)
            return;
        ++s.waiting;
        s.waitingChanged.notify_all();
        s.pauseChanged.wait(lock, [&] { return !s.paused || m_stop; });
        --s.waiting;
    };
    // A thread of the run counts as alive from before it is made until its body ends, however.
    struct Ends
    {
        State& s;
        ~Ends() { s.SetLiving(false); }
    };

    s.SetLiving(true);
    std::thread demuxer([&]() {
        Ends ends{s};
        AVPacket* packet = nullptr;
        try {
            while (!m_stop && !failed()) {
                holdWhilePaused();
                packet = av_packet_alloc();
                int const result = av_read_frame(s.input, packet);
                if (result == AVERROR_EOF)
                    break;
                if (result < 0) {
                    av_packet_free(&packet);
                    if (result == AVERROR(EAGAIN))
                        continue;
                    // A damaged tail: convert what could be read.
                    LOG(WARNING) << "Reading " << s.job.sourcePath << " stopped early: " << AvError(result);
                    break;
                }
                PacketQueue* queue = nullptr;
                if (s.inVideo && packet->stream_index == s.inVideo->index)
                    queue = s.videoQueue.get();
                else if (s.inAudio && packet->stream_index == s.inAudio->index)
                    queue = s.audioQueue.get();
                if (!queue) {
                    av_packet_free(&packet);
                    continue;
                }
                queue->Push(packet);
                packet = nullptr;
            }
            av_packet_free(&packet);
            if (s.inVideo)
                s.videoQueue->Push(nullptr);
            if (s.inAudio)
                s.audioQueue->Push(nullptr);
        } catch (...) {
            av_packet_free(&packet);
            setFailure(CaughtFailure(std::current_exception()));
        }
    });

    auto emitVideo = [&](AVFrame* frame) {
        frame->pts = s.nextVideo++;
        encode(s.videoEncoder, s.outVideo, frame);
        progress(av_rescale_q(s.nextVideo, av_inv_q(s.outRate), AVRational{1, AV_TIME_BASE}));
    };
    auto duplicateLast = [&]() {
        FramePtr copy(av_frame_clone(s.lastVideo.get()));
        if (!copy)
            Fail(CONVERSION_ERROR_CODEC, "out of memory");
        emitVideo(copy.get());
    };
    auto handleVideoFrame = [&](AVFrame* decoded) {
        ++s.decodedVideoFrames;
        int64_t stamp = decoded->best_effort_timestamp;
        if (stamp == AV_NOPTS_VALUE)
            stamp = decoded->pts;
        double const base = av_q2d(s.inVideo->time_base);
        double frameDuration = decoded->pkt_duration > 0 ? decoded->pkt_duration * base : 0.0;
        if (frameDuration <= 0.0 && s.inVideo->avg_frame_rate.num > 0)
            frameDuration = av_q2d(av_inv_q(s.inVideo->avg_frame_rate));
        if (frameDuration <= 0.0)
            frameDuration = av_q2d(av_inv_q(s.outRate));
        double seconds;
        if (stamp == AV_NOPTS_VALUE) {
            seconds = s.videoEnd;
        } else {
            if (s.videoStart == AV_NOPTS_VALUE)
                s.videoStart = stamp;
            seconds = (stamp - s.videoStart) * base;
        }
        s.videoEnd = std::max(s.videoEnd, seconds + frameDuration);
        int64_t const index = std::llround(seconds * av_q2d(s.outRate));
        if (index < s.nextVideo && s.lastVideo)
            return;  // the output rate is lower: this frame falls between two output frames
        if (!s.scaler || decoded->width != s.videoDecoder->width || decoded->height != s.videoDecoder->height) {
            s.scaler = sws_getCachedContext(s.scaler, decoded->width, decoded->height, AVPixelFormat(decoded->format),
                                            s.videoEncoder->width, s.videoEncoder->height, s.videoEncoder->pix_fmt,
                                            SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (!s.scaler)
                Fail(CONVERSION_ERROR_CODEC, "cannot scale the source picture");
        }
        FramePtr scaled = NewFrame();
        scaled->format = s.videoEncoder->pix_fmt;
        scaled->width = s.videoEncoder->width;
        scaled->height = s.videoEncoder->height;
        scaled->color_range = s.videoEncoder->color_range;
        if (av_frame_get_buffer(scaled.get(), 0) < 0)
            Fail(CONVERSION_ERROR_CODEC, "out of memory");
        sws_scale(s.scaler, decoded->data, decoded->linesize, 0, decoded->height, scaled->data, scaled->linesize);
        // A gap in the source repeats the frame before it (or this one, at the start).
        while (s.nextVideo < index && !m_stop) {
            if (!s.lastVideo)
                s.lastVideo.reset(av_frame_clone(scaled.get()));
            duplicateLast();
        }
        s.lastVideo.reset(av_frame_clone(scaled.get()));
        emitVideo(scaled.get());
    };

    std::thread videoWorker;
    if (s.inVideo) {
        s.SetLiving(true);
        videoWorker = std::thread([&]() {
            Ends ends{s};
            FramePtr frame;
            try {
                frame = NewFrame();
                AVPacket* packet = nullptr;
                bool ended = false;
                while (!ended && s.videoQueue->Pop(packet)) {
                    holdWhilePaused();
                    ended = packet == nullptr;
                    int result = avcodec_send_packet(s.videoDecoder, packet);
                    av_packet_free(&packet);
                    if (result < 0 && result != AVERROR_EOF) {
                        // A damaged packet: skip it as a player would.
                        LOG(WARNING) << "Skipping a video packet of " << s.job.sourcePath
                                     << " that cannot be decoded: " << AvError(result);
                        continue;
                    }
                    while ((result = avcodec_receive_frame(s.videoDecoder, frame.get())) >= 0) {
                        handleVideoFrame(frame.get());
                        av_frame_unref(frame.get());
                        if (m_stop)
                            break;
                    }
                    if (m_stop)
                        break;
                }
                if (failed())
                    return;
                if (!m_stop && s.decodedVideoFrames == 0)
                    Fail(CONVERSION_ERROR_SOURCE, "no picture of " + s.job.sourcePath + " could be decoded");
                if (!m_stop && s.lastVideo) {
                    int64_t const end = std::llround(s.videoEnd * av_q2d(s.outRate));
                    while (s.nextVideo < end && !m_stop)
                        duplicateLast();
                }
                s.lastVideo.reset();
                encode(s.videoEncoder, s.outVideo, nullptr);
            } catch (...) {
                setFailure(CaughtFailure(std::current_exception()));
            }
        });
    }

    std::thread audioWorker;
    if (s.inAudio) {
        s.SetLiving(true);
        audioWorker = std::thread([&]() {
            Ends ends{s};
            try {
                FramePtr frame = NewFrame();
                AVCodecContext* e = s.audioEncoder;
                auto encodeFromFifo = [&](int samples) {
                    FramePtr out = NewFrame();
                    out->nb_samples = samples;
                    out->format = e->sample_fmt;
                    out->sample_rate = e->sample_rate;
                    av_channel_layout_copy(&out->ch_layout, &e->ch_layout);
                    if (av_frame_get_buffer(out.get(), 0) < 0)
                        Fail(CONVERSION_ERROR_CODEC, "out of memory");
                    int const got = av_audio_fifo_read(s.fifo, reinterpret_cast<void**>(out->data), samples);
                    if (got < samples)
                        av_samples_set_silence(out->data, got, samples - got, e->ch_layout.nb_channels, e->sample_fmt);
                    out->pts = s.audioSamplesOut;
                    s.audioSamplesOut += samples;
                    encode(e, s.outAudio, out.get());
                    if (!s.inVideo)
                        progress(av_rescale(s.audioSamplesOut, AV_TIME_BASE, e->sample_rate));
                };
                auto resample = [&](AVFrame* in) {
                    if (!s.resampler) {
                        AVChannelLayout inLayout;
                        if (in && in->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && in->ch_layout.nb_channels > 0)
                            av_channel_layout_copy(&inLayout, &in->ch_layout);
                        else
                            av_channel_layout_default(&inLayout, in ? in->ch_layout.nb_channels : 2);
                        int const result = swr_alloc_set_opts2(&s.resampler, &e->ch_layout, e->sample_fmt, e->sample_rate,
                                                               &inLayout, AVSampleFormat(in->format), in->sample_rate,
                                                               0, nullptr);
                        av_channel_layout_uninit(&inLayout);
                        if (result < 0 || swr_init(s.resampler) < 0)
                            Fail(CONVERSION_ERROR_CODEC, "cannot convert the source sound");
                    }
                    int const capacity = swr_get_out_samples(s.resampler, in ? in->nb_samples : 0);
                    if (capacity <= 0)
                        return;
                    uint8_t** buffers = nullptr;
                    int lineSize = 0;
                    if (av_samples_alloc_array_and_samples(&buffers, &lineSize, e->ch_layout.nb_channels, capacity,
                                                           e->sample_fmt, 0) < 0)
                        Fail(CONVERSION_ERROR_CODEC, "out of memory");
                    int const converted = swr_convert(s.resampler, buffers, capacity,
                                                      in ? const_cast<uint8_t const**>(in->extended_data) : nullptr,
                                                      in ? in->nb_samples : 0);
                    if (converted > 0)
                        av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(buffers), converted);
                    av_freep(&buffers[0]);
                    av_freep(&buffers);
                    if (converted < 0)
                        Fail(CONVERSION_ERROR_CODEC, "cannot convert the source sound");
                };
                AVPacket* packet = nullptr;
                bool ended = false;
                while (!ended && s.audioQueue->Pop(packet)) {
                    holdWhilePaused();
                    ended = packet == nullptr;
                    int result = avcodec_send_packet(s.audioDecoder, packet);
                    av_packet_free(&packet);
                    if (result < 0 && result != AVERROR_EOF) {
                        LOG(WARNING) << "Skipping a sound packet of " << s.job.sourcePath
                                     << " that cannot be decoded: " << AvError(result);
                        continue;
                    }
                    while ((result = avcodec_receive_frame(s.audioDecoder, frame.get())) >= 0) {
                        ++s.decodedAudioFrames;
                        resample(frame.get());
                        av_frame_unref(frame.get());
                        while (av_audio_fifo_size(s.fifo) >= s.audioFrameSize)
                            encodeFromFifo(s.audioFrameSize);
                    }
                    if (m_stop)
                        break;
                }
                if (failed())
                    return;
                if (s.resampler && !m_stop)
                    resample(nullptr);
                while (av_audio_fifo_size(s.fifo) >= s.audioFrameSize)
                    encodeFromFifo(s.audioFrameSize);
                int const rest = av_audio_fifo_size(s.fifo);
                if (rest > 0) {
                    bool const small = (e->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) ||
                                       (e->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
                    encodeFromFifo(small ? rest : s.audioFrameSize);
                }
                encode(e, s.outAudio, nullptr);
            } catch (...) {
                setFailure(CaughtFailure(std::current_exception()));
            }
        });
    }

    demuxer.join();
    if (videoWorker.joinable())
        videoWorker.join();
    if (audioWorker.joinable())
        audioWorker.join();

    if (!s.failed && s.inAudio && !m_stop && s.decodedAudioFrames == 0 && !s.inVideo)
        setFailure(Failure{CONVERSION_ERROR_SOURCE, "no sound of " + job.sourcePath + " could be decoded"});

    if (!s.failed) {
        std::lock_guard<std::mutex> lock(s.muxMutex);
        int const result = av_write_trailer(s.output);
        if (result < 0)
            setFailure(Failure{CONVERSION_ERROR_OUTPUT, "cannot finish " + job.outputPath + ": " + AvError(result)});
    }
    if (s.outputOpened) {
        int const result = avio_closep(&s.output->pb);
        s.outputOpened = false;
        if (result < 0 && !s.failed)
            setFailure(Failure{CONVERSION_ERROR_OUTPUT, "cannot finish " + job.outputPath + ": " + AvError(result)});
    }
    if (s.failed) {
        std::remove(job.outputPath.c_str());
        errorCode = s.failure.code;
        errorText = s.failure.text;
        return false;
    }
    if (!m_stop && m_events.progress) {
        auto busy = std::chrono::steady_clock::now() - s.started - s.pausedFor;
        m_events.progress(100, s.totalUs, int(std::chrono::duration<double>(busy).count()), 0);
    }
    return true;
}

}  // namespace Proc
}  // namespace Tolbek
