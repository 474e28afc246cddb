/*
 * Writes small synthetic media files with libavcodec and libavformat, and reads finished files
 * back to measure them. WriteSource encodes patterned or flashing pictures and a tone or beeps
 * through one Writer, topping up the sound after each picture so both streams advance together.
 * The flash schedule comes from the same helpers for the painted pictures, the beeps and
 * FlashTimes, so a test can compare the list with what FindFlashesAndBeeps hears and sees in a
 * file. Probe measures from packets without decoding them itself, while FirstPicture and
 * FindFlashesAndBeeps run decoders and flush them at the end of the file.
 */
#include "MediaFixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tolbek {
namespace Testing {

namespace {

// Keep the encoders' statistics out of the test logs.
int const quietLogs = (av_log_set_level(AV_LOG_ERROR), 0);

// Owns the libav objects of one output file, so that any early return from WriteSource releases
// them. The two streams belong to output and are not freed on their own.
struct Writer
{
    AVFormatContext* output = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVPacket* packet = av_packet_alloc();
    // Start times of the beeps in seconds. WriteSource fills this before the first WriteTone;
    // without flashAndBeep it stays empty.
    std::vector<double> flashes;

    ~Writer()
    {
        // Freeing a codec context that was never allocated is a no-op, so this works after a
        // failure at any stage.
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (output) {
            // avformat_free_context does not close the file, so pb is closed first. It is still
            // null when setup failed before avio_open.
            if (output->pb)
                avio_closep(&output->pb);
            avformat_free_context(output);
        }
        av_packet_free(&packet);
    }

    // Sends one frame and writes every packet the encoder then has ready. A null frame starts the
    // flush, after which the encoder gives up what it held back and accepts no more frames.
    bool Drain(AVCodecContext* codec, AVStream* stream, AVFrame* frame)
    {
        // Each call empties the encoder of ready packets, so the next frame finds room and is not
        // refused with EAGAIN.
        if (avcodec_send_frame(codec, frame) < 0)
            return false;
        int result;
        while ((result = avcodec_receive_packet(codec, packet)) >= 0) {
            // avformat_write_header may replace the time base asked for, so the stream's current
            // one is read here. From 1/25 to 1/12800, for example, stamp 3 becomes 1536.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer queues packets to order them across streams. It takes over the packet's
            // reference and leaves it blank, which is why one packet can serve for the whole file
            // without an unref here.
            if (av_interleaved_write_frame(output, packet) < 0)
                return false;
        }
        // EAGAIN means the encoder wants another frame, EOF that the flush is complete. Any other
        // code is an encoding error.
        return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
    }

