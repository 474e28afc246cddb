/*
 * Every public function opens the file afresh and keeps no state between calls. Probe only walks
 * packets, while DecodePictures and DecodeSound decode through StreamDecoder, which hands each
 * frame to a callback. FindFlashesAndBeeps runs its own single pass over both streams, reduces
 * them to a brightness curve and a loudness curve, and passes both to Onsets; FlashBeepOffsets
 * then pairs the resulting times. StoredLength bypasses the libraries and parses the MP4 boxes by
 * hand. Failures show only in the results: an empty list, -1, or a flag left false.
 */
#include "Media.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace e2e {

namespace {

// Owns the demuxer context. When opening fails the library leaves the pointer null, so the
// destructor has nothing to close; when only the stream info fails, the context is still open and
// the destructor closes it.
struct Input
{
    AVFormatContext* context = nullptr;
    ~Input()
    {
        if (context)
            avformat_close_input(&context);
    }
    bool Open(std::string const& path, std::string* error)
    {
        int rc = avformat_open_input(&context, path.c_str(), nullptr, nullptr);
        if (rc < 0) {
            char text[256];
            av_strerror(rc, text, sizeof text);
            *error = text;
            return false;
        }
        // Reads ahead into the file to fill in what the header leaves out. The packets read here
        // are buffered and still come out of av_read_frame, so later counts miss nothing.
        rc = avformat_find_stream_info(context, nullptr);
        if (rc < 0) {
            *error = "no stream info";
            return false;
        }
        return true;
    }
};

struct Decoder
{
    AVCodecContext* context = nullptr;
    // Freeing a null context does nothing, so a Decoder whose Open was never reached or found no
    // codec can be destroyed as well.
    ~Decoder() { avcodec_free_context(&context); }
    bool Open(AVStream* stream)
    {
        AVCodec const* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec)
            return false;
        context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, stream->codecpar);
        // The decoder needs the unit of the packet times to correct a frame's time when it trims
        // samples from it.
        context->pkt_timebase = stream->time_base;
        return avcodec_open2(context, codec, nullptr) >= 0;
    }
};

// Converts a time stamp in units of base: 45000 with a base of 1/90000 gives 0.5.
double Seconds(long long ts, AVRational base)
{
    return static_cast<double>(ts) * av_q2d(base);
}

// The best stream of one type of a file, with its decoder.
struct StreamDecoder
{
    // Declared before the decoder so that it is destroyed after it: members go in reverse order.
    Input input;
    Decoder decoder;
    // Points into input.context, which owns it; valid only as long as input is.
    AVStream* stream = nullptr;
    int index = -1;

    // Must return true before DecodeAll is called. A file without a stream of this type fails the
    // same way as one that cannot be opened, and the error text is dropped.
    bool Open(std::string const& path, AVMediaType type)
    {
        std::string error;
        if (!input.Open(path, &error))
            return false;
        index = av_find_best_stream(input.context, type, -1, -1, nullptr, 0);
        if (index < 0)
            return false;
        stream = input.context->streams[index];
        return decoder.Open(stream);
    }

