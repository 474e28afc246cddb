/*
 * Builds pull-style media filters on top of an input stream: one scales video pictures, one scales
 * the loudness of 16-bit audio, one converts audio to another sample rate and channel layout. A
 * caller gets a filter from the shared factory, sets it up, then calls Read repeatedly; each Read
 * pulls from the input stream and returns a block, or null at the end or after termination.
 * Settings sit behind a mutex or an atomic and are read once per block, so a change takes effect
 * from a later block. The converter also keeps state between reads, because its resampler holds
 * samples back and must be flushed once at the end.
 */
#include "sdk/proc/Filters.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include <libyuv/scale_argb.h>

#include "sdk/proc/AudioPipeline.h"
#include "sdk/proc/DataFF.h"
#include "sdk/proc/ProcessingError.h"
#include "sdk/proc/StreamBase.h"

namespace Tolbek {
namespace Proc {

// Gives the largest rectangle with the source's proportions that fits centred in the target.
// 1920x1080 into 640x480 compares 921600 with 691200, so the source is wider: height becomes 360
// and y becomes 60.
FitRect FitInside(int srcWidth, int srcHeight, int dstWidth, int dstHeight)
{
    // Sizes of zero or less get this rectangle at the origin, at least 1x1, so no later step
    // divides by zero.
    FitRect r{0, 0, std::max(dstWidth, 1), std::max(dstHeight, 1)};
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0)
        return r;
    // The cross products of two int sizes can pass 32 bits, so they are formed in 64.
    const long long sw = srcWidth, sh = srcHeight, dw = dstWidth, dh = dstHeight;
    if (sw * dh > dw * sh) {
        // Wider than the target: full width, bars above and below.
        r.width = dstWidth;
        // Adding half the divisor rounds to the nearest pixel, and the floor of 1 keeps a very
        // flat source from vanishing.
        r.height = static_cast<int>(std::max(1LL, (sh * dw + sw / 2) / sw));
    } else {
        // Taller or equal proportions: full height, bars left and right. 1080x1920 into 640x480
        // gives width 270 and x 185.
        r.height = dstHeight;
        r.width = static_cast<int>(std::max(1LL, (sw * dh + sh / 2) / sh));
    }
    r.width = std::min(r.width, dstWidth);
    r.height = std::min(r.height, dstHeight);
    // With an odd remainder the division rounds down, so the extra pixel goes to the right or
    // bottom bar: 5 spare rows give 2 above and 3 below.
    r.x = (dstWidth - r.width) / 2;
    r.y = (dstHeight - r.height) / 2;
    return r;
}

// Scales samples in place; count is the number of single values over the channels together, not of
// frames. 100 leaves the data untouched, and zero or less writes silence.
void ApplyVolumeS16(std::int16_t* samples, std::size_t count, int percent)
{
    if (percent == 100)
        return;
    if (percent <= 0) {
        std::memset(samples, 0, count * sizeof(std::int16_t));
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // The product is 64-bit so that a large percent cannot overflow before the clamp. 20000 at
        // 200 percent gives 40000 and is held at 32767 instead of wrapping to a negative value;
        // division drops the fraction towards zero, so -3 at 50 gives -1.
        const long long v = static_cast<long long>(samples[i]) * percent / 100;
        samples[i] = static_cast<std::int16_t>(std::clamp<long long>(v, -32768, 32767));
    }
}

namespace {

// ---------------------------------------------------------------------------------------------
class FilterResize : public VideoStreamBase<IFilterResize> {
public:
    explicit FilterResize(boost::intrusive_ptr<IStreamVideo> input) : m_input(std::move(input))
    {
        if (!m_input)
            TOLBEK_PROC_FAIL("Resize filter without an input stream");
    }

