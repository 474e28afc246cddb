// The threads of a conversion: a demuxer feeding a video thread (decode, constant-rate retiming,
// scale, encode) and an audio thread (decode, resample, re-frame, encode), which mux into the
// output under one lock.

#include "sdk/transcode/TranscoderState.h"

#include "sdk/transcode/IConverterController.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace Tolbek {
namespace Proc {

// ---------------------------------------------------------------- PacketQueue

PacketQueue::PacketQueue(std::size_t capacity, std::function<void(bool)> waiting)
    : m_capacity(capacity), m_waiting(std::move(waiting))
{
}

// Packets still queued belong to the queue and go with it. The null end marker may be among them,
// which av_packet_free accepts.
PacketQueue::~PacketQueue()
{
    for (AVPacket* packet : m_packets)
        av_packet_free(&packet);
}

// Takes ownership of the packet whatever happens: it is either queued or, on a closed queue, freed
// here, so the caller must not touch it afterwards. Blocks while the queue is full, which keeps a
// fast demuxer from reading the whole source into memory. A null packet is queued like any other
// and marks the end of the stream.
bool PacketQueue::Push(AVPacket* packet)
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

// Blocks until there is a packet or the queue is closed, and passes ownership to the caller. True
// with a null packet means the stream has ended; false means the queue was closed, and the packet
// argument is then left as it was.
bool PacketQueue::Pop(AVPacket*& packet)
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

void PacketQueue::Close()
{
    // Dropping the packets and setting the flag under one lock leaves no moment in which a reader
    // could take a packet from a closed queue. Both conditions are notified, as the demuxer may be
    // waiting for room while a decoder waits for data.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    for (AVPacket* packet : m_packets)
        av_packet_free(&packet);
    m_packets.clear();
    m_notEmpty.notify_all();
    m_notFull.notify_all();
}

// ---------------------------------------------------------------- shared steps

void Transcoder::State::SetWaiting(bool starts)
{
    {
        // The count changes under the mutex of the waiters, so a thread that has just tested it
        // and is about to sleep cannot miss the change.
        std::lock_guard<std::mutex> lock(pauseMutex);
        waiting += starts ? 1 : -1;
    }
    waitingChanged.notify_all();
}

void Transcoder::State::SetLiving(bool starts)
{
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        living += starts ? 1 : -1;
    }
    waitingChanged.notify_all();
}

void Transcoder::State::SetFailure(Failure const& f)
{
    {
        // Only the first failure is kept: the ones that follow on other threads are mostly its
        // consequences.
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failed) {
            failed = true;
            failure = f;
        }
    }
    // The queues are closed after the flag is set. A decoder whose Pop then returns false finds
    // Failed() true and leaves without flushing its encoder. Both queues are closed whichever
    // streams are in use, so both must exist.
    videoQueue->Close();
    audioQueue->Close();
}

bool Transcoder::State::Failed()
{
    std::lock_guard<std::mutex> lock(failureMutex);
    return failed;
}

// Every thread holds still while the conversion is paused.
void Transcoder::State::HoldWhilePaused()
{
    // A stop overrides a pause, here and in the wait below, so that a paused conversion can still
    // end.
    std::unique_lock<std::mutex> lock(pauseMutex);
    if (!paused || stop)
        return;
    // The count is changed directly because pauseMutex is already held; SetWaiting would lock it a
    // second time and hang.
    ++waiting;
    waitingChanged.notify_all();
    pauseChanged.wait(lock, [&] { return !paused || stop; });
    --waiting;
}

void Transcoder::State::Mux(AVPacket* packet, AVCodecContext* encoder, AVStream* stream)
{
    // The encoder's time base and the stream's may differ, since a muxer can choose its own when
    // the header is written. The shift is added after the rescaling and is therefore in units of
    // the stream's time base.
    av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
    int64_t const shift = stream == outVideo ? videoShift : audioShift;
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += shift;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += shift;
    packet->stream_index = stream->index;
    // The video and the audio thread share one output context, which FFmpeg does not guard against
    // simultaneous writes.
    std::lock_guard<std::mutex> lock(muxMutex);
    int result = av_interleaved_write_frame(output, packet);
    // A write the file refused (a full disk) shows as the output's error, not always as the result.
    if (result >= 0 && output->pb)
        result = output->pb->error;
    if (result < 0)
        Fail(CONVERSION_ERROR_OUTPUT, "cannot write " + job.outputPath + ": " + AvError(result), result);
}