    // Hands every frame the stream decodes to, the last ones of the flush included, to take.
    void DecodeAll(std::function<void(AVFrame*)> const& take)
    {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // One packet may yield no frame, one or several, so frames are taken until the decoder
        // returns a negative code. The same AVFrame is reused and unreferenced after each call, so
        // take must copy whatever it wants to keep.
        auto drain = [&]() {
            while (avcodec_receive_frame(decoder.context, frame) >= 0) {
                take(frame);
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(input.context, packet) >= 0) {
            // Packets of other streams are skipped, and one that the decoder refuses is dropped
            // without ending the run. Draining after each accepted packet keeps the decoder ready
            // for the next.
            if (packet->stream_index == index && avcodec_send_packet(decoder.context, packet) >= 0)
                drain();
            av_packet_unref(packet);
        }
        // A null packet tells the decoder that the input has ended, which releases the frames it
        // still holds back. After that it takes no more packets, so DecodeAll works once per
        // object.
        avcodec_send_packet(decoder.context, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
};

// The caller must make sure that at + bytes lies within data. The cast to unsigned char keeps
// bytes from 0x80 up from being sign-extended over the higher ones. Bytes 00 00 01 02 give 258.
std::uint64_t BigEndian(std::string const& data, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
    return value;
}

// The body [begin, end) of the first box of that type in data[from, to), or false.
bool FindBox(std::string const& data, std::size_t from, std::size_t to, char const* type, std::size_t* begin, std::size_t* end)
{
    while (from + 8 <= to) {
        // The size counts the header too. The value 1 means that the real size follows the type as
        // 64 bits, which makes the header 16 bytes long.
        std::uint64_t size = BigEndian(data, from, 4);
        std::size_t header = 8;
        if (size == 1 && from + 16 <= to) {
            size = BigEndian(data, from + 8, 8);
            header = 16;
        }
        // A size below the header's would stall the walk or move it into the box's own header, and
        // one beyond the range would run past the data; either ends the search.
        if (size < header || size > to - from)
            return false;
        if (data.compare(from + 4, 4, type) == 0) {
            *begin = from + header;
            *end = from + static_cast<std::size_t>(size);
            return true;
        }
        // Steps to the next sibling and never into a box. To find a nested box, search again
        // within the body range of its parent.
        from += static_cast<std::size_t>(size);
    }
    return false;
}

// Onsets of a signal sampled at the given times: the index of the first sample above the threshold
// after at least 0.3 s below it, when the sample before it lies at most maxGap earlier (a longer gap
// leaves the onset somewhere within it: a grab that came late).
std::vector<std::size_t> Onsets(std::vector<double> const& times, std::vector<float> const& values, float threshold,
                                double maxGap)
{
    std::vector<std::size_t> onsets;
    // Far in the past, so that the first rise counts as following a long enough silence.
    double quietSince = -1e9;
    bool above = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] > threshold) {
            // Pictures at 0.967 (dark) and 1.000 (bright) are 0.033 s apart, so with a maxGap of
            // 0.050 the second is an onset. The very first sample never is, as nothing before it
            // shows when the rise came.
            if (!above && times[i] - quietSince >= 0.3 && i > 0 && times[i] - times[i - 1] <= maxGap)
                onsets.push_back(i);
            // Set even when the onset was rejected; otherwise the next sample of the same flash or
            // beep would be taken for its start.
            above = true;
        } else {
            if (above)
                quietSince = times[i];
            above = false;
        }
    }
    return onsets;
}

} // namespace

// Loads the whole file into memory. A file that cannot be read gives empty data, in which no box
// is found, and so -1.
double StoredLength(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string const data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t moov = 0, moovEnd = 0, mvhd = 0, mvhdEnd = 0;
    if (!FindBox(data, 0, data.size(), "moov", &moov, &moovEnd) || !FindBox(data, moov, moovEnd, "mvhd", &mvhd, &mvhdEnd) ||
        mvhdEnd - mvhd < 32)
        return -1;
    // Version and flags, two times, the time scale, the length (times and length 64 bits in version 1).
    bool const wide = data[mvhd] == 1;
    // The scale lies 12 bytes into the body in version 0 and 20 in version 1, where the length
    // then ends at byte 32, the minimum checked above. A scale of 1000 with a length of 5500 gives
    // 5.5 s.
    std::size_t const scaleAt = mvhd + 4 + (wide ? 16 : 8);
    double const scale = static_cast<double>(BigEndian(data, scaleAt, 4));
    return scale > 0 ? static_cast<double>(BigEndian(data, scaleAt + 4, wide ? 8 : 4)) / scale : -1;
}

