#include "sdk/proc/Encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include "sdk/core/PropertyLeaf.h"
#include "sdk/proc/AudioPipeline.h"
#include "sdk/proc/Policy.h"
#include "sdk/proc/DataFF.h"
#include "sdk/proc/PicturePool.h"
#include "sdk/proc/PictureScaler.h"
#include "sdk/proc/ProcessingError.h"
#include "sdk/proc/StreamBase.h"

namespace Tolbek {
namespace Proc {

namespace {

constexpr AVRational MICROSECONDS{1, 1000000};

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ParametersDeleter {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};

// The pipeline's conversion pieces fail with MediaPipelineError; an encoder's reader is told of a
// ProcessingError, as of every other failure of the encoder.
template <class Step>
void AsProcessingError(char const* what, Step&& step)
{
    try {
        step();
    } catch (MediaPipelineError const& e) {
        TOLBEK_PROC_FAIL(std::string(what) + ": " + e.what());
    }
}

// The encoder for the description: its own name when FFmpeg has it for that codec, else the
// encoder policy's choice, else FFmpeg's default encoder of the codec.
AVCodec const* FindEncoder(Core::Property const& description, AVMediaType type)
{
    const std::string codecId = Core::ChildText(description, Conf::IFormatCodec::TAG_CODEC_ID);
    const AVCodecID id = static_cast<AVCodecID>(Conf::TextIDToCodecID(codecId));
    if (id == AV_CODEC_ID_NONE)
        TOLBEK_PROC_FAIL("Unknown codec \"" + codecId + "\"");
    auto byName = [&](std::string const& name) -> AVCodec const* {
        if (name.empty())
            return nullptr;
        AVCodec const* c = avcodec_find_encoder_by_name(name.c_str());
        return c && c->id == id && c->type == type ? c : nullptr;
    };
    AVCodec const* codec = byName(Core::ChildText(description, Conf::IFormatCodec::TAG_NAME));
    if (!codec) {
        if (auto policy = GetActiveCodecPolicy(true))
            codec = byName(policy->GetCodecName(codecId));
    }
    if (!codec)
        codec = avcodec_find_encoder(id);
    if (!codec || codec->type != type)
        TOLBEK_PROC_FAIL("No encoder for codec \"" + codecId + "\"");
    return codec;
}

// Bit rate, its mode, global header and the encoder options of a description.
void ApplyCommonSettings(AVCodecContext* ctx, Core::Property const& description, AVDictionary** options)
{
    const std::string mode = Core::ChildText(description, Conf::IFormatCodec::TAG_BITRATE_MODE);
    const long long bitrate = Core::ChildInt64(description, Conf::IFormatCodec::TAG_BITRATE, 0);
    if (mode == Conf::IFormatCodec::TAG_BITRATE_MODE_QUALITY && description.ChildExists(Conf::IFormatCodec::TAG_QUALITY)) {
        const long long quality = Core::ChildInt64(description, Conf::IFormatCodec::TAG_QUALITY, 23);
        if (std::string(ctx->codec->name) == "libx264")
            av_dict_set_int(options, "crf", quality, 0);
        else {
            ctx->flags |= AV_CODEC_FLAG_QSCALE;
            ctx->global_quality = static_cast<int>(quality * FF_QP2LAMBDA);
        }
    } else if (bitrate > 0) {
        ctx->bit_rate = bitrate;
        if (mode == Conf::IFormatCodec::TAG_BITRATE_MODE_CBR && ctx->codec_type == AVMEDIA_TYPE_VIDEO) {
            ctx->rc_max_rate = bitrate;
            ctx->rc_buffer_size = static_cast<int>(std::min<long long>(bitrate, 1LL << 30));
        }
    }
    if (Core::ChildBool(description, Conf::IFormatCodec::TAG_GLOBAL_HEADER))
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    auto it = description.FindChild(Conf::IFormatCodec::TAG_CODEC_OPTIONS_ENCODE);
    if (it != description.end()) {
        for (Core::Property const& option : *it) {
            if (option.GetType() == PROPERTY_STRING)
                av_dict_set(options, option.GetName().c_str(), option.GetString().c_str(), 0);
            else if (option.GetType() == PROPERTY_INT64)
                av_dict_set_int(options, option.GetName().c_str(), option.GetInt64(), 0);
        }
    }
}

void OpenCodec(AVCodecContext* ctx, AVDictionary** options)
{
    const int err = avcodec_open2(ctx, ctx->codec, options);
    av_dict_free(options);
    if (err < 0)
        TOLBEK_PROC_FAIL_FF(std::string("Cannot open encoder ") + ctx->codec->name, err);
}

// ---------------------------------------------------------------------------------------------
// What both encoders share: the packet queue, failure handling and the pull loop.
class EncoderBase : public StreamBase<IEncoder> {
public:
    AVCodecParameters const* GetCodecParameters() const override { return m_parameters.get(); }
    AVRational GetTimeBase() const override { return m_ctx->time_base; }
    bool HasFailed() const override { return m_failed.load(); }

