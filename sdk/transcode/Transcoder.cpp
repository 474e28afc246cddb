/*
 * Sets up one FFmpeg conversion, hands it to the worker threads and finishes or removes the output
 * file. Run opens the source, allocates the container, opens a decoder and encoder per wanted
 * stream, writes the header and places the streams, in that order, since each step uses what the
 * earlier ones left in State. A set-up step that cannot go on throws a Failure, which Run turns
 * into its error results; later failures are read from State once the workers are done.
 * RequestStop and SetPaused may come from other threads meanwhile and act through m_stop, the
 * packet queues and the fields under pauseMutex.
 */
#include "sdk/transcode/Transcoder.h"

#include "sdk/transcode/FrameRate.h"
#include "sdk/transcode/IConverterController.h"
#include "sdk/transcode/TranscoderState.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <mutex>

namespace Tolbek {
namespace Proc {

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof(text));
    return text;
}

[[noreturn]] void Fail(int code, std::string const& text, int ffmpegError)
{
    throw Failure{code, text, ffmpegError};
}

// Rethrows the exception to sort it by type, so the pointer must hold one. A Failure keeps its
// code, text and FFmpeg error; the other types become codec failures with FFmpeg error 0.
// MediaPipelineError is tried before std::exception so that its text is passed on without the
// prefix.
Failure CaughtFailure(std::exception_ptr caught)
{
    try {
        std::rethrow_exception(caught);
    } catch (Failure const& failure) {
        return failure;
    } catch (MediaPipelineError const& e) {
        return Failure{CONVERSION_ERROR_CODEC, e.what(), 0};
    } catch (std::exception const& e) {
        return Failure{CONVERSION_ERROR_CODEC, std::string("the conversion failed: ") + e.what(), 0};
    } catch (...) {
        return Failure{CONVERSION_ERROR_CODEC, "the conversion failed for an unknown reason", 0};
    }
}

namespace {

// The codecs' frame pools and the threads' arenas are freed in large blocks that the allocator
// would keep for later; a conversion is rare and large, so what it freed goes back to the system.
void GiveBackFreedMemory()
{
    malloc_trim(0);
}

// The allocator maps a large block of its own and unmaps it when freed, but once such a block is
// freed it raises that size, and the next conversion's pictures come from the threads' arenas,
// where they stay when freed: each conversion left tens of MiB more behind. The size is fixed at
// its starting value, so pictures keep going back as they are freed.
void KeepLargeBlocksMapped()
{
    // The setting holds for the whole process, so the first Transcoder makes it for all later
    // ones. For scale, a 1920x1080 picture in 4:2:0 takes 3,110,400 bytes, far above the 131,072
    // set here.
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 128 * 1024); });
}

}  // namespace

// ---------------------------------------------------------------- the public side

Transcoder::Transcoder(TranscodeJob const& job, Events const& events)
    : m_events(events), m_state(new State(job, m_stop, m_events))
{
    KeepLargeBlocksMapped();
}

// Defined here because destroying the unique_ptr needs the full State, which the header only
// declares. Nothing here ends or awaits a run, so Run must have returned before.
Transcoder::~Transcoder() {}

void Transcoder::RequestStop()
{
    m_stop = true;
    State& s = *m_state;
    // Closing the queues wakes workers blocked on them. It comes before pauseMutex is taken
    // because a queue runs its waiting callback with its own lock held, and the two locks should
    // not nest the other way round here.
    s.videoQueue->Close();
    s.audioQueue->Close();
    // Taking the mutex after m_stop is set means a thread in SetPaused has either yet to test its
    // condition or is already waiting, so it cannot miss the notification.
    std::lock_guard<std::mutex> lock(s.pauseMutex);
    s.paused = false;
    s.pauseChanged.notify_all();
    s.waitingChanged.notify_all();   // a pause in progress need not wait any longer
}