void Transcoder::State::Encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame)
{
    // A null frame tells the encoder to hand out all it still holds. EAGAIN counts as a failure
    // here because it cannot normally occur: each call empties the encoder in the loop below, so
    // there is room for the next frame.
    int result = avcodec_send_frame(encoder, frame);
    if (result < 0 && result != AVERROR_EOF)
        Fail(CONVERSION_ERROR_CODEC, "the encoder failed: " + AvError(result));
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        Fail(CONVERSION_ERROR_CODEC, "out of memory");
    // One frame may yield no packet or several. A single AVPacket serves them all, as
    // av_interleaved_write_frame takes over its reference and leaves it blank.
    while ((result = avcodec_receive_packet(encoder, packet)) >= 0) {
        try {
            Mux(packet, encoder, stream);
        } catch (...) {
            av_packet_free(&packet);
            throw;
        }
    }
    av_packet_free(&packet);
    if (result != AVERROR(EAGAIN) && result != AVERROR_EOF)
        Fail(CONVERSION_ERROR_CODEC, "the encoder failed: " + AvError(result));
}

void Transcoder::State::Progress(int64_t doneUs)
{
    if (!events.progress || totalUs <= 0)
        return;
    // The percentage stops at 99, since flushing the encoders and finishing the file still lie
    // ahead. With 2,500,000 of 10,000,000 microseconds done it is 25.
    int const percent = int(std::min<int64_t>(99, std::max<int64_t>(0, doneUs * 100 / totalUs)));
    // The lock stays held during the callback, so reports arrive one at a time with rising
    // percentages. Steps that do not raise the percentage are dropped.
    std::lock_guard<std::mutex> lock(progressMutex);
    if (percent <= lastPercent)
        return;
    lastPercent = percent;
    auto busy = std::chrono::steady_clock::now() - started - pausedFor;
    double const elapsed = std::chrono::duration<double>(busy).count();
    // Paused time is left out of the elapsed time, so a pause does not spoil the estimate. After 5
    // seconds at 25 percent, 5 * 75 / 25 gives 15 seconds to go; at 0 percent there is nothing to
    // divide by and -1 is reported.
    int const remaining = percent > 0 ? int(std::lround(elapsed * (100 - percent) / percent)) : -1;
    events.progress(percent, doneUs, int(elapsed), remaining);
}

// ---------------------------------------------------------------- the threads

void Transcoder::State::RunWorkers()
{
    // A thread counts as alive from before it is made until its body ends, however it ends.
    struct Ends
    {
        State& s;
        ~Ends() { s.SetLiving(false); }
    };
    SetLiving(true);
    std::thread demuxer([this] {
        Ends ends{*this};
        Demux();
    });
    std::thread videoWorker;
    if (inVideo) {
        SetLiving(true);
        videoWorker = std::thread([this] {
            Ends ends{*this};
            DecodeVideo();
        });
    }
    std::thread audioWorker;
    if (inAudio) {
        SetLiving(true);
        audioWorker = std::thread([this] {
            Ends ends{*this};
            DecodeAudio();
        });
    }
    demuxer.join();
    if (videoWorker.joinable())
        videoWorker.join();
    if (audioWorker.joinable())
        audioWorker.join();
}

void Transcoder::State::Demux()
{
    AVPacket* packet = nullptr;
    try {
        while (!stop && !Failed()) {
            HoldWhilePaused();
            packet = av_packet_alloc();
            if (!packet)
                Fail(CONVERSION_ERROR_SOURCE, "out of memory");
            // On an early end the allocated packet stays in hand and is freed below the loop.
            int const result = av_read_frame(input, packet);
            if (result == AVERROR_EOF)
                break;
            if (result < 0) {
                av_packet_free(&packet);
                if (result == AVERROR(EAGAIN))
                    continue;
                // A damaged tail: convert what could be read.
                LOG(WARNING) << "Reading " << job.sourcePath << " stopped early: " << AvError(result);
                break;
            }
            PacketQueue* queue = nullptr;
            if (inVideo && packet->stream_index == inVideo->index)
                queue = videoQueue.get();
            else if (inAudio && packet->stream_index == inAudio->index)
                queue = audioQueue.get();
            if (!queue) {
                av_packet_free(&packet);
                continue;
            }
            // The result is not needed: a refused packet is already freed, and after a failure the
            // loop condition ends the reading. The pointer is cleared because the queue owns the
            // packet now, and the frees below would otherwise release it twice.
            queue->Push(packet);
            packet = nullptr;
        }
        av_packet_free(&packet);
        // The end marker makes each decoder, and then its encoder, give out what it has buffered.
        // It is sent after a damaged tail as well.
        if (inVideo)
            videoQueue->Push(nullptr);
        if (inAudio)
            audioQueue->Push(nullptr);
    } catch (...) {
        av_packet_free(&packet);
        SetFailure(CaughtFailure(std::current_exception()));
    }
}