MediaInfo Probe(std::string const& path)
{
    MediaInfo info;
    Input input;
    if (!input.Open(path, &info.error))
        return info;
    info.opened = true;
    info.container = input.context->iformat->name;
    int const videoIndex = av_find_best_stream(input.context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int const audioIndex = av_find_best_stream(input.context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    auto describe = [&](int index, StreamInfo& s) {
        if (index < 0)
            return;
        AVCodecParameters const* p = input.context->streams[index]->codecpar;
        s.present = true;
        s.codecId = p->codec_id;
        s.width = p->width;
        s.height = p->height;
        s.sampleRate = p->sample_rate;
        s.channels = p->ch_layout.nb_channels;
        s.rateNum = input.context->streams[index]->r_frame_rate.num;
        s.rateDen = input.context->streams[index]->r_frame_rate.den;
        // Larger than any real time, so the first packet's time replaces it in the minimum taken
        // below.
        s.firstTime = 1e18;
    };
    describe(videoIndex, info.video);
    describe(audioIndex, info.audio);
    AVPacket* packet = av_packet_alloc();
    int rc = 0;
    while ((rc = av_read_frame(input.context, packet)) >= 0) {
        StreamInfo* s = packet->stream_index == videoIndex   ? &info.video
                        : packet->stream_index == audioIndex ? &info.audio
                                                             : nullptr;
        if (s) {
            AVRational const base = input.context->streams[packet->stream_index]->time_base;
            // Packets with neither time are not counted. Presentation times need not rise in file
            // order, so the first and end times are a minimum and a maximum over all packets.
            long long const ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (ts != AV_NOPTS_VALUE) {
                ++s->packets;
                s->firstTime = std::min(s->firstTime, Seconds(ts, base));
                s->endTime = std::max(s->endTime, Seconds(ts + std::max<long long>(packet->duration, 0), base));
            }
        }
        av_packet_unref(packet);
    }
    // The loop stops on any negative code; only the end-of-file code means that nothing was cut
    // short by a read error.
    info.readToTheEnd = rc == AVERROR_EOF;
    av_packet_free(&packet);
    // Replaces the starting value where no packet had a time, so that Duration() gives 0 instead
    // of a huge negative number.
    for (StreamInfo* s : {&info.video, &info.audio})
        if (s->present && s->packets == 0)
            s->firstTime = 0;
    return info;
}

std::vector<Picture> DecodePictures(std::string const& path, std::function<bool(double)> const& keep)
{
    std::vector<Picture> pictures;
    StreamDecoder video;
    if (!video.Open(path, AVMEDIA_TYPE_VIDEO))
        return pictures;
    SwsContext* scaler = nullptr;
    video.DecodeAll([&](AVFrame* frame) {
        long long const ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        double const t = Seconds(ts, video.stream->time_base);
        // Asked before the conversion, so that rejected pictures cost neither the colour
        // conversion nor the memory.
        if (!keep(t))
            return;
        Picture picture;
        picture.time = t;
        picture.width = frame->width;
        picture.height = frame->height;
        picture.rgb.resize(static_cast<std::size_t>(frame->width) * frame->height * 3);
        // Reuses the scaler while size and format stay the same and replaces it when they change,
        // so a change within the stream is handled. Source and target sizes are equal: only the
        // pixel format is converted.
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr,
                                      nullptr);
        std::uint8_t* planes[4] = {picture.rgb.data(), nullptr, nullptr, nullptr};
        // Rows are packed without padding, as Picture::Pixel computes its index from the width
        // alone.
        int strides[4] = {frame->width * 3, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        pictures.push_back(std::move(picture));
    });
    sws_freeContext(scaler);
    return pictures;
}

// When no sound can be opened, *sampleRate stays 0 and *startTime -1; otherwise *startTime ends at
// 0 or above. Frames are appended end to end whatever their times, so gaps between them are not
// filled with silence.
std::vector<float> DecodeSound(std::string const& path, int* sampleRate, double* startTime)
{
    std::vector<float> samples;
    *sampleRate = 0;
    *startTime = -1;
    StreamDecoder audio;
    if (!audio.Open(path, AVMEDIA_TYPE_AUDIO))
        return samples;
    AVCodecContext* codec = audio.decoder.context;
    *sampleRate = codec->sample_rate;
    SwrContext* resampler = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    // Input and output rates are equal, so this only mixes the channels to mono and converts to
    // float.
    swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, codec->sample_rate, &codec->ch_layout, codec->sample_fmt,
                        codec->sample_rate, 0, nullptr);
    swr_init(resampler);
    audio.DecodeAll([&](AVFrame* frame) {
        if (*startTime < 0 && frame->pts != AV_NOPTS_VALUE)
            *startTime = Seconds(frame->pts, audio.stream->time_base);
        std::size_t const at = samples.size();
        // Grows by the frame plus 64 spare samples, then shrinks to what was written: a frame of
        // 1024 grows the vector by 1088 and normally leaves 1024. A conversion error adds nothing.
        samples.resize(at + frame->nb_samples + 64);
        std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(samples.data() + at)};
        int const got = swr_convert(resampler, out, frame->nb_samples + 64,
                                    const_cast<std::uint8_t const**>(frame->extended_data), frame->nb_samples);
        samples.resize(at + std::max(got, 0));
    });
    if (*startTime < 0)
        *startTime = 0;
    swr_free(&resampler);
    return samples;
}