    boost::intrusive_ptr<IData> ReadStream() override
    {
        std::lock_guard<std::mutex> lock(m_readMutex);
        if (!m_pending.empty())
            return Pop();
        if (m_failed) {
            // Keep the producer behind us moving until it ends.
            while (ReadAndDrop()) {
            }
            return nullptr;
        }
        try {
            while (m_pending.empty() && !m_finished) {
                if (!ReadAndEncode()) {
                    Drain(true);
                    m_finished = true;
                }
            }
        } catch (...) {
            m_failed = true;
            // Keep what the codec already holds: the failure may lie in the refused input alone.
            try {
                Drain(true);
            } catch (...) {
            }
            throw;
        }
        return m_pending.empty() ? nullptr : Pop();
    }

    boost::intrusive_ptr<Conf::IFormatCodec> GetFormatCodecBase() const override { return m_description; }

protected:
    void Finish(boost::intrusive_ptr<Conf::IFormatCodec> description)
    {
        m_parameters.reset(avcodec_parameters_alloc());
        if (!m_parameters || avcodec_parameters_from_context(m_parameters.get(), m_ctx.get()) < 0)
            TOLBEK_PROC_FAIL("Cannot read the encoder's parameters");
        m_description = std::move(description);
    }

    // Reads one input item and encodes it; false at the end of the input.
    virtual bool ReadAndEncode() = 0;
    // Reads and drops one input item; false at the end of the input.
    virtual bool ReadAndDrop() = 0;
    // Flushes whatever the subclass buffers before the codec (when ending) and sends the end.
    virtual void SendEnd() = 0;

    void CreateContext(AVCodec const* codec)
    {
        m_ctx.reset(avcodec_alloc_context3(codec));
        if (!m_ctx)
            TOLBEK_PROC_FAIL("Out of memory for an encoder");
    }

    // Tells the codec that no more frames come.
    void SendEndToCodec()
    {
        const int err = avcodec_send_frame(m_ctx.get(), nullptr);
        if (err < 0 && err != AVERROR_EOF)
            TOLBEK_PROC_FAIL_FF("Cannot flush the encoder", err);
    }

    void Send(AVFrame* frame)
    {
        int err = avcodec_send_frame(m_ctx.get(), frame);
        if (err == AVERROR(EAGAIN)) {
            Drain(false);
            err = avcodec_send_frame(m_ctx.get(), frame);
        }
        if (err < 0 && err != AVERROR_EOF)
            TOLBEK_PROC_FAIL_FF(std::string("Encoding failed in ") + m_ctx->codec->name, err);
        Drain(false);
    }

    void Drain(bool ending)
    {
        if (ending)
            SendEnd();
        for (;;) {
            const int err = avcodec_receive_packet(m_ctx.get(), m_packet.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return;
            if (err < 0)
                TOLBEK_PROC_FAIL_FF(std::string("Encoding failed in ") + m_ctx->codec->name, err);
            if (m_packet->duration <= 0)
                m_packet->duration = m_packetDuration;
            m_pending.push_back(DataPacketFF::Create(m_packet.get(), m_ctx->time_base));
        }
    }

    std::unique_ptr<AVCodecContext, CodecContextDeleter> m_ctx;
    std::unique_ptr<AVPacket, PacketDeleter> m_packet{av_packet_alloc()};
    long long m_packetDuration = 0; // in the codec's time base
    bool m_finished = false;

private:
    boost::intrusive_ptr<IData> Pop()
    {
        boost::intrusive_ptr<DataPacketFF> p = m_pending.front();
        m_pending.pop_front();
        m_position = p->GetTimeStamp();
        return p;
    }

    std::mutex m_readMutex;
    std::deque<boost::intrusive_ptr<DataPacketFF>> m_pending;
    std::atomic<bool> m_failed{false};
    std::unique_ptr<AVCodecParameters, ParametersDeleter> m_parameters;
    boost::intrusive_ptr<Conf::IFormatCodec> m_description;
};

// An encoder of one kind of input stream: hands each item it reads to Encode.
template <class Stream, class Data>
class InputEncoder : public EncoderBase {
protected:
    InputEncoder(boost::intrusive_ptr<Stream> input, char const* missingInput) : m_input(std::move(input))
    {
        if (!m_input)
            TOLBEK_PROC_FAIL(missingInput);
    }