    void SetFrameSize(FrameSize kind) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_kind = kind;
    }
    FrameSize GetFrameSize() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_kind;
    }
    // Stores the size without switching to it: it applies only while the kind is
    // FRAME_SIZE_CUSTOM. A zero in either part of the pixel aspect becomes 1. The aspect goes into
    // the reported format only; Read scales by pixel counts.
    void SetCustomSize(std::uint32_t width, std::uint32_t height, std::uint32_t pixelNum, std::uint32_t pixelDen) override
    {
        if (width == 0 || height == 0 || width > 16384 || height > 16384)
            TOLBEK_PROC_FAIL("Invalid resize size " + std::to_string(width) + "x" + std::to_string(height));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_width = width;
        m_height = height;
        m_pixelNum = pixelNum ? pixelNum : 1;
        m_pixelDen = pixelDen ? pixelDen : 1;
    }
    void SetMode(Mode mode) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mode = mode;
    }
    Mode GetMode() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mode;
    }

    // Describes what Read delivers: the custom size if one is in force, else the input's size with
    // square pixels.
    boost::intrusive_ptr<Conf::IFormatCodecVideo> GetFormatCodec() const override
    {
        // Asked before the lock is taken, so the input is not called while m_mutex is held.
        boost::intrusive_ptr<Conf::IFormatCodecVideo> in = m_input->GetFormatCodec();
        boost::intrusive_ptr<Conf::IFormatCodecVideo> out = Conf::IFormatCodecVideo::Create();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_kind == FRAME_SIZE_CUSTOM && m_width && m_height) {
            out->InitByPixelAspect(m_width, m_height, m_pixelNum, m_pixelDen);
        } else if (in) {
            out->InitByPixelAspect(static_cast<std::uint32_t>(in->GetWidth()), static_cast<std::uint32_t>(in->GetHeight()), 1, 1);
        }
        if (in) {
            auto const& p = in->GetProperty();
            auto num = p.FindChild(Conf::IFormatCodecVideo::TAG_FRAME_RATE_NUM);
            auto den = p.FindChild(Conf::IFormatCodecVideo::TAG_FRAME_RATE_DEN);
            // The frame rate is passed on only when both parts are present as 64-bit integers;
            // otherwise it is left unset.
            if (num != p.end() && den != p.end() && num->GetType() == PROPERTY_INT64 && den->GetType() == PROPERTY_INT64)
                out->SetFrameRate(static_cast<std::uint32_t>(num->GetInt64()), static_cast<std::uint32_t>(den->GetInt64()));
        }
        out->GetProperty().Replace(Core::Property(Conf::IFormatCodecVideo::TAG_PIX_FMT, static_cast<long long>(AV_PIX_FMT_BGRA)));
        return out;
    }

    // Returns the input picture itself when its size already matches, otherwise a new picture with
    // the same time stamp and duration.
    boost::intrusive_ptr<IDataVideo> Read() override
    {
        if (IsTerminated())
            return nullptr;
        boost::intrusive_ptr<IDataVideo> in = m_input->Read();
        if (!in)
            return nullptr;
        int dstW, dstH;
        Mode mode;
        {
            // Size and mode are copied under one lock so that a picture never mixes old and new
            // settings, and the scaling runs without it.
            std::lock_guard<std::mutex> lock(m_mutex);
            const bool custom = m_kind == FRAME_SIZE_CUSTOM && m_width && m_height;
            dstW = custom ? static_cast<int>(m_width) : in->GetWidth();
            dstH = custom ? static_cast<int>(m_height) : in->GetHeight();
            mode = m_mode;
        }
        m_position = in->GetTimeStamp();
        const int srcW = in->GetWidth(), srcH = in->GetHeight();
        if (srcW == dstW && srcH == dstH)
            return in;
        // The scaler reads srcW by srcH pixels from the buffer, so its rows must be at least that
        // long and that many.
        if (srcW <= 0 || srcH <= 0 || in->GetRowLength() < srcW || in->GetRowCount() < srcH)
            TOLBEK_PROC_FAIL("Invalid picture for resizing");

        boost::intrusive_ptr<DataVideoFF> out =
            DataVideoFF::CreateUninitialized(static_cast<std::uint32_t>(dstW), static_cast<std::uint32_t>(dstH));
        AVFrame* f = out->GetFrame();
        // Outside MODE_AUTO the rectangle stays the whole target and the picture is stretched to
        // it. In MODE_AUTO the bars need painting because the new picture starts uninitialized.
        FitRect rect{0, 0, dstW, dstH};
        if (mode == MODE_AUTO) {
            rect = FitInside(srcW, srcH, dstW, dstH);
            FillBars(f, rect);
        }
        Blob src = in->GetData();
        // Row offsets use the line size in bytes, which may exceed width times 4; a pixel takes 4
        // bytes.
        std::uint8_t* dst = f->data[0] + static_cast<std::ptrdiff_t>(rect.y) * f->linesize[0] + rect.x * 4;
        if (libyuv::ARGBScale(src.Data(), in->GetRowLength() * 4, srcW, srcH, dst, f->linesize[0], rect.width,
                              rect.height, libyuv::kFilterBilinear) != 0)
            TOLBEK_PROC_FAIL("Picture scaling failed");
        out->SetTimeStamp(in->GetTimeStamp());
        out->SetDuration(in->GetDuration());
        return out;
    }