void Transcoder::State::EmitVideo(AVFrame* frame)
{
    // Output pictures are numbered without gaps, whatever the source's stamps were;
    // HandleVideoFrame does the retiming by repeating or dropping pictures. At 25 pictures a
    // second the first one, number 0, is reported as 40,000 microseconds done.
    frame->pts = nextVideo++;
    Encode(videoEncoder, outVideo, frame);
    Progress(av_rescale_q(nextVideo, av_inv_q(outRate), AVRational{1, AV_TIME_BASE}));
}

void Transcoder::State::DuplicateLastVideo()
{
    // The clone shares the pixels but has its own properties, so EmitVideo can number it without
    // touching lastVideo.
    AVFramePtr copy(av_frame_clone(lastVideo.get()));
    if (!copy)
        Fail(CONVERSION_ERROR_CODEC, "out of memory");
    EmitVideo(copy.get());
}

void Transcoder::State::HandleVideoFrame(AVFrame* decoded)
{
    ++decodedVideoFrames;
    int64_t stamp = decoded->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE)
        stamp = decoded->pts;
    double const base = av_q2d(inVideo->time_base);
    // The length of a picture comes from the frame itself, else from the stream's average rate,
    // else from the output rate. It is always needed, to know where the last picture ends.
    double frameDuration = decoded->pkt_duration > 0 ? decoded->pkt_duration * base : 0.0;
    if (frameDuration <= 0.0 && inVideo->avg_frame_rate.num > 0)
        frameDuration = av_q2d(av_inv_q(inVideo->avg_frame_rate));
    if (frameDuration <= 0.0)
        frameDuration = av_q2d(av_inv_q(outRate));
    double seconds;
    if (stamp == AV_NOPTS_VALUE) {
        // A picture without any stamp starts where the latest one ended.
        seconds = videoEnd;
    } else {
        // The first stamp becomes time zero. With a time base of 1/90000 and a first stamp of
        // 9000, a picture stamped 12600 lies at 0.04 seconds.
        if (videoStart == AV_NOPTS_VALUE)
            videoStart = stamp;
        seconds = (stamp - videoStart) * base;
    }
    videoEnd = std::max(videoEnd, seconds + frameDuration);
    // The output slot nearest to the picture's time. At 30 output pictures a second and no lead, a
    // picture at 0.1 s gets slot 3; if nextVideo is 1, slots 1 and 2 repeat the picture before it.
    // One at 0.11 s also rounds to slot 3, which is taken by then, and is dropped.
    int64_t const index = std::llround(seconds * av_q2d(outRate)) + leadPictures;
    if (index < nextVideo && lastVideo)
        return;  // the output rate is lower: this frame falls between two output frames
    // A preset of another shape gets the whole picture, fitted and centred between black bars.
    AVFramePtr scaled =
        scaler->ScaleInside(*decoded, videoEncoder->width, videoEncoder->height, videoEncoder->pix_fmt, videoEncoder->color_range);
    // A gap in the source repeats the frame before it (or this one, at the start).
    while (nextVideo < index && !stop) {
        if (!lastVideo)
            lastVideo.reset(av_frame_clone(scaled.get()));
        DuplicateLastVideo();
    }
    // Replaced only after the gap is filled, because the gap has to show the earlier picture.
    lastVideo.reset(av_frame_clone(scaled.get()));
    EmitVideo(scaled.get());
}

