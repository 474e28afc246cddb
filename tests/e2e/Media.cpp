#include "Media.h"

#include <algorithm>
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
    ~Decoder() { avcodec_free_context(&context); }
    bool Open(AVStream* stream)
    {
        AVCodec const* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec)
            return false;
        context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, stream->codecpar);
        context->pkt_timebase = stream->time_base;
        return avcodec_open2(context, codec, nullptr) >= 0;
    }
};

double Seconds(long long ts, AVRational base)
{
    return static_cast<double>(ts) * av_q2d(base);
}

// The best stream of one type of a file, with its decoder.
struct StreamDecoder
{
    Input input;
    Decoder decoder;
    AVStream* stream = nullptr;
    int index = -1;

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
        auto drain = [&]() {
            while (avcodec_receive_frame(decoder.context, frame) >= 0) {
                take(frame);
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(input.context, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(decoder.context, packet) >= 0)
                drain();
            av_packet_unref(packet);
        }
        avcodec_send_packet(decoder.context, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
};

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
        std::uint64_t size = BigEndian(data, from, 4);
        std::size_t header = 8;
        if (size == 1 && from + 16 <= to) {
            size = BigEndian(data, from + 8, 8);
            header = 16;
        }
        if (size < header || size > to - from)
            return false;
        if (data.compare(from + 4, 4, type) == 0) {
            *begin = from + header;
            *end = from + static_cast<std::size_t>(size);
            return true;
        }
        from += static_cast<std::size_t>(size);
    }
    return false;
}

} // namespace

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
            long long const ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (ts != AV_NOPTS_VALUE) {
                ++s->packets;
                s->firstTime = std::min(s->firstTime, Seconds(ts, base));
                s->endTime = std::max(s->endTime, Seconds(ts + std::max<long long>(packet->duration, 0), base));
            }
        }
        av_packet_unref(packet);
    }
    info.readToTheEnd = rc == AVERROR_EOF;
    av_packet_free(&packet);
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
        if (!keep(t))
            return;
        Picture picture;
        picture.time = t;
        picture.width = frame->width;
        picture.height = frame->height;
        picture.rgb.resize(static_cast<std::size_t>(frame->width) * frame->height * 3);
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr,
                                      nullptr);
        std::uint8_t* planes[4] = {picture.rgb.data(), nullptr, nullptr, nullptr};
        int strides[4] = {frame->width * 3, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        pictures.push_back(std::move(picture));
    });
    sws_freeContext(scaler);
    return pictures;
}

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
    swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, codec->sample_rate, &codec->ch_layout, codec->sample_fmt,
                        codec->sample_rate, 0, nullptr);
    swr_init(resampler);
    audio.DecodeAll([&](AVFrame* frame) {
        if (*startTime < 0 && frame->pts != AV_NOPTS_VALUE)
            *startTime = Seconds(frame->pts, audio.stream->time_base);
        std::size_t const at = samples.size();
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

} // namespace e2e