void Transcoder::SetPaused(bool paused)
{
    State& s = *m_state;
    std::unique_lock<std::mutex> lock(s.pauseMutex);
    // Repeated calls change nothing. In particular a second pause keeps the first pausedAt, and a
    // second resume does not add the same pause twice.
    if (paused == s.paused)
        return;
    // Pauses are summed so that elapsed time can leave them out: paused at 10 s and resumed at 14
    // s adds 4 s to pausedFor, and a run of 60 s then counts as 56 s.
    s.paused = paused;
    if (paused)
        s.pausedAt = std::chrono::steady_clock::now();
    else
        s.pausedFor += std::chrono::steady_clock::now() - s.pausedAt;
    s.pauseChanged.notify_all();
    // Only a pause waits. The wait releases pauseMutex, so the workers can update the waiting and
    // living counts meanwhile; with no worker alive the condition is 0 >= 0 and the call returns
    // at once.
    if (!paused)
        return;
    // The packet in hand is finished first; a worker that never comes to rest is not waited for
    // beyond the bound.
    if (!s.waitingChanged.wait_for(lock, std::chrono::seconds(10),
                                   [&] { return m_stop || !s.paused || s.waiting >= s.living; }))
        LOG(WARNING) << "The conversion did not hold still within 10 s of its pause";
}

// Serves one run per Transcoder, because Release drops the scaler that was made together with
// State. The three error results are written only when false is returned.
bool Transcoder::Run(int& errorCode, std::string& errorText, int& ffmpegError)
{
    State& s = *m_state;
    s.started = std::chrono::steady_clock::now();
    try {
        if (!s.job.video && !s.job.audio)
            Fail(CONVERSION_ERROR_GRAPH, "the conversion has no stream to write");
        s.OpenSource();
        s.OpenOutputContainer();
        // Some containers, MP4 among them, keep codec headers in the file header instead of in the
        // packets. The encoders must know this before they are opened, which is why the container
        // is allocated first.
        bool const globalHeader = (s.output->oformat->flags & AVFMT_GLOBALHEADER) != 0;
        if (s.inVideo)
            s.SetUpVideo(globalHeader);
        if (s.inAudio)
            s.SetUpAudio(globalHeader);
        s.OpenOutputFile();
        s.PlaceStreams();
    } catch (...) {
        Failure const failure = CaughtFailure(std::current_exception());
        errorCode = failure.code;
        errorText = failure.text;
        ffmpegError = failure.ffmpegError;
        // Must come before Release, which would close the file and clear outputOpened, leaving the
        // partial output on disk.
        s.DiscardOutput();
        s.Release();
        GiveBackFreedMemory();
        return false;
    }
    s.RunWorkers();
    Failure failure{0, std::string(), 0};
    bool const finished = s.Finish(failure);
    if (!finished) {
        errorCode = failure.code;
        errorText = failure.text;
        ffmpegError = failure.ffmpegError;
    }
    s.Release();
    GiveBackFreedMemory();
    return finished;
}

// ---------------------------------------------------------------- set-up

namespace {

// Returns an opened decoder that the caller owns and frees; Release does so for both users. When
// opening fails, the context is freed here before the throw, since no member holds it yet.
AVCodecContext* OpenDecoder(AVStream* stream)
{
    AVCodec const* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        Fail(CONVERSION_ERROR_CODEC, std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id));
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        Fail(CONVERSION_ERROR_CODEC, "out of memory");
    avcodec_parameters_to_context(context, stream->codecpar);
    // Gives the decoder the unit of the packets' time stamps, which it cannot learn from the codec
    // parameters.
    context->pkt_timebase = stream->time_base;
    // Zero lets FFmpeg choose the number of threads.
    context->thread_count = 0;
    int const result = avcodec_open2(context, codec, nullptr);
    if (result < 0) {
        avcodec_free_context(&context);
        Fail(CONVERSION_ERROR_CODEC, "cannot open the decoder: " + AvError(result));
    }
    return context;
}

