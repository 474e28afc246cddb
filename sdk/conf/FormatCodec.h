#pragma once

// Descriptions of codecs: property trees with named tags, wrapped in small reference-counted
// objects. Every value is a leaf of the description's tree, so a description can be stored in a
// preset, copied and edited like any other property tree.

#include <cstdint>
#include <string>

#include <boost/intrusive_ptr.hpp>

#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Conf {

// An FFmpeg channel-layout mask (AV_CH_LAYOUT_MONO is 4, AV_CH_LAYOUT_STEREO is 3).
typedef std::uint64_t ChannelLayout;
static constexpr ChannelLayout CHANNEL_LAYOUT_MONO = 0x4;
static constexpr ChannelLayout CHANNEL_LAYOUT_STEREO = 0x3;

// The tags shared by video and audio codec descriptions.
class IFormatCodec : public virtual IRefCountable {
public:
    // Codec identifier as text: FFmpeg's codec name ("h264", "mjpeg", "aac"), see CodecIDToTextID.
    static inline const std::string TAG_CODEC_ID = "codec_id";
    // Name of the encoder implementation to use; empty or missing takes FFmpeg's default encoder
    // of the codec. A name FFmpeg does not know also falls back to the default encoder.
    static inline const std::string TAG_NAME = "codec_name";
    // Bit rate in bits per second (int64) and how it is kept.
    static inline const std::string TAG_BITRATE = "bitrate";
    static inline const std::string TAG_BITRATE_MODE = "bitrate_mode";
    static inline const std::string TAG_BITRATE_MODE_CBR = "cbr";
    static inline const std::string TAG_BITRATE_MODE_VBR = "vbr";
    // Constant quality (int64, codec scale) used instead of the bit rate in quality mode.
    static inline const std::string TAG_QUALITY = "quality";
    static inline const std::string TAG_BITRATE_MODE_QUALITY = "quality";
    // bool: codec headers kept apart from the frames (needed by MP4).
    static inline const std::string TAG_GLOBAL_HEADER = "global_header";
    static inline const std::string TAG_TWO_PASS_ENCODING = "two_pass_encoding";
    static inline const std::string TAG_LOSSLESS = "lossless";
    // Node of encoder options (text leaves handed to the encoder's private options).
    static inline const std::string TAG_CODEC_OPTIONS_ENCODE = "codec_options_encode";
    static inline const std::string TAG_PRESET = "preset";
    static inline const std::string TAG_PROFILE = "profile";

    ~IFormatCodec() override = default;

    // The description's tree; every tag is a child of it.
    Core::Property& GetProperty() { return m_property; }
    Core::Property const& GetProperty() const { return m_property; }

    // The codec identifier, "" when unset.
    std::string GetCodecID() const;
    void SetCodecID(std::string const& id);
    std::string GetCodecName() const;
    long long GetBitrate() const;             // 0 when unset
    bool GetGlobalHeader() const;             // false when unset

protected:
    IFormatCodec() : m_property("codec") {}

    Core::Property m_property;
};

class IFormatCodecVideo : public virtual IFormatCodec {
public:
    static inline const std::string CODEC_ID_H264 = "h264";
    static inline const std::string CODEC_ID_MJPEG = "mjpeg";
    static inline const std::string CODEC_ID_MPEG4 = "mpeg4";

    static inline const std::string TAG_WIDTH = "width";                 // int64 pixels
    static inline const std::string TAG_HEIGHT = "height";               // int64 pixels
    static inline const std::string TAG_PIX_FMT = "pix_fmt";             // int64, an AVPixelFormat
    static inline const std::string TAG_FRAME_RATE_NUM = "frame_rate_num";
    static inline const std::string TAG_FRAME_RATE_DEN = "frame_rate_den";
    static inline const std::string TAG_PIXEL_ASPECT_NUM = "pixel_aspect_num";
    static inline const std::string TAG_PIXEL_ASPECT_DEN = "pixel_aspect_den";

    // Values of the x264 options under TAG_CODEC_OPTIONS_ENCODE.
    static inline const std::string TAG_X264_PRESET_ULTRAFAST = "ultrafast";
    static inline const std::string TAG_X264_PRESET_VERYFAST = "veryfast";
    static inline const std::string TAG_X264_PRESET_MEDIUM = "medium";
    static inline const std::string TAG_X264_PROFILE_BASELINE = "baseline";
    static inline const std::string TAG_X264_PROFILE_MAIN = "main";
    static inline const std::string TAG_X264_PROFILE_HIGH = "high";
    static inline const std::string TAG_X264_TUNE = "tune";
    static inline const std::string TAG_X264_TUNE_FASTDECODE = "fastdecode";
    static inline const std::string TAG_X264_TUNE_ZEROLATENCY = "zerolatency";