// Sorts its own copy. An even count gives the mean of the middle two, so 1, 2, 3, 4 gives 2.5; an
// empty list gives 0.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    std::size_t const n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string FlashFixtureArguments(int width, int height, int seconds, int rate, std::string const& path)
{
    std::string flash;
    for (int step = 0; step < static_cast<int>(FLASH_FRAMES); ++step) {
        char grey[8];
        // Each step is 12 grey levels: step 0 is FF, step 1 is F3 (243), and step 11 is 7B (123).
        std::snprintf(grey, sizeof grey, "%02X", 255 - static_cast<int>(FLASH_STEP * 255.0 + 0.5) * step);
        if (!flash.empty())
            flash += ",";
        // Each box fills the picture only on its own frame of every second and leaves the black
        // source showing on the rest. At a rate of 120, frames 120 to 131 make up the flash at
        // second 1. The rate must be at least FLASH_FRAMES for all the steps to appear.
        flash += "drawbox=x=0:y=0:w=iw:h=ih:t=fill:color=0x" + std::string(grey) + grey + grey + ":enable='eq(mod(n," +
                 std::to_string(rate) + ")," + std::to_string(step) + ")'";
    }
    std::string const size = std::to_string(width) + "x" + std::to_string(height);
    return "-hide_banner -nostdin -loglevel error -f lavfi -i \"color=c=black:s=" + size + ":r=" + std::to_string(rate) +
           ":d=" + std::to_string(seconds) +
           "\" -f lavfi -i \"aevalsrc='0.25*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.05)':s=48000:d=" +
           std::to_string(seconds) + "\" -vf \"" + flash + "\" -c:v mjpeg -q:v 5 -c:a pcm_s16le -y \"" + path + "\"";
}