private:
    // Paints rows y0 up to but not including y1, columns x0 up to but not including x1. Empty
    // ranges paint nothing, so callers need no check for missing bars.
    static void FillRows(AVFrame* f, int y0, int y1, int x0, int x1)
    {
        for (int y = y0; y < y1; ++y) {
            std::uint32_t* row = reinterpret_cast<std::uint32_t*>(f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0]);
            std::fill(row + x0, row + x1, 0xFF000000u); // B, G, R 0 and alpha 255 in memory order
        }
    }
    // Top and bottom bars span the full width; the side bars cover only the picture's rows, so no
    // pixel is painted twice. For a 360-row picture at y 60 in 480 rows, the bars are rows 0 to 59
    // and 420 to 479.
    static void FillBars(AVFrame* f, FitRect const& r)
    {
        FillRows(f, 0, r.y, 0, f->width);
        FillRows(f, r.y + r.height, f->height, 0, f->width);
        FillRows(f, r.y, r.y + r.height, 0, r.x);
        FillRows(f, r.y, r.y + r.height, r.x + r.width, f->width);
    }

    boost::intrusive_ptr<IStreamVideo> m_input;
    mutable std::mutex m_mutex;
    FrameSize m_kind = FRAME_SIZE_ORIGINAL;
    Mode m_mode = MODE_AUTO;
    std::uint32_t m_width = 0, m_height = 0, m_pixelNum = 1, m_pixelDen = 1;
};

// ---------------------------------------------------------------------------------------------
class FilterAudioVolume : public AudioStreamBase<IFilterAudioVolume> {
public:
    explicit FilterAudioVolume(boost::intrusive_ptr<IStreamAudio> input) : m_input(std::move(input))
    {
        if (!m_input)
            TOLBEK_PROC_FAIL("Volume filter without an input stream");
    }

    // Negative levels become 0, which is silence. There is no upper limit, since ApplyVolumeS16
    // saturates.
    void SetLevel(int percent) override { m_level = std::max(percent, 0); }
    int GetLevel() const override { return m_level.load(); }

    boost::intrusive_ptr<Conf::IFormatCodecAudio> GetFormatCodec() const override { return m_input->GetFormatCodec(); }

    boost::intrusive_ptr<IDataAudio> Read() override
    {
        if (IsTerminated())
            return nullptr;
        boost::intrusive_ptr<IDataAudio> in = m_input->Read();
        if (!in)
            return nullptr;
        m_position = in->GetTimeStamp();
        // Loaded once so that a whole block gets the same level.
        const int level = m_level.load();
        if (level != 100) {
            Blob data = in->GetData();
            // Writes through the blob and then hands on the input block, so this relies on GetData
            // giving the block's own memory. The byte size is halved because a sample takes two
            // bytes.
            ApplyVolumeS16(reinterpret_cast<std::int16_t*>(data.Data()), data.Size() / 2, level);
        }
        return in;
    }

private:
    boost::intrusive_ptr<IStreamAudio> m_input;
    std::atomic<int> m_level{DEFAULT_LEVEL};
};

// ---------------------------------------------------------------------------------------------
class FilterResample : public AudioStreamBase<IFilterResample> {
public:
    explicit FilterResample(boost::intrusive_ptr<IStreamAudio> input) : m_input(std::move(input))
    {
        if (!m_input)
            TOLBEK_PROC_FAIL("Format converter without an input stream");
    }

    ~FilterResample() override { av_channel_layout_uninit(&m_inChannels); }

    // The checks come before any assignment, so a rejected call leaves the previous format in
    // force. The layout is a mask with one bit per channel, and 1 to 8 channels are accepted.
    void SetOutputFormat(Conf::ChannelLayout layout, int sampleRate, std::string const& sampleFormat) override
    {
        if (sampleFormat != Conf::IFormatCodecAudio::TAG_SAMPLE_FMT_S16)
            TOLBEK_PROC_FAIL("Unsupported output sample format \"" + sampleFormat + "\"");
        if (layout == 0 || av_popcount64(layout) <= 0 || av_popcount64(layout) > 8)
            TOLBEK_PROC_FAIL("Invalid output channel layout " + std::to_string(layout));
        if (sampleRate <= 0 || sampleRate > 768000)
            TOLBEK_PROC_FAIL("Invalid output sample rate " + std::to_string(sampleRate));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outLayout = layout;
        m_outRate = sampleRate;
        m_haveOutput = true;
    }