    // Encodes the next frame of a 440 Hz tone, starting at sample samplesDone, and counts it.
    bool WriteTone(SourceSpec const& spec, AVFrame* sound, long long& samplesDone)
    {
        // The encoder may still hold a reference to the previous samples, so each frame gets a new
        // buffer instead of overwriting the old one.
        av_frame_unref(sound);
        // frame_size is known only once the encoder is open. Frames are always whole, so the sound
        // can run past the requested length by less than one frame.
        sound->nb_samples = audio->frame_size;
        sound->format = audio->sample_fmt;
        sound->sample_rate = spec.sampleRate;
        av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
        av_frame_get_buffer(sound, 0);
        for (int c = 0; c < spec.channels; ++c) {
            // In planar float, data[c] is the plane of channel c; each channel receives the same
            // signal.
            float* data = reinterpret_cast<float*>(sound->data[c]);
            for (int n = 0; n < sound->nb_samples; ++n) {
                double const t = double(samplesDone + n) / spec.sampleRate;
                if (!spec.flashAndBeep) {
                    data[n] = 0.3f * float(std::sin(2 * M_PI * 440.0 * t));
                    continue;
                }
                bool beep = false;
                // A beep covers the 0.06 s from its flash, end excluded: a flash at 0.24 s sounds
                // until 0.30 s, which is 2880 samples at 48000 Hz.
                for (double flash : flashes)
                    beep = beep || (t >= flash && t < flash + 0.06);
                data[n] = beep ? 0.5f * float(std::sin(2 * M_PI * 1000.0 * t)) : 0.0f;
            }
        }
        // The audio time base is one sample, so the running sample count is the time stamp.
        sound->pts = samplesDone;
        samplesDone += sound->nb_samples;
        return Drain(audio, audioStream, sound);
    }
};

// Stores the message if the caller wants one, and returns false so that a failing step can report
// and leave in one statement.
bool Failed(std::string* error, std::string const& text)
{
    if (error)
        *error = text;
    return false;
}

// True when pictures leave the plain i / fps grid. Stamps then need the fine 1/90000 time base, as
// 1/fps could not express them.
bool AsRecorded(SourceSpec const& spec)
{
    return spec.jitter > 0.0 || spec.videoStart > 0.0;
}

// When picture i is presented: on the grid from videoStart, off it by a fixed pseudo-random amount.
double PictureTime(SourceSpec const& spec, int i)
{
    // The remainder runs from 0 to 200, so the offset runs from -jitter to +jitter. Picture 0
    // gives 13, or -0.87 * jitter; picture 1 gives 93, or -0.07 * jitter. Being a pure function of
    // i, it is the same in FlashTimes and WriteSource. A jitter below half a picture interval
    // keeps the stamps rising.
    double const off = spec.jitter * (double((i * 7919 + 13) % 201) / 100.0 - 1.0);
    return spec.videoStart + double(i) / spec.fps + off;
}

// About a quarter of a second in, so that dark pictures normally come before the first flash:
// picture 6 at 25 fps, picture 8 at 30.
int FirstFlashPicture(SourceSpec const& spec)
{
    return int(std::lround(0.25 * spec.fps));
}

bool IsFlashPicture(SourceSpec const& spec, int i)
{
    // Integer division: at 25 fps the period is 12, giving flashes at pictures 6, 18, 30 and so
    // on, 0.48 s apart. The minimum of 1 prevents a division by zero at 1 fps.
    int const period = std::max(1, spec.fps / 2);
    return spec.flashAndBeep && i >= FirstFlashPicture(spec) && (i - FirstFlashPicture(spec)) % period == 0;
}

}  // namespace

// Lists the flashes that have a beep, at their actual presentation times, jitter and start offset
// included. With 1.25 s at 25 fps, picture 30 is due at 1.20 s and its beep would end at 1.26 s,
// so it is not listed, although WriteSource still paints it bright.
std::vector<double> FlashTimes(SourceSpec const& spec)
{
    std::vector<double> times;
    int const frames = int(std::lround(spec.seconds * spec.fps));
    for (int i = 0; i < frames; ++i) {
        // A beep must end inside the sound.
        if (IsFlashPicture(spec, i) && PictureTime(spec, i) + 0.06 < spec.seconds)
            times.push_back(PictureTime(spec, i));
    }
    return times;
}

// The order matters: encoders are opened before their parameters are copied to the streams, and
// the streams must exist before the header is written. The file is created only after both
// encoders have opened, so a missing encoder leaves no file behind. An empty encoder name leaves
// that stream out.
bool WriteSource(SourceSpec const& spec, std::string* error)
{
    Writer w;
    w.flashes = FlashTimes(spec);
    if (avformat_alloc_output_context2(&w.output, nullptr, spec.container.c_str(), spec.path.c_str()) < 0)
        return Failed(error, "no container " + spec.container);
    // Containers such as MP4 keep the codec headers in the file header, not in the packets. The
    // encoder has to be told before it is opened, as it produces its extradata then.
    bool const globalHeader = w.output->oformat->flags & AVFMT_GLOBALHEADER;
    if (!spec.videoEncoder.empty()) {
        AVCodec const* codec = avcodec_find_encoder_by_name(spec.videoEncoder.c_str());
        if (!codec)
            return Failed(error, "no encoder " + spec.videoEncoder);
        w.video = avcodec_alloc_context3(codec);
        w.video->width = spec.width;
        w.video->height = spec.height;
        w.video->time_base = AsRecorded(spec) ? AVRational{1, 90000} : AVRational{1, spec.fps};
        w.video->framerate = AVRational{spec.fps, 1};
        // MJPEG is given the full-range JPEG variant of 4:2:0, the other encoders the ordinary
        // one.
        w.video->pix_fmt = codec->id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
        w.video->gop_size = spec.fps;
        if (globalHeader)
            w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        if (codec->id == AV_CODEC_ID_H264)
            av_dict_set(&options, "preset", "veryfast", 0);
        int const opened = avcodec_open2(w.video, codec, &options);
        // Options the encoder did not recognise remain in the dictionary, so it is freed whether
        // or not the opening succeeded.
        av_dict_free(&options);
        if (opened < 0)
            return Failed(error, "cannot open " + spec.videoEncoder);
        w.videoStream = avformat_new_stream(w.output, nullptr);
        avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
        w.videoStream->time_base = w.video->time_base;
        w.videoStream->avg_frame_rate = w.video->framerate;
    }
    if (!spec.audioEncoder.empty()) {
        AVCodec const* codec = avcodec_find_encoder_by_name(spec.audioEncoder.c_str());
        if (!codec)
            return Failed(error, "no encoder " + spec.audioEncoder);
        w.audio = avcodec_alloc_context3(codec);
        w.audio->sample_rate = spec.sampleRate;
        av_channel_layout_default(&w.audio->ch_layout, spec.channels);
        w.audio->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        w.audio->bit_rate = 128000;
        w.audio->time_base = AVRational{1, spec.sampleRate};
        if (globalHeader)
            w.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(w.audio, codec, nullptr) < 0)
            return Failed(error, "cannot open " + spec.audioEncoder);
        w.audioStream = avformat_new_stream(w.output, nullptr);
        avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
        w.audioStream->time_base = w.audio->time_base;
    }
    if (avio_open(&w.output->pb, spec.path.c_str(), AVIO_FLAG_WRITE) < 0)
        return Failed(error, "cannot create " + spec.path);
    AVDictionary* muxerOptions = nullptr;
    // Pairs are written key=value and separated by colons, for example movflags=faststart.
    av_dict_parse_string(&muxerOptions, spec.muxerOptions.c_str(), "=", ":", 0);
    int const header = avformat_write_header(w.output, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (header < 0)
        return Failed(error, "cannot write the header");

    int const frames = int(std::lround(spec.seconds * spec.fps));
    long long const samples = std::llround(spec.seconds * spec.sampleRate);
    long long samplesDone = 0;
    AVFrame* frame = av_frame_alloc();
    AVFrame* sound = av_frame_alloc();
    bool ok = true;
    // Without a video encoder this loop does not run at all, and the sound is written by the loop
    // after it.
    for (int i = 0; ok && (w.video ? i < frames : false); ++i) {
        // Encoders may keep earlier pictures for reordering or lookahead, so each picture gets its
        // own buffer.
        av_frame_unref(frame);
        frame->format = w.video->pix_fmt;
        frame->width = spec.width;
        frame->height = spec.height;
        av_frame_get_buffer(frame, 0);
        bool const still = spec.plainWhite || spec.flashAndBeep;
        // 16 and 235 are black and white in limited-range video. They lie well to either side of
        // the mean of 128 at which FindFlashesAndBeeps tells dark from bright. Plain white without
        // flashes is 235 throughout.
        uint8_t const level = spec.flashAndBeep && !IsFlashPicture(spec, i) ? 16 : 235;
        for (int y = 0; y < spec.height; ++y) {
            // The moving pattern is a diagonal ramp that gains 4 levels a picture: pixel (10, 20)
            // of picture 3 is 42. It repeats after 64 pictures.
            for (int x = 0; x < spec.width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = still ? level : uint8_t((x + y + i * 4) & 0xff);
        }
        // In 4:2:0 the chroma planes have half the width and height. The value 128 is neutral, so
        // still pictures are grey-scale.
        for (int y = 0; y < spec.height / 2; ++y) {
            for (int x = 0; x < spec.width / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = still ? 128 : uint8_t(128 + ((i * 2) & 63));
                frame->data[2][y * frame->linesize[2] + x] = still ? 128 : uint8_t(64 + ((x + i) & 127));
            }
        }
        // In 1/90000 s for recorded-style stamps, where 1/30 s is 3000; otherwise the picture
        // number, as the time base is 1/fps.
        frame->pts = AsRecorded(spec) ? std::llround(PictureTime(spec, i) * 90000) : i;
        ok = w.Drain(w.video, w.videoStream, frame);
        // Keep the sound up with the picture.
        long long const soundTarget = w.audio ? std::llround((i + 1) * double(spec.sampleRate) / spec.fps) : 0;
        // The target is the end of picture i on the plain grid. At 25 fps and 48000 Hz it is 1920
        // after picture 0, which takes two frames of 1024 samples; after picture 1 it is 3840,
        // which takes two more.
        while (ok && w.audio && samplesDone < std::min(soundTarget, samples))
            ok = w.WriteTone(spec, sound, samplesDone);
    }
    while (ok && w.audio && !w.video && samplesDone < samples)
        ok = w.WriteTone(spec, sound, samplesDone);
    av_frame_free(&frame);
    av_frame_free(&sound);
    // Both encoders must be flushed before the trailer, or the pictures and sound they still hold
    // would be lost.
    if (ok && w.video)
        ok = w.Drain(w.video, w.videoStream, nullptr);
    if (ok && w.audio)
        ok = w.Drain(w.audio, w.audioStream, nullptr);
    if (!ok)
        return Failed(error, "encoding failed");
    // Writes out the packets still queued for interleaving, then the closing data, such as an MP4
    // index. Writer closes the file when the function returns.
    if (av_write_trailer(w.output) < 0)
        return Failed(error, "cannot finish the file");
    return true;
}

// Gathers stream facts and packet times. If the file cannot be opened or analysed, the result
// comes back with opened unset.
MediaFacts Probe(std::string const& path)
{
    MediaFacts facts;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0)
        return facts;
    if (avformat_find_stream_info(input, nullptr) < 0) {
        avformat_close_input(&input);
        return facts;
    }
    facts.opened = true;
    facts.container = input->iformat->name;
    // An unknown duration is a negative marker in libavformat and is reported as 0.
    facts.duration = input->duration > 0 ? input->duration / double(AV_TIME_BASE) : 0.0;
    int const video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int const audio = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (video >= 0) {
        AVStream* s = input->streams[video];
        facts.hasVideo = true;
        facts.videoCodec = avcodec_get_name(s->codecpar->codec_id);
        facts.width = s->codecpar->width;
        facts.height = s->codecpar->height;
        facts.frameRate = s->avg_frame_rate.num > 0 ? av_q2d(s->avg_frame_rate) : av_q2d(s->r_frame_rate);
    }
    if (audio >= 0) {
        AVStream* s = input->streams[audio];
        facts.hasAudio = true;
        facts.audioCodec = avcodec_get_name(s->codecpar->codec_id);
        facts.sampleRate = s->codecpar->sample_rate;
        facts.channels = s->codecpar->ch_layout.nb_channels;
    }
    AVPacket* packet = av_packet_alloc();
    int64_t videoEnd = 0, videoFirst = AV_NOPTS_VALUE, audioEnd = 0, audioFirst = AV_NOPTS_VALUE;
    // Packets arrive in decoding order, so with reordered pictures neither the first nor the last
    // packet need bound the stream. Stamps 0, 3, 1, 2 of duration 1 give a first of 0 and an end
    // of 4.
    auto extend = [&](int64_t& first, int64_t& end, int64_t pts) {
        if (pts == AV_NOPTS_VALUE)
            return;
        if (first == AV_NOPTS_VALUE || pts < first)
            first = pts;
        end = std::max<int64_t>(end, pts + packet->duration);
    };
    while (av_read_frame(input, packet) >= 0) {
        // Some containers supply only decoding stamps, which then stand in for the presentation
        // ones.
        int64_t const pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (packet->stream_index == video) {
            ++facts.videoFrames;
            extend(videoFirst, videoEnd, pts);
        } else if (packet->stream_index == audio) {
            extend(audioFirst, audioEnd, pts);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // Measured from the stream's own first stamp, so a late start does not lengthen it: pictures
    // from 0.5 s to 2.5 s last 2.0 s.
    if (video >= 0 && videoFirst != AV_NOPTS_VALUE)
        facts.videoDuration = (videoEnd - videoFirst) * av_q2d(input->streams[video]->time_base);
    if (audio >= 0 && audioFirst != AV_NOPTS_VALUE)
        facts.audioDuration = (audioEnd - audioFirst) * av_q2d(input->streams[audio]->time_base);
    avformat_close_input(&input);
    return facts;
}

}  // namespace Testing
}  // namespace Tolbek

namespace Tolbek {
namespace Testing {

// Decodes only as far as the first picture and returns its luma. An empty Picture means that the
// file, the stream or the decoder failed.
Picture FirstPicture(std::string const& path)
{
    Picture picture;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0)
        return picture;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int const index = avformat_find_stream_info(input, nullptr) < 0
                          ? -1
                          : av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) {
        AVCodec const* codec = avcodec_find_decoder(input->streams[index]->codecpar->codec_id);
        decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        // avcodec_free_context also sets the pointer to null, which makes the decoding loop below
        // skip.
        if (decoder && (avcodec_parameters_to_context(decoder, input->streams[index]->codecpar) < 0 ||
                        avcodec_open2(decoder, codec, nullptr) < 0))
            avcodec_free_context(&decoder);
    }
    bool got = false;
    bool flushing = false;
    // Each pass feeds at most one packet and then asks for a picture, since a decoder may need
    // several packets before it returns the first.
    while (decoder && !got) {
        if (!flushing) {
            int const read = av_read_frame(input, packet);
            if (read < 0) {
                flushing = true;
                // A null packet makes the decoder release delayed pictures, which matters for
                // files too short to fill its delay. From then on it answers with a picture or
                // EOF, so the loop ends.
                avcodec_send_packet(decoder, nullptr);
            } else {
                if (packet->stream_index == index)
                    avcodec_send_packet(decoder, packet);
                av_packet_unref(packet);
            }
        }
        int const received = avcodec_receive_frame(decoder, frame);
        if (received == 0)
            got = true;
        else if (received != AVERROR(EAGAIN))
            break;  // the end, or a fault
    }
    if (got) {
        // Planar YUV: the first plane is the luma.
        picture.width = frame->width;
        picture.height = frame->height;
        picture.luma.resize(size_t(frame->width) * size_t(frame->height));
        // Rows are copied one by one because linesize may include padding. A 100-pixel row may
        // take 128 bytes in the frame but takes 100 in luma.
        for (int y = 0; y < frame->height; ++y)
            std::copy(frame->data[0] + ptrdiff_t(y) * frame->linesize[0],
                      frame->data[0] + ptrdiff_t(y) * frame->linesize[0] + frame->width,
                      picture.luma.begin() + ptrdiff_t(y) * frame->width);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return picture;
}

}  // namespace Testing
}  // namespace Tolbek