// Needs both a video and a sound stream. ok becomes true once both gave data, even if no flash or
// beep was found in them.
FlashesAndBeeps FindFlashesAndBeeps(std::string const& path, double flashRate)
{
    FlashesAndBeeps events;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return events;
    avformat_find_stream_info(fmt, nullptr);
    int const vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int const ai = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (vi < 0 || ai < 0) {
        avformat_close_input(&fmt);
        return events;
    }
    AVCodecContext* dec[2] = {nullptr, nullptr};
    // Video first, sound second: take() relies on this order to choose between brightness and
    // level.
    int const index[2] = {vi, ai};
    for (int k = 0; k < 2; ++k) {
        AVStream* st = fmt->streams[index[k]];
        AVCodec const* c = avcodec_find_decoder(st->codecpar->codec_id);
        dec[k] = avcodec_alloc_context3(c);
        avcodec_parameters_to_context(dec[k], st->codecpar);
        dec[k]->pkt_timebase = st->time_base;
        avcodec_open2(dec[k], c, nullptr);
    }
    // Brightness of each picture (mean of its luma plane) and the sound's level in 1 ms steps.
    std::vector<double> pictureTimes, soundTimes;
    std::vector<float> brightness, level;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto take = [&](int k) {
        AVStream* st = fmt->streams[index[k]];
        while (avcodec_receive_frame(dec[k], frame) >= 0) {
            double const start = frame->best_effort_timestamp * av_q2d(st->time_base);
            if (k == 0) {
                double sum = 0;
                // Every second pixel of every second row is enough for a mean. Rows are addressed
                // by linesize because they may be padded beyond the width.
                for (int y = 0; y < frame->height; y += 2)
                    for (int x = 0; x < frame->width; x += 2)
                        sum += frame->data[0][static_cast<std::ptrdiff_t>(y) * frame->linesize[0] + x];
                pictureTimes.push_back(start);
                brightness.push_back(static_cast<float>(sum / ((frame->height / 2) * (frame->width / 2))));
            } else {
                // At 48000 Hz a step is 48 samples, one full period of the 1 kHz beep, so the peak
                // does not dip between steps. The last step of a frame may be shorter: 1024
                // samples make 21 full steps and one of 16.
                int const step = std::max(1, frame->sample_rate / 1000);
                for (int i0 = 0; i0 < frame->nb_samples; i0 += step) {
                    float peak = 0;
                    for (int i = i0; i < std::min(frame->nb_samples, i0 + step); ++i) {
                        float v = 0;
                        // Only the first channel is read; interleaved formats are therefore
                        // indexed by i times the channel count. A sample format not listed here
                        // counts as silence.
                        switch (frame->format) {
                        case AV_SAMPLE_FMT_FLTP: v = reinterpret_cast<float const*>(frame->data[0])[i]; break;
                        case AV_SAMPLE_FMT_FLT:
                            v = reinterpret_cast<float const*>(frame->data[0])[i * frame->ch_layout.nb_channels];
                            break;
                        case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<int16_t const*>(frame->data[0])[i] / 32768.0f; break;
                        case AV_SAMPLE_FMT_S16:
                            v = reinterpret_cast<int16_t const*>(frame->data[0])[i * frame->ch_layout.nb_channels] / 32768.0f;
                            break;
                        default: break;
                        }
                        peak = std::max(peak, std::fabs(v));
                    }
                    soundTimes.push_back(start + static_cast<double>(i0) / frame->sample_rate);
                    level.push_back(peak);
                }
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        for (int k = 0; k < 2; ++k)
            if (pkt->stream_index == index[k] && avcodec_send_packet(dec[k], pkt) >= 0)
                take(k);
        av_packet_unref(pkt);
    }
    for (int k = 0; k < 2; ++k) {
        avcodec_send_packet(dec[k], nullptr);
        take(k);
        avcodec_free_context(&dec[k]);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    if (brightness.empty() || level.empty())
        return events;
    // The range comes from the file itself, so the levels need not reach full black or white after
    // encoding.
    float const dark = *std::min_element(brightness.begin(), brightness.end());
    float const bright = *std::max_element(brightness.begin(), brightness.end());
    // Pictures 30 a second: a flash whose first picture came more than one and a half periods after
    // the one before is left out. The fixture's flash steps down from white by FLASH_STEP of the range
    // with each of its frames (flashRate a second), so the level of each picture of the flash tells
    // how long the flash had been on when it was grabbed: the flash's moment is the median of what
    // its pictures tell (one picture of a frame the player showed late does not move it).
    float const threshold = dark + 0.3f * (bright - dark);
    // The darkest flash frame still lies at 123/255, about 0.48 of the range, above the threshold
    // of 0.3, so a whole flash stays in one run. A picture that never changes has nothing above
    // the threshold and gives no flash.
    for (std::size_t i : Onsets(pictureTimes, brightness, threshold, 0.050)) {
        std::vector<double> moments;
        for (std::size_t k = i; k < brightness.size() && brightness[k] > threshold; ++k) {
            // With dark 16 and bright 235, a picture of level 204 gives 31/219, or 0.142, which is
            // 3 steps. At 120 frames a second its time is moved back by 0.025 s. The lower limit
            // of 1 avoids a division by zero.
            double const fraction = (bright - brightness[k]) / std::max(1.0f, bright - dark);
            double const frames = std::clamp(std::round(fraction / FLASH_STEP), 0.0, FLASH_FRAMES - 1.0);
            moments.push_back(pictureTimes[k] - frames / flashRate);
        }
        events.flashes.push_back(Median(moments));
    }
    float const loud = *std::max_element(level.begin(), level.end());
    // The threshold follows the file's loudest step, so the recording volume does not matter; with
    // pure silence nothing exceeds 0 and no beep is found.
    for (std::size_t i : Onsets(soundTimes, level, loud * 0.3f, 0.010))
        events.beeps.push_back(soundTimes[i]);
    events.ok = true;
    return events;
}

// A positive offset means that the beep comes after the flash: a flash at 5.008 and a beep at
// 5.030 give 22 ms with no shift. A flash without a beep in reach is left out, so the result may
// be shorter than the list of flashes.
std::vector<std::pair<double, double>> FlashBeepOffsets(FlashesAndBeeps const& e, double shiftMs)
{
    std::vector<std::pair<double, double>> offsets;
    std::vector<double> beeps = e.beeps;
    for (double& b : beeps)
        b += shiftMs / 1000.0;
    for (double f : e.flashes) {
        // The binary search needs rising times; Onsets delivers them so, and adding one shift to
        // all keeps the order. The window of 0.8 s is narrower than the fixture's one-second
        // spacing, so it does not hold two of its beeps.
        auto it = std::lower_bound(beeps.begin(), beeps.end(), f - 0.4);
        double best = 1e9;
        for (; it != beeps.end() && *it < f + 0.4; ++it)
            if (std::fabs(*it - f) < std::fabs(best))
                best = *it - f;
        if (best < 1e8)
            offsets.emplace_back(f, best * 1000.0);
    }
    return offsets;
}

} // namespace e2e
