/*
 * Keeps codec settings as leaves of a property tree and translates between FFmpeg's numeric ids
 * and the texts stored there. The getters read the tree on each call, so they follow edits made
 * through GetProperty, and a missing leaf yields a neutral value such as 0 or empty text.
 * CreateDataHelper builds on the Create methods and the codec-id lookup to give a description with
 * defaults. The conversion functions at namespace level need no description.
 */
#include "sdk/conf/FormatCodec.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include "sdk/core/PropertyLeaf.h"

namespace Tolbek {
namespace Conf {

namespace {

// Makes the interfaces instantiable by adding the reference counting. The base constructor names
// the tree "codec"; the name given here replaces it with the text of the matching preset key.
template <class Interface>
class DescriptionImpl : public RefCounted<Interface> {
public:
    explicit DescriptionImpl(std::string const& name) { this->m_property.SetName(name); }

private:
};

} // namespace

std::string IFormatCodec::GetCodecID() const { return Core::ChildText(GetProperty(), TAG_CODEC_ID); }

void IFormatCodec::SetCodecID(std::string const& id) { GetProperty().Replace(Core::Property(TAG_CODEC_ID, id)); }

std::string IFormatCodec::GetCodecName() const { return Core::ChildText(GetProperty(), TAG_NAME); }

long long IFormatCodec::GetBitrate() const { return Core::ChildInt64(GetProperty(), TAG_BITRATE, 0); }

bool IFormatCodec::GetGlobalHeader() const { return Core::ChildBool(GetProperty(), TAG_GLOBAL_HEADER); }

boost::intrusive_ptr<IFormatCodecVideo> IFormatCodecVideo::Create() { return new DescriptionImpl<IFormatCodecVideo>("video_codec"); }

void IFormatCodecVideo::InitByPixelAspect(std::uint32_t width, std::uint32_t height, std::uint32_t pixelNum, std::uint32_t pixelDen)
{
    m_property.Replace(Core::Property(TAG_WIDTH, static_cast<long long>(width)));
    m_property.Replace(Core::Property(TAG_HEIGHT, static_cast<long long>(height)));
    // A zero on either side of the pixel shape is stored as 1/1, square pixels.
    if (pixelNum == 0 || pixelDen == 0)
        pixelNum = pixelDen = 1;
    m_property.Replace(Core::Property(TAG_PIXEL_ASPECT_NUM, static_cast<long long>(pixelNum)));
    m_property.Replace(Core::Property(TAG_PIXEL_ASPECT_DEN, static_cast<long long>(pixelDen)));
}

void IFormatCodecVideo::InitByFrameAspect(std::uint32_t width, std::uint32_t height, std::uint32_t frameNum, std::uint32_t frameDen)
{
    // pixel shape = frame shape / (width / height)
    AVRational par{1, 1};
    // A 720x576 picture shown at 16/9 gives 16 * 576 : 9 * 720 = 9216 : 6480, reduced to 64/45. A
    // zero input keeps 1/1. The limit of 1 << 30 keeps both terms within an int.
    if (width != 0 && height != 0 && frameNum != 0 && frameDen != 0)
        av_reduce(&par.num, &par.den, static_cast<int64_t>(frameNum) * height, static_cast<int64_t>(frameDen) * width, 1 << 30);
    InitByPixelAspect(width, height, static_cast<std::uint32_t>(par.num), static_cast<std::uint32_t>(par.den));
}

// Kept as two integers so that rates such as 30000/1001 stay exact. Zeros are stored as given, and
// GetFrameRate then reports 0.
void IFormatCodecVideo::SetFrameRate(std::uint32_t num, std::uint32_t den)
{
    m_property.Replace(Core::Property(TAG_FRAME_RATE_NUM, static_cast<long long>(num)));
    m_property.Replace(Core::Property(TAG_FRAME_RATE_DEN, static_cast<long long>(den)));
}

long long IFormatCodecVideo::GetWidth() const { return Core::ChildInt64(GetProperty(), TAG_WIDTH, 0); }
long long IFormatCodecVideo::GetHeight() const { return Core::ChildInt64(GetProperty(), TAG_HEIGHT, 0); }
int IFormatCodecVideo::GetPixelFormat() const
{
    return static_cast<int>(Core::ChildInt64(GetProperty(), TAG_PIX_FMT, AV_PIX_FMT_NONE));
}
double IFormatCodecVideo::GetFrameRate() const
{
    const long long num = Core::ChildInt64(GetProperty(), TAG_FRAME_RATE_NUM, 0);
    const long long den = Core::ChildInt64(GetProperty(), TAG_FRAME_RATE_DEN, 1);
    // A missing denominator counts as 1, so a lone numerator of 25 reads as 25.0.
    if (num <= 0 || den <= 0)
        return 0.0;
    return static_cast<double>(num) / static_cast<double>(den);
}

boost::intrusive_ptr<IFormatCodecAudio> IFormatCodecAudio::Create() { return new DescriptionImpl<IFormatCodecAudio>("audio_codec"); }

// The layout is stored as its FFmpeg name, not as the mask. A layout of 0 stores empty text, which
// reads back as 0.
void IFormatCodecAudio::SetChannelLayout(ChannelLayout layout)
{
    m_property.Replace(Core::Property(TAG_LAYOUT, ChannelLayoutName(layout)));
}

void IFormatCodecAudio::SetSampleFormat(int sampleFormat)
{
    m_property.Replace(Core::Property(TAG_SAMPLE_FMT, SampleFormatName(sampleFormat)));
}

void IFormatCodecAudio::SetSampleRate(long long rate) { m_property.Replace(Core::Property(TAG_SAMPLE_RATE, rate)); }

ChannelLayout IFormatCodecAudio::GetChannelLayout() const
{
    return ChannelLayoutFromName(Core::ChildText(GetProperty(), TAG_LAYOUT));
}
int IFormatCodecAudio::GetChannels() const
{
    const ChannelLayout layout = GetChannelLayout();
    return layout == 0 ? 0 : av_popcount64(layout);
}
int IFormatCodecAudio::GetSampleFormat() const
{
    return SampleFormatFromName(Core::ChildText(GetProperty(), TAG_SAMPLE_FMT));
}
long long IFormatCodecAudio::GetSampleRate() const { return Core::ChildInt64(GetProperty(), TAG_SAMPLE_RATE, 0); }

std::string ChannelLayoutName(ChannelLayout layout)
{
    if (layout == 0)
        return std::string();
    AVChannelLayout ch;
    if (av_channel_layout_from_mask(&ch, layout) < 0)
        return std::string();
    char buffer[128] = {0};
    const int n = av_channel_layout_describe(&ch, buffer, sizeof buffer);
    // Released before the result is checked, so the failing path frees it too.
    av_channel_layout_uninit(&ch);
    if (n < 0)
        return std::string();
    return buffer;
}

ChannelLayout ChannelLayoutFromName(std::string const& name)
{
    if (name.empty())
        return 0;
    AVChannelLayout ch;
    if (av_channel_layout_from_string(&ch, name.c_str()) < 0)
        return 0;
    ChannelLayout mask = 0;
    // Only a natively ordered layout is read as a mask. Text such as "2 channels" gives just a
    // count, which is mapped to the usual mask for one or two channels; other counts give 0.
    if (ch.order == AV_CHANNEL_ORDER_NATIVE)
        mask = ch.u.mask;
    else
        mask = ch.nb_channels == 1 ? CHANNEL_LAYOUT_MONO : (ch.nb_channels == 2 ? CHANNEL_LAYOUT_STEREO : 0);
    av_channel_layout_uninit(&ch);
    return mask;
}

std::string SampleFormatName(int sampleFormat)
{
    char const* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(sampleFormat));
    return name ? std::string(name) : std::string();
}

int SampleFormatFromName(std::string const& name)
{
    if (name.empty())
        return AV_SAMPLE_FMT_NONE;
    return av_get_sample_fmt(name.c_str());
}

std::string CodecIDToTextID(int codecId)
{
    if (codecId == AV_CODEC_ID_NONE)
        return std::string();
    AVCodecDescriptor const* d = avcodec_descriptor_get(static_cast<AVCodecID>(codecId));
    return d ? std::string(d->name) : std::string();
}

// Reverse of CodecIDToTextID. An encoder name such as "libx264" is no codec name and gives 0, on
// which EncoderFor turns to a lookup by encoder name.
int TextIDToCodecID(std::string const& textId)
{
    if (textId.empty())
        return AV_CODEC_ID_NONE;
    AVCodecDescriptor const* d = avcodec_descriptor_get_by_name(textId.c_str());
    return d ? d->id : AV_CODEC_ID_NONE;
}

// Multiplies pixels per second by a bit cost for the codec: 1920x1080 H.264 at 25 frames per
// second gives 2073600 * 25 * 0.07 = 3628800.
long long GetDefaultVideoBitrate(std::string const& codecId, long long width, long long height, double frameRate, int quality)
{
    // Bits per pixel and frame at normal quality. Intra-only codecs need several times more.
    double bitsPerPixel = 0.07;
    if (codecId == IFormatCodecVideo::CODEC_ID_MJPEG)
        bitsPerPixel = 0.5;
    else if (codecId == IFormatCodecVideo::CODEC_ID_MPEG4)
        bitsPerPixel = 0.1;
    // Quality 0 scales the cost by 0.25, 50 by 1.125 and 100 by 2; larger values count as 100 and
    // negative ones leave the cost unscaled.
    if (quality >= 0)
        bitsPerPixel *= 0.25 + 1.75 * std::min(quality, 100) / 100.0;
    // The negated comparison also catches NaN, which a plain test for <= 0 would let through.
    if (!(frameRate > 0.0) || !std::isfinite(frameRate))
        frameRate = 25.0;
    // Clamping each side keeps two negative sizes from multiplying to a positive area.
    const double pixels = static_cast<double>(std::max(width, 0LL)) * static_cast<double>(std::max(height, 0LL));
    const double bitrate = pixels * frameRate * bitsPerPixel;
    // The cap comes before the cast, since converting a double beyond the range of long long is
    // undefined. A 320x240 H.264 picture at 10 frames per second works out at 53760 and is raised
    // to 100000.
    return std::max(100000LL, static_cast<long long>(std::min(bitrate, 4.0e9)));
}

boost::intrusive_ptr<IFormatCodec> CreateDataHelper(std::string const& key, std::string const& codecId)
{
    const int id = TextIDToCodecID(codecId);
    AVCodec const* encoder = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(static_cast<AVCodecID>(id));
    if (key == PresetKeys::KEY_FILTER_VIDEO_CODEC) {
        // The type check turns away a codec of the other kind, for example "aac" under the video
        // key.
        if (!encoder || encoder->type != AVMEDIA_TYPE_VIDEO)
            BOOST_THROW_EXCEPTION(Exception() << TagDescription("No video encoder for codec \"" + codecId + "\""));
        boost::intrusive_ptr<IFormatCodecVideo> d = IFormatCodecVideo::Create();
        Core::Property& p = d->GetProperty();
        p.Replace(Core::Property(IFormatCodec::TAG_CODEC_ID, codecId));
        // This encoder belongs to the codec, so EncoderFor keeps it and does not go on to its own
        // preferences.
        p.Replace(Core::Property(IFormatCodec::TAG_NAME, std::string(encoder->name)));
        // No bit rate is set beside the mode, because the picture size is not known yet; Rebuild
        // works out a default from it later.
        p.Replace(Core::Property(IFormatCodec::TAG_BITRATE_MODE, IFormatCodec::TAG_BITRATE_MODE_VBR));
        p.Replace(Core::Property(IFormatCodec::TAG_GLOBAL_HEADER, false));
        Core::Property& options = p.SetChild(IFormatCodec::TAG_CODEC_OPTIONS_ENCODE);
        if (codecId == IFormatCodecVideo::CODEC_ID_H264)
            options.Replace(Core::Property(IFormatCodec::TAG_PRESET, IFormatCodecVideo::TAG_X264_PRESET_MEDIUM));
        return d;
    }
    if (key == PresetKeys::KEY_FILTER_AUDIO_CODEC) {
        if (!encoder || encoder->type != AVMEDIA_TYPE_AUDIO)
            BOOST_THROW_EXCEPTION(Exception() << TagDescription("No audio encoder for codec \"" + codecId + "\""));
        boost::intrusive_ptr<IFormatCodecAudio> d = IFormatCodecAudio::Create();
        Core::Property& p = d->GetProperty();
        p.Replace(Core::Property(IFormatCodec::TAG_CODEC_ID, codecId));
        p.Replace(Core::Property(IFormatCodec::TAG_NAME, std::string(encoder->name)));
        p.Replace(Core::Property(IFormatCodec::TAG_BITRATE_MODE, IFormatCodec::TAG_BITRATE_MODE_VBR));
        p.Replace(Core::Property(IFormatCodec::TAG_GLOBAL_HEADER, false));
        // Creates the options node empty, as audio gets no default encoder options here.
        p.SetChild(IFormatCodec::TAG_CODEC_OPTIONS_ENCODE);
        return d;
    }
    BOOST_THROW_EXCEPTION(Exception() << TagDescription("Unknown codec key \"" + key + "\""));
}

} // namespace Conf
} // namespace Tolbek