namespace Tolbek {
namespace Testing {

namespace {

// One sample of channel 0 of a decoded sound frame, from -1 to 1.
double SampleAt(AVFrame const* frame, int n)
{
    int const channels = frame->ch_layout.nb_channels;
    // Planar formats give channel 0 a plane of its own; packed ones interleave the channels, hence
    // the step of channels. Integers are divided by their full scale, so 16384 in S16 becomes 0.5.
    // Other formats read as silence and therefore yield no beeps.
    switch (frame->format) {
    case AV_SAMPLE_FMT_FLTP:
        return reinterpret_cast<float const*>(frame->data[0])[n];
    case AV_SAMPLE_FMT_FLT:
        return reinterpret_cast<float const*>(frame->data[0])[n * channels];
    case AV_SAMPLE_FMT_S16P:
        return reinterpret_cast<int16_t const*>(frame->data[0])[n] / 32768.0;
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<int16_t const*>(frame->data[0])[n * channels] / 32768.0;
    case AV_SAMPLE_FMT_S32P:
        return reinterpret_cast<int32_t const*>(frame->data[0])[n] / 2147483648.0;
    case AV_SAMPLE_FMT_S32:
        return reinterpret_cast<int32_t const*>(frame->data[0])[n * channels] / 2147483648.0;
    default:
        return 0.0;
    }
}

}  // namespace

// Decodes the whole file and returns the times at which the picture turns from dark to bright and
// the sound from silent to loud. Consecutive bright pictures count as one flash.
Events FindFlashesAndBeeps(std::string const& path)
{
    Events events;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0)
        return events;
    if (avformat_find_stream_info(input, nullptr) < 0) {
        avformat_close_input(&input);
        return events;
    }
    int const video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int const audio = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // Indexed by stream number. Entries stay null for streams not chosen and for decoders that
    // could not be opened, and those streams are skipped.
    std::vector<AVCodecContext*> decoders(input->nb_streams, nullptr);
    for (int index : {video, audio}) {
        if (index < 0)
            continue;
        AVCodec const* codec = avcodec_find_decoder(input->streams[index]->codecpar->codec_id);
        AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (decoder) {
            avcodec_parameters_to_context(decoder, input->streams[index]->codecpar);
            // Lets the decoder correct a frame's stamp when it drops leading samples, such as
            // encoder priming; otherwise beep times could shift.
            decoder->pkt_timebase = input->streams[index]->time_base;
            if (avcodec_open2(decoder, codec, nullptr) < 0)
                avcodec_free_context(&decoder);
        }
        decoders[size_t(index)] = decoder;
    }
    bool bright = false;
    // The sound is silent from the start until its first beep.
    bool sounding = false;
    // Far in the past, so that a beep at the very start of the file still counts as following a
    // long silence.
    double quietSince = -1e9;  // when the current silence began
    AVFrame* frame = av_frame_alloc();
    auto take = [&](int index) {
        AVCodecContext* decoder = decoders[size_t(index)];
        double const base = av_q2d(input->streams[index]->time_base);
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            int64_t const stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            double const time = stamp * base;
            if (index == video) {
                long long sum = 0, count = 0;
                // Every fourth pixel of every fourth row is enough for a mean brightness.
                for (int y = 0; y < frame->height; y += 4) {
                    for (int x = 0; x < frame->width; x += 4, ++count)
                        sum += frame->data[0][ptrdiff_t(y) * frame->linesize[0] + x];
                }
                bool const now = count > 0 && sum / count > 128;
                if (now && !bright)
                    events.flashes.push_back(time);
                bright = now;
            } else {
                for (int n = 0; n < frame->nb_samples; ++n) {
                    double const t = time + double(n) / frame->sample_rate;
                    bool const loud = std::fabs(SampleAt(frame, n)) > 0.1;
                    // A tone passes through zero twice a period, so loud flips many times within
                    // one beep. Only a loud sample after more than 0.15 s of quiet starts a new
                    // one.
                    if (loud && !sounding && t - quietSince > 0.15)
                        events.beeps.push_back(t);
                    // Set only on the change from loud to quiet, so it marks the beginning of the
                    // silence and not its latest sample.
                    if (!loud && sounding)
                        quietSince = t;
                    sounding = loud;
                }
            }
            av_frame_unref(frame);
        }
    };
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input, packet) >= 0) {
        int const index = packet->stream_index;
        if ((index == video || index == audio) && decoders[size_t(index)]) {
            avcodec_send_packet(decoders[size_t(index)], packet);
            take(index);
        }
        av_packet_unref(packet);
    }
    // Flushes both decoders, so that events in the last, delayed frames are found too.
    for (int index : {video, audio}) {
        if (index >= 0 && decoders[size_t(index)]) {
            avcodec_send_packet(decoders[size_t(index)], nullptr);
            take(index);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    for (AVCodecContext*& decoder : decoders)
        avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return events;
}

}  // namespace Testing
}  // namespace Tolbek