// A wanted name that FFmpeg knows wins without a check against the encoder's list, so a mismatch
// shows when the encoder is opened. An empty or unknown name falls through to the choice by codec.
AVPixelFormat PickPixelFormat(AVCodec const* codec, std::string const& wanted)
{
    if (!wanted.empty()) {
        AVPixelFormat const format = av_get_pix_fmt(wanted.c_str());
        if (format != AV_PIX_FMT_NONE)
            return format;
    }
    if (!codec->pix_fmts)
        return AV_PIX_FMT_YUV420P;
    // MJPEG takes the full-range variant of 4:2:0; SetUpVideo sets the matching colour range when
    // it sees this format.
    if (codec->id == AV_CODEC_ID_MJPEG)
        return AV_PIX_FMT_YUVJ420P;
    for (AVPixelFormat const* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_YUV420P)
            return *f;
    }
    return codec->pix_fmts[0];
}

// Takes the first of planar float or 16-bit integer in the encoder's own order, else the first
// format it lists.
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

// Keeps the wanted rate if the encoder lists it, else takes the nearest. With 48000, 24000 and
// 16000 listed, a wanted 44100 gives 48000 (3900 away). On a tie the rate listed earlier stays,
// and the list ends with 0.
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

// The time a source stream starts at as the demuxer presents it (its edits applied), in seconds.
double StartOf(AVStream const* stream)
{
    return stream && stream->start_time != AV_NOPTS_VALUE ? stream->start_time * av_q2d(stream->time_base) : 0.0;
}

// The caller frees the dictionary. An empty map gives null, which FFmpeg takes as an empty
// dictionary.
AVDictionary* Options(std::map<std::string, std::string> const& options)
{
    AVDictionary* dictionary = nullptr;
    for (auto const& option : options)
        av_dict_set(&dictionary, option.first.c_str(), option.second.c_str(), 0);
    return dictionary;
}

}  // namespace

Transcoder::State::State(TranscodeJob const& j, std::atomic<bool>& s, Events const& e) : job(j), stop(s), events(e)
{
    // Both queues share this callback, so a worker waiting for a packet or for room counts as
    // holding still when SetPaused compares waiting with living.
    auto onWait = [this](bool starts) { SetWaiting(starts); };
    videoQueue.reset(new PacketQueue(64, onWait));
    audioQueue.reset(new PacketQueue(256, onWait));
}

Transcoder::State::~State()
{
    Release();
}

// Leaves the pointers null, so the destructor can call it again after Run did. The queues and the
// pause fields stay, as RequestStop and SetPaused may still use them.
void Transcoder::State::Release()
{
    scaler.reset();
    // The resampler was built on a reference to audioFrames, so it goes first.
    resampler.reset();
    audioFrames.reset();
    lastVideo.reset();
    avcodec_free_context(&videoDecoder);
    avcodec_free_context(&videoEncoder);
    avcodec_free_context(&audioDecoder);
    avcodec_free_context(&audioEncoder);
    if (input)
        avformat_close_input(&input);
    if (output) {
        // avformat_free_context does not close the file, so that has to happen while output still
        // exists.
        if (outputOpened)
            avio_closep(&output->pb);
        outputOpened = false;
        avformat_free_context(output);
        output = nullptr;
    }
    // The streams belonged to the two format contexts just freed, so these pointers would dangle.
    inVideo = outVideo = inAudio = outAudio = nullptr;
}