    // A new, empty video description (a node named "video_codec").
    static boost::intrusive_ptr<IFormatCodecVideo> Create();

    ~IFormatCodecVideo() override = default;

    // Picture size with the shape of one pixel (num/den; 1/1 for square pixels).
    void InitByPixelAspect(std::uint32_t width, std::uint32_t height, std::uint32_t pixelNum, std::uint32_t pixelDen);
    // Picture size with the shape of the whole frame (num/den, 16/9 for example); the pixel shape
    // follows from it.
    void InitByFrameAspect(std::uint32_t width, std::uint32_t height, std::uint32_t frameNum, std::uint32_t frameDen);
    void SetFrameRate(std::uint32_t num, std::uint32_t den);

    long long GetWidth() const;               // 0 when unset
    long long GetHeight() const;              // 0 when unset
    int GetPixelFormat() const;               // AV_PIX_FMT_NONE (-1) when unset
    double GetFrameRate() const;              // 0 when unset
};

class IFormatCodecAudio : public virtual IFormatCodec {
public:
    static inline const std::string CODEC_ID_AAC = "aac";
    static inline const std::string CODEC_ID_MP3 = "mp3";

    static inline const std::string TAG_SAMPLE_RATE = "sample_rate";     // int64 Hz
    // Channel layout as FFmpeg's layout name ("mono", "stereo", "5.1").
    static inline const std::string TAG_LAYOUT = "layout";
    static inline const std::string TAG_CH_LAYOUT_MONO = "mono";
    static inline const std::string TAG_CH_LAYOUT_STEREO = "stereo";
    // Sample format as FFmpeg's sample-format name ("s16", "fltp").
    static inline const std::string TAG_SAMPLE_FMT = "sample_fmt";
    static inline const std::string TAG_SAMPLE_FMT_S16 = "s16";
    static inline const std::string TAG_SAMPLE_FMT_FLTP = "fltp";

    // A new, empty audio description (a node named "audio_codec").
    static boost::intrusive_ptr<IFormatCodecAudio> Create();

    ~IFormatCodecAudio() override = default;

    void SetChannelLayout(ChannelLayout layout);
    // An AVSampleFormat (AV_SAMPLE_FMT_S16 is 1).
    void SetSampleFormat(int sampleFormat);
    void SetSampleRate(long long rate);

    ChannelLayout GetChannelLayout() const;   // 0 when unset or unknown
    int GetChannels() const;                  // 0 when unset or unknown
    int GetSampleFormat() const;              // AV_SAMPLE_FMT_NONE (-1) when unset or unknown
    long long GetSampleRate() const;          // 0 when unset
};

// FFmpeg's channel-layout name of a mask ("mono", "stereo"); "" for 0.
std::string ChannelLayoutName(ChannelLayout layout);
// The mask of a layout name, 0 when unknown.
ChannelLayout ChannelLayoutFromName(std::string const& name);
// FFmpeg's name of a sample format ("s16"); "" when unknown.
std::string SampleFormatName(int sampleFormat);
// The AVSampleFormat of a name, -1 when unknown.
int SampleFormatFromName(std::string const& name);

// The codec identifier text of an FFmpeg AVCodecID (CodecIDToTextID(AV_CODEC_ID_AAC) is
// IFormatCodecAudio::CODEC_ID_AAC); "" for AV_CODEC_ID_NONE or an unknown id.
std::string CodecIDToTextID(int codecId);
// The AVCodecID of a codec identifier text, AV_CODEC_ID_NONE (0) when unknown.
int TextIDToCodecID(std::string const& textId);

// A default bit rate in bits per second for a video codec at a size and rate. quality -1 is the
// normal quality; 0 to 100 scale it from a quarter to twice that. Unknown codecs get the H.264
// figure. Never below 100 kbit/s.
long long GetDefaultVideoBitrate(std::string const& codecId, long long width, long long height, double frameRate, int quality);

// Keys of the stream descriptions in a preset.
struct PresetKeys {
    static inline const std::string KEY_FILTER_VIDEO_CODEC = "video_codec";
    static inline const std::string KEY_FILTER_AUDIO_CODEC = "audio_codec";
};

// The default description of a codec for a preset key: KEY_FILTER_VIDEO_CODEC gives an
// IFormatCodecVideo, KEY_FILTER_AUDIO_CODEC an IFormatCodecAudio, each carrying the codec id,
// FFmpeg's default encoder name, variable bit-rate mode, no global header, and for H.264 the
// x264 preset "medium" under TAG_CODEC_OPTIONS_ENCODE. Another key or a codec FFmpeg cannot
// encode throws Tolbek::Exception.
boost::intrusive_ptr<IFormatCodec> CreateDataHelper(std::string const& key, std::string const& codecId);

} // namespace Conf
} // namespace Tolbek
