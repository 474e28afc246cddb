#pragma once

// Filters: each is a stream that reads the stream it was made over and hands on the result.
// Made by the filter factory (Core::CoreManager::Instance().GetFilterFactory()).

#include <cstdint>
#include <string>

#include <boost/intrusive_ptr.hpp>

#include "sdk/conf/FormatCodec.h"
#include "sdk/core/RefCount.h"
#include "sdk/proc/IStream.h"

namespace Tolbek {
namespace Proc {

// Picture size settings of a resize filter.
class IResize : public virtual IRefCountable {
public:
    static inline const std::string CLASS_ID = "resize";

    enum FrameSize {
        FRAME_SIZE_ORIGINAL = 0, // pictures keep their size
        FRAME_SIZE_CUSTOM = 1,   // pictures get the custom size
    };
    enum Mode {
        // The picture is scaled to fit inside the custom size with its shape kept and centred;
        // the rest of the output is opaque black (bars at the sides or above and below).
        MODE_AUTO = 0,
        // The picture is scaled to the custom size whatever its shape.
        MODE_STRETCH = 1,
    };

    ~IResize() override = default;

    virtual void SetFrameSize(FrameSize kind) = 0;
    virtual FrameSize GetFrameSize() const = 0;
    // Output size in pixels, with the shape of one output pixel (1, 1 for square pixels). A width
    // or height of 0 throws ProcessingError.
    virtual void SetCustomSize(std::uint32_t width, std::uint32_t height, std::uint32_t pixelNum, std::uint32_t pixelDen) = 0;
    virtual void SetMode(Mode mode) = 0;
    virtual Mode GetMode() const = 0;
};

// The resize filter over a video stream (libyuv, bilinear). Its GetFormatCodec announces the
// output size, the input's frame rate and BGRA.
class IFilterResize : public virtual IStreamVideo, public virtual IResize {
public:
    static inline const std::string CLASS_ID = "filter_resize";
    ~IFilterResize() override = default;
};

// The volume filter over an audio stream: level in percent, 100 (the default) leaves the sound as
// it is, 0 silences it, 200 doubles it; results are clipped to the 16-bit range. Levels below 0
// count as 0. The level may be changed from any thread while the stream is read.
class IFilterAudioVolume : public virtual IStreamAudio {
public:
    static inline const std::string CLASS_ID = "filter_volume";
    static constexpr int DEFAULT_LEVEL = 100;
    ~IFilterAudioVolume() override = default;

    virtual void SetLevel(int percent) = 0;
    virtual int GetLevel() const = 0;
};

// Output format of an audio format converter.
class IResample : public virtual IRefCountable {
public:
    static inline const std::string CLASS_ID = "resample";
    ~IResample() override = default;

    // Channel layout mask, rate in Hz and the sample format as its tag
    // (Conf::IFormatCodecAudio::TAG_SAMPLE_FMT_S16, the only one data items carry). Throws
    // ProcessingError for an unknown layout, a rate of 0 or below or another sample format.
    virtual void SetOutputFormat(Conf::ChannelLayout layout, int sampleRate, std::string const& sampleFormat) = 0;
};

// The audio format converter over an audio stream (libswresample). Until SetOutputFormat is called
// it hands the sound on unchanged. Time stamps follow the input's, less the converter's delay.
class IFilterResample : public virtual IStreamAudio, public virtual IResample {
public:
    static inline const std::string CLASS_ID = "filter_resample";
    ~IFilterResample() override = default;
};

// Name of the frame-rate settings in presets.
struct IFilterFrameRate {
    static inline const std::string CLASS_ID = "frame_rate";
};

class IFilterFactory : public virtual IRefCountable {
public:
    ~IFilterFactory() override = default;

    virtual boost::intrusive_ptr<IFilterResize> CreateResize(boost::intrusive_ptr<IStreamVideo> input) = 0;
    virtual boost::intrusive_ptr<IFilterAudioVolume> CreateAudioVolume(boost::intrusive_ptr<IStreamAudio> input) = 0;
    virtual boost::intrusive_ptr<IFilterResample> CreateAudioFormatConverter(boost::intrusive_ptr<IStreamAudio> input) = 0;
};

// The factory of this library (also reached through the core manager).
boost::intrusive_ptr<IFilterFactory> GetDefaultFilterFactory();

// Resize arithmetic of MODE_AUTO: the rectangle (x, y, width, height) that a source of
// srcWidth x srcHeight takes inside dstWidth x dstHeight with its shape kept and centred. Width
// and height are at least 1.
struct FitRect {
    int x, y, width, height;
};
FitRect FitInside(int srcWidth, int srcHeight, int dstWidth, int dstHeight);

// Scales S16 samples by percent with clipping (the volume filter's arithmetic).
void ApplyVolumeS16(std::int16_t* samples, std::size_t count, int percent);

} // namespace Proc
} // namespace Tolbek