void Transcoder::State::OpenSource()
{
    int result = avformat_open_input(&input, job.sourcePath.c_str(), nullptr, nullptr);
    if (result < 0)
        Fail(CONVERSION_ERROR_SOURCE, "cannot open " + job.sourcePath + ": " + AvError(result));
    result = avformat_find_stream_info(input, nullptr);
    if (result < 0)
        Fail(CONVERSION_ERROR_SOURCE, "cannot read the streams of " + job.sourcePath + ": " + AvError(result));
    // Checks the index against the file as it is now and the stream's type, because the job only
    // carries numbers. A negative index fails too.
    auto sourceStream = [&](int index, AVMediaType type) -> AVStream* {
        if (index < 0 || index >= int(input->nb_streams) || input->streams[index]->codecpar->codec_type != type)
            Fail(CONVERSION_ERROR_SOURCE, "the source " + job.sourcePath + " lacks a stream the conversion needs");
        return input->streams[index];
    };
    if (job.video)
        inVideo = sourceStream(job.sourceVideoStream, AVMEDIA_TYPE_VIDEO);
    if (job.audio)
        inAudio = sourceStream(job.sourceAudioStream, AVMEDIA_TYPE_AUDIO);
    // FFmpeg gives the duration in microseconds. An unknown one is a negative marker and becomes
    // 0.
    totalUs = input->duration > 0 ? input->duration : 0;
}

void Transcoder::State::OpenOutputContainer()
{
    int const result = avformat_alloc_output_context2(&output, nullptr, job.container.c_str(), job.outputPath.c_str());
    if (result < 0 || !output)
        Fail(CONVERSION_ERROR_OUTPUT, "unknown container " + job.container);
}

void Transcoder::State::SetUpVideo(bool globalHeader)
{
    videoDecoder = OpenDecoder(inVideo);
    TranscodeVideo const& v = job.videoSettings;
    AVCodec const* codec = avcodec_find_encoder_by_name(v.encoder.c_str());
    if (!codec)
        Fail(CONVERSION_ERROR_CODEC, "no video encoder " + v.encoder);
    videoEncoder = avcodec_alloc_context3(codec);
    if (!videoEncoder)
        Fail(CONVERSION_ERROR_CODEC, "out of memory");
    AVCodecContext* e = videoEncoder;
    int width = v.width > 0 ? v.width : videoDecoder->width;
    int height = v.height > 0 ? v.height : videoDecoder->height;
    // 4:2:0 pictures halve the colour planes both ways, so odd sizes are cut to even ones: 853
    // becomes 852. A size of 1 becomes 0 and is refused below.
    width &= ~1;
    height &= ~1;
    if (width <= 0 || height <= 0)
        Fail(CONVERSION_ERROR_SOURCE, "the source video has no picture size");
    AVRational rate{v.frameRateNum, v.frameRateDen > 0 ? v.frameRateDen : 1};
    if (rate.num <= 0)
        rate = NominalFrameRate(inVideo);
    outRate = rate;
    e->width = width;
    e->height = height;
    // One tick is one picture: a rate of 30/1 gives a time base of 1/30, so a time stamp is simply
    // a picture's index.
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
    // Negative means no quality was asked for; 0 is a real value. For the codecs named here it is
    // passed as crf and replaces a crf from the job's options. The others get a fixed quantizer,
    // scaled to FFmpeg's lambda units.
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
    // The call takes the options it knows out of the dictionary and leaves the rest, so the
    // dictionary is freed on success and failure alike, before the result is tested.
    int const result = avcodec_open2(e, codec, &options);
    av_dict_free(&options);
    if (result < 0)
        Fail(CONVERSION_ERROR_CODEC, "cannot open the video encoder " + v.encoder + ": " + AvError(result));
    outVideo = avformat_new_stream(output, nullptr);
    if (!outVideo)
        Fail(CONVERSION_ERROR_OUTPUT, "out of memory");
    avcodec_parameters_from_context(outVideo->codecpar, e);
    outVideo->time_base = e->time_base;
    outVideo->avg_frame_rate = rate;
    outVideo->r_frame_rate = rate;
    outVideo->sample_aspect_ratio = e->sample_aspect_ratio;
    // In the source stream's time base, and AV_NOPTS_VALUE when the source states no start.
    videoStart = inVideo->start_time;
}