    virtual void Encode(Data& in) = 0;

    bool ReadAndEncode() override
    {
        boost::intrusive_ptr<Data> in = IsTerminated() ? nullptr : m_input->Read();
        if (!in)
            return false;
        Encode(*in);
        return true;
    }

    bool ReadAndDrop() override { return m_input->Read() != nullptr; }

    boost::intrusive_ptr<Stream> m_input;
};

// ---------------------------------------------------------------------------------------------
// The threads a video encoder gets: as many as the picture rate needs, not one per core. Each one
// costs wake-ups, memory and (for the frame threads of H.264) a frame of delay, for a job of a few
// milliseconds a picture: about three threads per 1920x1080 at 30 pictures a second would
// already leave most of their time idle.
int EncoderThreads(int width, int height, double fps)
{
    const double rate = static_cast<double>(width) * height * fps / (1920.0 * 1080.0 * 30.0);
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    return std::clamp(static_cast<int>(std::ceil(rate * 1.5)), 1, std::min(cores, 8));
}

class VideoEncoder : public InputEncoder<IStreamVideo, IDataVideo> {
public:
    VideoEncoder(boost::intrusive_ptr<IStreamVideo> input, Core::Property const& description)
        : InputEncoder(std::move(input), "Video encoder without an input stream")
    {
        boost::intrusive_ptr<Conf::IFormatCodecVideo> in = m_input->GetFormatCodec();
        if (!in || in->GetWidth() <= 0 || in->GetHeight() <= 0)
            TOLBEK_PROC_FAIL("The video encoder's input announces no picture size");
        m_inWidth = static_cast<int>(in->GetWidth());
        m_inHeight = static_cast<int>(in->GetHeight());
        double fps = in->GetFrameRate();
        if (!(fps > 0.0) || fps > 1000.0)
            fps = 25.0;

        AVCodec const* codec = FindEncoder(description, AVMEDIA_TYPE_VIDEO);
        CreateContext(codec);
        m_ctx->pix_fmt = ChoosePixelFormat(codec);
        AVPixFmtDescriptor const* pd = av_pix_fmt_desc_get(m_ctx->pix_fmt);
        const int stepW = 1 << pd->log2_chroma_w, stepH = 1 << pd->log2_chroma_h;
        m_ctx->width = std::max(stepW, m_inWidth / stepW * stepW);
        m_ctx->height = std::max(stepH, m_inHeight / stepH * stepH);
        m_ctx->time_base = MICROSECONDS;
        m_ctx->framerate = av_d2q(fps, 100000);
        m_ctx->gop_size = std::max(1, static_cast<int>(std::lround(fps)));
        m_ctx->max_b_frames = 0;
        m_ctx->sample_aspect_ratio = AVRational{1, 1};
        m_ctx->thread_count = EncoderThreads(m_ctx->width, m_ctx->height, fps);
        if (m_ctx->pix_fmt == AV_PIX_FMT_YUVJ420P || m_ctx->pix_fmt == AV_PIX_FMT_YUVJ422P || m_ctx->pix_fmt == AV_PIX_FMT_YUVJ444P)
            m_ctx->color_range = AVCOL_RANGE_JPEG;
        m_packetDuration = std::max<long long>(1, std::llround(1000000.0 / fps));
        AVDictionary* options = nullptr;
        ApplyCommonSettings(m_ctx.get(), description, &options);
        OpenCodec(m_ctx.get(), &options);

        boost::intrusive_ptr<Conf::IFormatCodecVideo> out = Conf::IFormatCodecVideo::Create();
        out->GetProperty().CopyDataFrom(description);
        out->InitByPixelAspect(static_cast<std::uint32_t>(m_ctx->width), static_cast<std::uint32_t>(m_ctx->height), 1, 1);
        out->SetFrameRate(static_cast<std::uint32_t>(m_ctx->framerate.num), static_cast<std::uint32_t>(m_ctx->framerate.den));
        out->GetProperty().Replace(Core::Property(Conf::IFormatCodecVideo::TAG_PIX_FMT, static_cast<long long>(m_ctx->pix_fmt)));
        Finish(out);
    }