    boost::intrusive_ptr<Conf::IFormatCodecAudio> GetFormatCodec() const override
    {
        {
            // The inner scope releases the lock before the input is asked for its format.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_haveOutput) {
                boost::intrusive_ptr<Conf::IFormatCodecAudio> out = Conf::IFormatCodecAudio::Create();
                out->SetSampleRate(m_outRate);
                out->SetChannelLayout(m_outLayout);
                out->SetSampleFormat(AV_SAMPLE_FMT_S16);
                return out;
            }
        }
        return m_input->GetFormatCodec();
    }

    // Passes blocks through until an output format is set, then converts. The loop is needed
    // because the resampler may take in a block and give nothing yet; reading goes on until there
    // are samples or the input ends.
    boost::intrusive_ptr<IDataAudio> Read() override
    {
        Conf::ChannelLayout outLayout;
        int outRate;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_haveOutput)
                return IsTerminated() ? nullptr : m_input->Read();
            outLayout = m_outLayout;
            outRate = m_outRate;
        }
        for (;;) {
            if (m_flushed)
                return nullptr;
            // Termination is handled like the end of the input, so samples still held are
            // delivered once before null.
            boost::intrusive_ptr<IDataAudio> in = IsTerminated() ? nullptr : m_input->Read();
            if (!in) {
                // Set before flushing, so the tail is produced a single time and later calls
                // return null.
                m_flushed = true;
                if (!m_resampler)
                    return nullptr;
                // The delay must be read before the flush empties the resampler. If the last block
                // ended at 1000000 and 500 microseconds are held, the tail is stamped 999500.
                const long long delayUs = m_resampler->DelayMicroseconds();
                boost::intrusive_ptr<DataAudioFF> rest = Convert(nullptr, 0, m_lastEnd - delayUs, outLayout, outRate);
                return rest && rest->GetSampleCount() > 0 ? rest : nullptr;
            }
            m_position = in->GetTimeStamp();
            Conf::ChannelLayout inLayout = Conf::CHANNEL_LAYOUT_MONO;
            if (auto* ff = dynamic_cast<DataAudioFF*>(in.get()))
                inLayout = ff->GetChannelLayout();
            else {
                // Other block types give only a channel count, so the default layout for it is
                // assumed, such as stereo for 2. A count without a native default gives mask 0,
                // which cannot equal the output layout and makes Prepare fail.
                AVChannelLayout def;
                av_channel_layout_default(&def, in->GetChannels());
                inLayout = def.order == AV_CHANNEL_ORDER_NATIVE ? def.u.mask : 0;
                av_channel_layout_uninit(&def);
            }
            // Matching input skips conversion only while no resampler exists; after that, blocks
            // keep going through the conversion path.
            if (inLayout == outLayout && in->GetSampleRate() == outRate && !m_resampler)
                return in;
            Prepare(inLayout, in->GetSampleRate(), outLayout, outRate);
            m_lastEnd = in->GetTimeStamp() + in->GetDuration();
            Blob data = in->GetData();
            // One plane is enough because these samples are interleaved.
            const std::uint8_t* planes[1] = {data.Data()};
            // Output begins with samples held from earlier blocks, so its stamp lies before the
            // input's by that delay: a block at 20000 with 1000 held gives 19000. It is measured
            // before Convert adds new samples.
            const long long delayUs = m_resampler->DelayMicroseconds();
            boost::intrusive_ptr<DataAudioFF> out =
                Convert(planes, static_cast<int>(in->GetSampleCount()), in->GetTimeStamp() - delayUs, outLayout, outRate);
            if (out && out->GetSampleCount() > 0)
                return out;
        }
    }