void Transcoder::State::SetUpAudio(bool globalHeader)
{
    audioDecoder = OpenDecoder(inAudio);
    TranscodeAudio const& a = job.audioSettings;
    AVCodec const* codec = avcodec_find_encoder_by_name(a.encoder.c_str());
    if (!codec)
        Fail(CONVERSION_ERROR_CODEC, "no audio encoder " + a.encoder);
    audioEncoder = avcodec_alloc_context3(codec);
    if (!audioEncoder)
        Fail(CONVERSION_ERROR_CODEC, "out of memory");
    AVCodecContext* e = audioEncoder;
    int const channels = a.channels > 0 ? a.channels : audioDecoder->ch_layout.nb_channels;
    // Two channels are assumed when neither the job nor the decoder gives a count.
    av_channel_layout_default(&e->ch_layout, channels > 0 ? channels : 2);
    e->sample_rate = PickSampleRate(codec, a.sampleRate > 0 ? a.sampleRate : audioDecoder->sample_rate);
    e->sample_fmt = PickSampleFormat(codec);
    e->time_base = AVRational{1, e->sample_rate};
    if (a.bitrate > 0)
        e->bit_rate = a.bitrate;
    if (globalHeader)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = Options(a.options);
    int const result = avcodec_open2(e, codec, &options);
    av_dict_free(&options);
    if (result < 0)
        Fail(CONVERSION_ERROR_CODEC, "cannot open the audio encoder " + a.encoder + ": " + AvError(result));
    // Encoders that accept any number of samples, such as PCM, report 0; they get blocks of 1024.
    audioFrameSize = e->frame_size > 0 ? e->frame_size : 1024;
    // Built from the opened encoder's format, layout and rate, so what the resampler puts in can
    // be encoded without another conversion.
    audioFrames.reset(new AudioFrameQueue(e->sample_fmt, e->ch_layout, e->sample_rate));
    resampler.reset(new AudioResampler(*audioFrames));
    outAudio = avformat_new_stream(output, nullptr);
    if (!outAudio)
        Fail(CONVERSION_ERROR_OUTPUT, "out of memory");
    avcodec_parameters_from_context(outAudio->codecpar, e);
    outAudio->time_base = e->time_base;
}

void Transcoder::State::OpenOutputFile()
{
    if (!(output->oformat->flags & AVFMT_NOFILE)) {
        int const result = avio_open(&output->pb, job.outputPath.c_str(), AVIO_FLAG_WRITE);
        if (result < 0)
            Fail(CONVERSION_ERROR_OUTPUT, "cannot create " + job.outputPath + ": " + AvError(result), result);
        outputOpened = true;
    }
    // Needs both streams in place already. The muxer may replace their time bases here, so time
    // stamps must be scaled with the values found afterwards.
    int result = avformat_write_header(output, nullptr);
    // A failed write can be recorded only in the I/O context, so a good result is checked against
    // it.
    if (result >= 0 && output->pb)
        result = output->pb->error;
    if (result < 0)
        Fail(CONVERSION_ERROR_OUTPUT, "cannot write the header of " + job.outputPath + ": " + AvError(result), result);
    headerWritten = true;
}