    AVRational GetFrameRate() const override { return m_ctx->framerate; }

protected:
    void SendEnd() override { SendEndToCodec(); }

private:
    static AVPixelFormat ChoosePixelFormat(AVCodec const* codec)
    {
        // Motion JPEG is full-range by definition.
        const std::vector<AVPixelFormat> preferred = codec->id == AV_CODEC_ID_MJPEG
                                                         ? std::vector<AVPixelFormat>{AV_PIX_FMT_YUVJ420P}
                                                         : std::vector<AVPixelFormat>{AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P};
        if (!codec->pix_fmts)
            return AV_PIX_FMT_YUV420P;
        for (AVPixelFormat want : preferred)
            for (AVPixelFormat const* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
                if (*p == want)
                    return want;
        return codec->pix_fmts[0];
    }

    void Encode(IDataVideo& in) override
    {
        const int w = in.GetWidth(), h = in.GetHeight();
        if (w <= 0 || h <= 0 || in.GetRowLength() < w || in.GetRowCount() < h)
            TOLBEK_PROC_FAIL("Invalid picture for encoding");
        // Each picture takes the slot of the frame rate's grid nearest its stamp, as the file holds
        // it, or the next one when the picture before took that. When the picture before was itself
        // moved there, this one is left out: pictures coming one a slot would otherwise all stay a
        // slot late, the sound not, for the rest of the recording.
        const AVRational slotTime = av_inv_q(m_ctx->framerate);
        long long slot = av_rescale_q(in.GetTimeStamp(), MICROSECONDS, slotTime);
        bool moved = false;
        if (m_haveSlot && slot <= m_lastSlot) {
            if (m_lastMoved)
                return;
            slot = m_lastSlot + 1;
            moved = true;
        }
        // The announced size is cut to the codec's chroma grid; any other size is scaled.
        const bool announced = w == m_inWidth && h == m_inHeight;
        const int srcW = announced ? m_ctx->width : w;
        const int srcH = announced ? m_ctx->height : h;
        Blob bytes = in.GetData();
        const int srcStride = in.GetRowLength() * 4;

        std::unique_ptr<AVFrame, FrameDeleter> dst(NewPicture());
        if (!ConvertWithYuv(bytes.Data(), srcStride, srcW, srcH, dst.get()))
            ConvertWithScale(in, srcW, srcH, announced, dst.get());

        m_lastSlot = slot;
        m_lastMoved = moved;
        m_haveSlot = true;
        const long long pts = av_rescale_q(slot, slotTime, MICROSECONDS);
        dst->pts = pts;
        dst->pkt_duration = m_packetDuration;
        dst->color_range = m_ctx->color_range;
        m_position = pts;
        Send(dst.get());
    }

    // A picture in the codec's format and size, its planes from the picture pool.
    AVFrame* NewPicture()
    {
        std::unique_ptr<AVFrame, FrameDeleter> dst(av_frame_alloc());
        if (!dst)
            TOLBEK_PROC_FAIL("Out of memory for a frame");
        dst->width = m_ctx->width;
        dst->height = m_ctx->height;
        dst->format = m_ctx->pix_fmt;
        int linesizes[4] = {0, 0, 0, 0};
        int err = av_image_fill_linesizes(linesizes, m_ctx->pix_fmt, FFALIGN(m_ctx->width, 64));
        if (err < 0)
            TOLBEK_PROC_FAIL_FF("Cannot allocate a picture", err);
        ptrdiff_t strides[4];
        for (int i = 0; i < 4; ++i)
            strides[i] = linesizes[i];
        size_t planeSizes[4] = {0, 0, 0, 0};
        err = av_image_fill_plane_sizes(planeSizes, m_ctx->pix_fmt, m_ctx->height, strides);
        if (err < 0)
            TOLBEK_PROC_FAIL_FF("Cannot allocate a picture", err);
        std::size_t total = 0;
        for (std::size_t size : planeSizes)
            total += size;
        dst->buf[0] = GetPooledBuffer(total + 64);
        if (!dst->buf[0])
            TOLBEK_PROC_FAIL("Out of memory for a picture");
        std::uint8_t* at = dst->buf[0]->data;
        for (int i = 0; i < 4 && planeSizes[i] > 0; ++i) {
            dst->data[i] = at;
            dst->linesize[i] = linesizes[i];
            at += planeSizes[i];
        }
        dst->extended_data = dst->data;
        return dst.release();
    }

    // BGRA to 4:2:0 (BT.601, limited range, or full range for the JPEG formats) in one pass, scaled
    // first when the size differs. False for the formats it has no path for.
    bool ConvertWithYuv(std::uint8_t const* src, int srcStride, int srcW, int srcH, AVFrame* dst)
    {
        const bool full = m_ctx->pix_fmt == AV_PIX_FMT_YUVJ420P;
        if (m_ctx->pix_fmt != AV_PIX_FMT_YUV420P && !full)
            return false;
        if (srcW != dst->width || srcH != dst->height) {
            const int stride = FFALIGN(dst->width * 4, 64);
            m_scaled.resize(static_cast<std::size_t>(stride) * dst->height);
            if (libyuv::ARGBScale(src, srcStride, srcW, srcH, m_scaled.data(), stride, dst->width, dst->height,
                                  libyuv::kFilterBilinear) != 0)
                TOLBEK_PROC_FAIL("Picture scaling failed");
            src = m_scaled.data();
            srcStride = stride;
        }
        const int err = (full ? libyuv::ARGBToJ420 : libyuv::ARGBToI420)(src, srcStride, dst->data[0], dst->linesize[0],
                                                                           dst->data[1], dst->linesize[1], dst->data[2],
                                                                           dst->linesize[2], dst->width, dst->height);
        if (err != 0)
            TOLBEK_PROC_FAIL("Picture conversion failed");
        return true;
    }

    // Any other format of the codec, through the picture scaler.
    void ConvertWithScale(IDataVideo& in, int srcW, int srcH, bool announced, AVFrame* dst)
    {
        Blob bytes = in.GetData();
        const std::uint8_t* srcPlanes[4] = {bytes.Data(), nullptr, nullptr, nullptr};
        const int srcStrides[4] = {in.GetRowLength() * 4, 0, 0, 0};
        AsProcessingError("Picture conversion failed", [&] {
            m_scaler.ScaleInto(srcPlanes, srcStrides, srcW, srcH, AV_PIX_FMT_BGRA, *dst,
                               announced ? PictureScaler::Filter::FastBilinear : PictureScaler::Filter::Bilinear);
        });
    }

    int m_inWidth = 0, m_inHeight = 0;
    PictureScaler m_scaler;
    std::vector<std::uint8_t> m_scaled;   // a picture scaled before conversion
    long long m_lastSlot = 0;
    bool m_lastMoved = false;
    bool m_haveSlot = false;
};

// ---------------------------------------------------------------------------------------------
class AudioEncoder : public InputEncoder<IStreamAudio, IDataAudio> {
public:
    AudioEncoder(boost::intrusive_ptr<IStreamAudio> input, Core::Property const& description)
        : InputEncoder(std::move(input), "Audio encoder without an input stream")
    {
        boost::intrusive_ptr<Conf::IFormatCodecAudio> in = m_input->GetFormatCodec();
        if (!in || in->GetSampleRate() <= 0 || in->GetChannelLayout() == 0)
            TOLBEK_PROC_FAIL("The audio encoder's input announces no sample rate or channel layout");

        AVCodec const* codec = FindEncoder(description, AVMEDIA_TYPE_AUDIO);
        CreateContext(codec);
        m_ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        m_ctx->sample_rate = static_cast<int>(in->GetSampleRate());
        if (av_channel_layout_from_mask(&m_ctx->ch_layout, in->GetChannelLayout()) < 0)
            TOLBEK_PROC_FAIL("Invalid channel layout for the audio encoder");
        m_ctx->time_base = AVRational{1, m_ctx->sample_rate};
        AVDictionary* options = nullptr;
        ApplyCommonSettings(m_ctx.get(), description, &options);
        if (codec->id == AV_CODEC_ID_AAC && m_ctx->bit_rate > 0) {
            // An AAC frame holds at most 6144 bits per channel.
            const long long limit = 6144LL * m_ctx->sample_rate / 1024 * m_ctx->ch_layout.nb_channels;
            m_ctx->bit_rate = std::min<long long>(m_ctx->bit_rate, limit);
        }
        OpenCodec(m_ctx.get(), &options);
        m_frameSize = m_ctx->frame_size > 0 ? m_ctx->frame_size : 1024;
        m_variableFrames = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || m_ctx->frame_size <= 0;
        m_smallLast = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
        AsProcessingError("Out of memory for the audio buffer", [this] {
            m_queue.reset(new AudioFrameQueue(m_ctx->sample_fmt, m_ctx->ch_layout, m_ctx->sample_rate));
        });

        boost::intrusive_ptr<Conf::IFormatCodecAudio> out = Conf::IFormatCodecAudio::Create();
        out->GetProperty().CopyDataFrom(description);
        out->SetSampleRate(m_ctx->sample_rate);
        out->SetChannelLayout(in->GetChannelLayout());
        out->SetSampleFormat(m_ctx->sample_fmt);
        Finish(out);
    }