void Transcoder::State::DecodeVideo()
{
    try {
        AVFramePtr frame = NewFrame();
        AVPacket* packet = nullptr;
        bool ended = false;
        while (!ended && videoQueue->Pop(packet)) {
            HoldWhilePaused();
            // This has to be noted before av_packet_free, which sets the pointer to null for every
            // packet. Sending the null packet puts the decoder into draining mode, and the inner
            // loop then collects its last frames.
            ended = packet == nullptr;
            int result = avcodec_send_packet(videoDecoder, packet);
            av_packet_free(&packet);
            if (result < 0 && result != AVERROR_EOF) {
                // A damaged packet: skip it as a player would.
                LOG(WARNING) << "Skipping a video packet of " << job.sourcePath
                             << " that cannot be decoded: " << AvError(result);
                continue;
            }
            while ((result = avcodec_receive_frame(videoDecoder, frame.get())) >= 0) {
                HandleVideoFrame(frame.get());
                av_frame_unref(frame.get());
                if (stop)
                    break;
            }
            if (stop)
                break;
        }
        // After a failure the output is given up, so nothing more is encoded. After a stop the
        // encoder is still flushed below, which lets the pictures it holds reach the file.
        if (Failed())
            return;
        if (!stop && decodedVideoFrames == 0)
            Fail(CONVERSION_ERROR_SOURCE, "no picture of " + job.sourcePath + " could be decoded");
        if (!stop && lastVideo) {
            // The last picture is held for its full length. If it starts at 1.0 s and lasts 0.5 s,
            // at 30 pictures a second without lead, it takes slot 30 and is repeated in slots 31
            // to 44.
            int64_t const end = std::llround(videoEnd * av_q2d(outRate)) + leadPictures;
            while (nextVideo < end && !stop)
                DuplicateLastVideo();
        }
        lastVideo.reset();
        Encode(videoEncoder, outVideo, nullptr);
    } catch (...) {
        SetFailure(CaughtFailure(std::current_exception()));
    }
}

void Transcoder::State::EncodeAudioFrame(int samples)
{
    AVFramePtr out = audioFrames->Read(samples);
    // Audio stamps count samples: frames of 1024 get 0, 1024, 2048 and so on. When there is video,
    // its thread alone reports the progress.
    out->pts = audioSamplesOut;
    audioSamplesOut += samples;
    Encode(audioEncoder, outAudio, out.get());
    if (!inVideo)
        Progress(av_rescale(audioSamplesOut, AV_TIME_BASE, audioEncoder->sample_rate));
}

void Transcoder::State::DecodeAudio()
{
    try {
        AVFramePtr frame = NewFrame();
        AVPacket* packet = nullptr;
        bool ended = false;
        while (!ended && audioQueue->Pop(packet)) {
            HoldWhilePaused();
            ended = packet == nullptr;
            int result = avcodec_send_packet(audioDecoder, packet);
            av_packet_free(&packet);
            if (result < 0 && result != AVERROR_EOF) {
                LOG(WARNING) << "Skipping a sound packet of " << job.sourcePath
                             << " that cannot be decoded: " << AvError(result);
                continue;
            }
            while ((result = avcodec_receive_frame(audioDecoder, frame.get())) >= 0) {
                ++decodedAudioFrames;
                resampler->Convert(*frame);
                av_frame_unref(frame.get());
                // Decoded frames and encoder frames differ in size, so the samples pass through a
                // buffer, and only full encoder frames are taken from it here.
                while (audioFrames->Size() >= audioFrameSize)
                    EncodeAudioFrame(audioFrameSize);
            }
            if (stop)
                break;
        }
        if (Failed())
            return;
        // The resampler holds back some samples until it is told that no more will come. After a
        // stop they are left out, but what is already buffered is still encoded.
        if (!stop)
            resampler->Flush();
        while (audioFrames->Size() >= audioFrameSize)
            EncodeAudioFrame(audioFrameSize);
        int const rest = audioFrames->Size();
        if (rest > 0) {
            // The remainder is shorter than a frame. With 300 samples left and a frame size of
            // 1024, an encoder that accepts a short last frame gets 300; for others a full 1024
            // are requested.
            bool const small = (audioEncoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) ||
                               (audioEncoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
            EncodeAudioFrame(small ? rest : audioFrameSize);
        }
        Encode(audioEncoder, outAudio, nullptr);
    } catch (...) {
        SetFailure(CaughtFailure(std::current_exception()));
    }
}

}  // namespace Proc
}  // namespace Tolbek