void Transcoder::State::PlaceStreams()
{
    // The source's own time 0, or its earliest stream where that starts before 0 (sound with its
    // encoder's lead-in and no edit to cut it).
    double const origin =
        std::min(0.0, std::min(inVideo ? StartOf(inVideo) : 0.0, inAudio ? StartOf(inAudio) : 0.0));
    // Offsets are never negative, since origin is at most the start of either stream. With sound
    // at -0.021 s and video at 0, origin is -0.021, the video offset 0.021 and the sound offset 0.
    // If both start at 2 s, origin stays 0 and both keep their 2 s.
    double const videoOffset = inVideo ? StartOf(inVideo) - origin : 0.0;
    double const audioOffset = inAudio ? StartOf(inAudio) - origin : 0.0;
    // These containers keep a stream's first time stamp (an edit in MP4); AVI and the sound-only
    // ones start every stream at 0, so there the later stream is led in.
    std::string const name = output->oformat->name;
    // These are FFmpeg's muxer names, not file extensions, and are compared exactly.
    bool const statesStart = name == "mp4" || name == "mov" || name == "ipod" || name == "matroska" || name == "webm";
    if (statesStart) {
        if (outVideo)
            videoShift = av_rescale_q(std::llround(videoOffset * AV_TIME_BASE), AVRational{1, AV_TIME_BASE},
                                      outVideo->time_base);
        if (outAudio)
            audioShift = av_rescale_q(std::llround(audioOffset * AV_TIME_BASE), AVRational{1, AV_TIME_BASE},
                                      outAudio->time_base);
        return;
    }
    // Rounded to whole pictures: video 0.5 s late at 30 a second gets 15 of them.
    if (outVideo)
        leadPictures = std::llround(videoOffset * av_q2d(outRate));
    if (outAudio) {
        // Counted at the encoder's rate, which is the form audioFrames holds: 0.5 s at 48000 is
        // 24000 samples. At most 60 s are written, which also keeps the number within an int.
        long long const silence = std::llround(audioOffset * audioEncoder->sample_rate);
        if (silence > 0)
            audioFrames->WriteSilence(int(std::min<long long>(silence, audioEncoder->sample_rate * 60LL)));
    }
}

// Removes the file only if this run opened it, so a file that could not be opened for writing is
// left alone.
void Transcoder::State::DiscardOutput()
{
    if (outputOpened) {
        avio_closep(&output->pb);
        outputOpened = false;
        std::remove(job.outputPath.c_str());
    }
}

// Runs after the workers have ended. The trailer is written only if nothing failed, but the file
// is closed either way before it may be removed. A stopped run takes the success path and keeps
// its file.
bool Transcoder::State::Finish(Failure& result)
{
    // Applies to sound-only conversions. A stop before the first decoded frame is no failure, and
    // neither is silent sound beside a video.
    if (!failed && inAudio && !stop && decodedAudioFrames == 0 && !inVideo)
        SetFailure(Failure{CONVERSION_ERROR_SOURCE, "no sound of " + job.sourcePath + " could be decoded", 0});

    // A write the output refused (a full disk) may only show as the output's error: the muxer
    // does not always pass it on.
    auto outputFailed = [&](int code) {
        // After avio_closep the pointer is null, so then only the code returned by the close
        // counts. An earlier failure is not overwritten, as it is the likelier cause.
        if (code >= 0 && output->pb)
            code = output->pb->error;
        if (code < 0 && !failed)
            SetFailure(Failure{CONVERSION_ERROR_OUTPUT, "cannot finish " + job.outputPath + ": " + AvError(code), code});
    };
    if (!failed) {
        std::lock_guard<std::mutex> lock(muxMutex);
        int code = av_write_trailer(output);
        if (code >= 0 && output->pb) {
            // Pushes out the buffered bytes so that an error in the last write shows before it is
            // looked at.
            avio_flush(output->pb);
            code = output->pb->error;
        }
        outputFailed(code);
    }
    if (outputOpened) {
        int const code = avio_closep(&output->pb);
        outputOpened = false;
        outputFailed(code);
    }
    if (failed) {
        std::remove(job.outputPath.c_str());
        result = failure;
        return false;
    }
    // Reports 100 percent only for a run that reached its end; a stopped one keeps its last
    // figure. Time spent paused is taken off the elapsed seconds.
    if (!stop && events.progress) {
        auto busy = std::chrono::steady_clock::now() - started - pausedFor;
        events.progress(100, totalUs, int(std::chrono::duration<double>(busy).count()), 0);
    }
    return true;
}

}  // namespace Proc
}  // namespace Tolbek