    ~AudioEncoder() override { av_channel_layout_uninit(&m_inChannels); }

    AVRational GetFrameRate() const override { return AVRational{0, 1}; }

protected:
    void SendEnd() override
    {
        AsProcessingError("Sample conversion failed", [this] {
            if (m_resampler)
                Convert(nullptr, 0);   // what the converter still holds
            while (m_queue->Size() > 0)
                SendFromQueue(true);
        });
        SendEndToCodec();
    }

private:
    void Encode(IDataAudio& in) override
    {
        const long long count = in.GetSampleCount();
        if (count <= 0)
            return;
        const int channels = in.GetChannels();
        Blob data = in.GetData();
        if (channels <= 0 || in.GetSampleRate() <= 0 || data.Size() < static_cast<std::size_t>(count) * channels * 2)
            TOLBEK_PROC_FAIL("Invalid sound for encoding");
        Conf::ChannelLayout layout = 0;
        if (auto* ff = dynamic_cast<DataAudioFF*>(&in))
            layout = ff->GetChannelLayout();
        else
            layout = channels == 1 ? Conf::CHANNEL_LAYOUT_MONO : Conf::CHANNEL_LAYOUT_STEREO;
        AsProcessingError("Sample conversion failed", [&] {
            Prepare(layout, in.GetSampleRate());
            if (!m_haveStart) {
                Begin(in.GetTimeStamp());
                m_haveStart = true;
            } else {
                FollowStamp(in.GetTimeStamp());
            }
            const std::uint8_t* planes[1] = {data.Data()};
            Convert(planes, static_cast<int>(count));
            while (m_queue->Size() >= m_frameSize)
                SendFromQueue(false);
        });
        m_position = in.GetTimeStamp();
    }