private:
    // A conversion between those forms; one for other forms before is dropped with what it held.
    void Prepare(Conf::ChannelLayout inLayout, int inRate, Conf::ChannelLayout outLayout, int outRate)
    {
        // Reusing the resampler while the forms stay equal keeps the samples it holds, so
        // consecutive blocks join without gaps.
        if (m_resampler && m_inMask == inLayout && m_inRate == inRate && m_outMaskSetUp == outLayout &&
            m_outRateSetUp == outRate)
            return;
        // The resampler goes first because it was built on a reference to the queue.
        m_resampler.reset();
        m_queue.reset();
        av_channel_layout_uninit(&m_inChannels);
        AVChannelLayout out;
        if (av_channel_layout_from_mask(&m_inChannels, inLayout) < 0 || av_channel_layout_from_mask(&out, outLayout) < 0)
            TOLBEK_PROC_FAIL("Invalid channel layout for format conversion");
        try {
            // Both objects are built in locals, so if either step throws, the members stay null
            // and the next Read sets up again.
            std::unique_ptr<AudioFrameQueue> queue(new AudioFrameQueue(AV_SAMPLE_FMT_S16, out, outRate));
            av_channel_layout_uninit(&out);
            std::unique_ptr<AudioResampler> resampler(new AudioResampler(*queue));
            resampler->Prepare(m_inChannels, AV_SAMPLE_FMT_S16, inRate);
            // Moving the pointer does not move the queue itself, so the resampler's reference
            // stays valid.
            m_queue = std::move(queue);
            m_resampler = std::move(resampler);
        } catch (MediaPipelineError const& e) {
            av_channel_layout_uninit(&out);
            TOLBEK_PROC_FAIL(std::string("Cannot set up format conversion: ") + e.what());
        }
        // Recorded only after success, so these values describe the resampler that now exists.
        m_inMask = inLayout;
        m_inRate = inRate;
        m_outMaskSetUp = outLayout;
        m_outRateSetUp = outRate;
    }

    // Converts count samples (none and null planes: what the conversion holds) into one run.
    boost::intrusive_ptr<DataAudioFF> Convert(const std::uint8_t** planes, int count, long long stamp,
                                              Conf::ChannelLayout outLayout, int outRate)
    {
        boost::intrusive_ptr<DataAudioFF> out;
        try {
            if (planes)
                m_resampler->Convert(m_inChannels, AV_SAMPLE_FMT_S16, m_inRate, planes, count);
            else
                m_resampler->Flush();
            // The resampler puts its output in the queue; taking the full size leaves nothing over
            // that would upset the next block's stamp.
            const int n = m_queue->Size();
            // Room for at least one sample is requested even when nothing came out; SetSampleCount
            // then stores the true count, and Read tests it for zero.
            out = DataAudioFF::CreateBySamples(outLayout, outRate, std::max(n, 1));
            if (n > 0) {
                AVFramePtr converted = m_queue->Read(n);
                // n counts samples per channel, so 1024 stereo samples copy 4096 bytes.
                std::memcpy(out->GetFrame()->data[0], converted->data[0],
                            static_cast<std::size_t>(n) * m_queue->Layout().nb_channels * sizeof(std::int16_t));
            }
            out->SetSampleCount(n);
        } catch (MediaPipelineError const& e) {
            TOLBEK_PROC_FAIL(std::string("Format conversion failed: ") + e.what());
        }
        out->SetTimeStamp(stamp);
        return out;
    }

    boost::intrusive_ptr<IStreamAudio> m_input;
    // Guards only the three output settings below. The conversion state after them is used by Read
    // without the lock, so Read needs one caller at a time.
    mutable std::mutex m_mutex;
    bool m_haveOutput = false;
    Conf::ChannelLayout m_outLayout = 0;
    int m_outRate = 0;

    // Declared before the resampler so that it is destroyed after it, as the resampler refers to
    // it.
    std::unique_ptr<AudioFrameQueue> m_queue;      // in the output's form
    std::unique_ptr<AudioResampler> m_resampler;
    // Starts zeroed so that uninit is valid even if no conversion was ever set up.
    AVChannelLayout m_inChannels{};
    Conf::ChannelLayout m_inMask = 0, m_outMaskSetUp = 0;
    int m_inRate = 0, m_outRateSetUp = 0;
    // End time of the latest input block, from which the flushed tail is stamped.
    long long m_lastEnd = 0;
    bool m_flushed = false;
};

// ---------------------------------------------------------------------------------------------
class FilterFactory : public RefCounted<IFilterFactory> {
public:
    boost::intrusive_ptr<IFilterResize> CreateResize(boost::intrusive_ptr<IStreamVideo> input) override
    {
        // The returned pointer takes the first reference. A null input is rejected by the filter's
        // constructor, here and in the two methods below.
        return new FilterResize(std::move(input));
    }
    boost::intrusive_ptr<IFilterAudioVolume> CreateAudioVolume(boost::intrusive_ptr<IStreamAudio> input) override
    {
        return new FilterAudioVolume(std::move(input));
    }
    boost::intrusive_ptr<IFilterResample> CreateAudioFormatConverter(boost::intrusive_ptr<IStreamAudio> input) override
    {
        return new FilterResample(std::move(input));
    }

};

} // namespace

boost::intrusive_ptr<IFilterFactory> GetDefaultFilterFactory()
{
    // Built on the first call, with initialization that is thread-safe by the language; later
    // callers share this one factory, which has no state of its own.
    static boost::intrusive_ptr<IFilterFactory> factory(new FilterFactory());
    return factory;
}

} // namespace Proc
} // namespace Tolbek