    // The time line starts at 0 with the codec's priming, so that the file holds no sound before 0
    // and needs no edit list to put the first sample where its stamp says (AVI has none): frame
    // stamps run from the priming's length, a packet's stamp is its frame's minus the priming, and
    // a sample given to the codec as frame time t plays at t. Silence fills the time before the
    // first stamp; a first stamp inside the priming drops the few samples that would lie before it.
    void Begin(long long firstStamp)
    {
        const long long priming = std::max(0, m_ctx->initial_padding);
        const long long start = av_rescale_q(firstStamp, MICROSECONDS, m_ctx->time_base) - m_resampler->DelaySamples();
        m_nextPts = priming;
        const long long lead = start - priming;
        if (lead > 0)
            WriteSilence(lead);
        else
            m_skip = -lead;
    }

    // Where the next input sample will play, in samples: what the codec was given, what waits in
    // the queue and in the converter, less what is still to be dropped.
    long long NextPlayTime() const
    {
        return m_nextPts + m_queue->Size() + m_resampler->DelaySamples() - m_skip;
    }

    // Keeps the sound where its stamps say when the stamps and the sample count part: the sound
    // card's clock runs a little apart from the steady clock the stamps follow. The samples are
    // stretched or squeezed over at least a second (at most 0.2 %, far below what a listener
    // hears), never cut or repeated. A jump of the stamps (a gap the source reported, a shift after
    // a pause) is no drift: it is taken as the new reference, as before.
    void FollowStamp(long long stamp)
    {
        const int rate = m_ctx->sample_rate;
        const double apart = static_cast<double>(av_rescale_q(stamp, MICROSECONDS, m_ctx->time_base) - NextPlayTime());
        if (std::fabs(apart - m_reference) > 0.2 * rate) {
            m_reference = apart;
            return;
        }
        const double error = apart - m_reference;
        if (std::fabs(error) > 0.001 * rate) {
            const int delta = static_cast<int>(std::lround(error));
            const int distance = std::max(rate, std::abs(delta) * 500);
            m_resampler->Compensate(delta, distance);
            m_compensating = true;
        } else if (m_compensating) {
            m_resampler->Compensate(0, 0);
            m_compensating = false;
        }
    }

    void WriteSilence(long long samples)
    {
        while (samples > 0) {
            const int n = static_cast<int>(std::min<long long>(samples, m_frameSize));
            m_queue->WriteSilence(n);
            samples -= n;
            while (m_queue->Size() >= m_frameSize)
                SendFromQueue(false);
        }
    }

    // A converter for input of that layout and rate; what the one before still holds is kept.
    void Prepare(Conf::ChannelLayout layout, int rate)
    {
        if (m_resampler && layout == m_inLayout && rate == m_inRate)
            return;
        if (m_resampler)
            Convert(nullptr, 0);
        m_resampler.reset();
        av_channel_layout_uninit(&m_inChannels);
        if (av_channel_layout_from_mask(&m_inChannels, layout) < 0)
            TOLBEK_PROC_FAIL("Invalid channel layout of the sound");
        std::unique_ptr<AudioResampler> resampler(new AudioResampler(*m_queue));
        resampler->Prepare(m_inChannels, AV_SAMPLE_FMT_S16, rate);
        m_resampler = std::move(resampler);
        m_inLayout = layout;
        m_inRate = rate;
    }

    // Converts count samples (none and null planes: what the converter holds) into the queue.
    void Convert(const std::uint8_t** planes, int count)
    {
        if (planes)
            m_resampler->Convert(m_inChannels, AV_SAMPLE_FMT_S16, m_inRate, planes, count);
        else
            m_resampler->Flush();
        // Samples that would lie before the time line's start (see Begin); while any are left to
        // drop, nothing was kept, so they are the first ones queued.
        if (m_skip > 0) {
            const int skip = static_cast<int>(std::min<long long>(m_skip, m_queue->Size()));
            m_queue->Drop(skip);
            m_skip -= skip;
        }
    }

    void SendFromQueue(bool last)
    {
        const int take = std::min(m_queue->Size(), m_frameSize);
        if (take <= 0)
            return;
        // A short last frame is padded with silence when the codec needs whole frames.
        AVFramePtr frame =
            m_queue->Read((last && take < m_frameSize && !m_smallLast && !m_variableFrames) ? m_frameSize : take);
        frame->pts = m_nextPts;
        m_nextPts += take;
        Send(frame.get());
    }

    std::unique_ptr<AudioFrameQueue> m_queue;        // in the codec's form
    std::unique_ptr<AudioResampler> m_resampler;     // from the input's present form
    AVChannelLayout m_inChannels{};
    Conf::ChannelLayout m_inLayout = 0;
    int m_inRate = 0;
    int m_frameSize = 1024;
    bool m_variableFrames = false;
    bool m_smallLast = false;
    bool m_haveStart = false;
    long long m_nextPts = 0;
    long long m_skip = 0;        // samples still to drop at the start
    double m_reference = 0;      // stamps against sample count (samples) taken as in step
    bool m_compensating = false;
};

// ---------------------------------------------------------------------------------------------
class CodecFactory : public RefCounted<ICodecFactory> {
public:
    boost::intrusive_ptr<IEncoder> CreateVideoEncoder(boost::intrusive_ptr<IStreamVideo> input,
                                                      Core::Property const& description) override
    {
        return new VideoEncoder(std::move(input), description);
    }
    boost::intrusive_ptr<IEncoder> CreateAudioEncoder(boost::intrusive_ptr<IStreamAudio> input,
                                                      Core::Property const& description) override
    {
        return new AudioEncoder(std::move(input), description);
    }

};

} // namespace

boost::intrusive_ptr<ICodecFactory> GetDefaultCodecFactory()
{
    static boost::intrusive_ptr<ICodecFactory> factory(new CodecFactory());
    return factory;
}

} // namespace Proc
} // namespace Tolbek
