#pragma once

// Encoders: streams of encoded packets (DataPacketFF) over a stream of pictures or sound. Made by
// the codec factory (Core::CoreManager::Instance().GetCodecFactory()).
//
// Video: H.264 (libx264), Motion JPEG and the other FFmpeg video encoders; pictures are
// converted from BGRA to the encoder's YUV format (an odd width or height loses its last column
// or row for 4:2:0 codecs). Time stamps are microseconds and are made strictly increasing.
// Keyframes come every second. Description tags used: TAG_CODEC_ID, TAG_NAME, TAG_BITRATE,
// TAG_BITRATE_MODE (CBR: the rate is also the ceiling, with one second of buffer), TAG_QUALITY,
// TAG_GLOBAL_HEADER, and every text leaf under TAG_CODEC_OPTIONS_ENCODE as an encoder option
// (for libx264: preset, profile, tune).
//
// Audio: AAC (FFmpeg's native encoder; "libvo_aacenc" and other unknown names fall back to it) and
// the other FFmpeg audio encoders. Input is S16 at the input stream's layout and rate; it is
// converted to the encoder's sample format and cut into frames of the encoder's frame size (1024
// for AAC) through a FIFO. The sound's time line starts at 0 with the codec's priming (silence up
// to the first stamp, no packet stamped below 0), and each sample plays at its input stamp; when
// the stamps and the sample count slowly part (a sound card's clock against the steady clock),
// the samples are stretched or squeezed to follow the stamps. A jump of the stamps is kept as it
// is: the sample count goes on across it.
//
// A failure of the encoder throws ProcessingError from ReadStream; from then on the encoder
// reads and drops the rest of its input until that ends and returns null, so a producer behind it
// is never left blocked.

#include <string>

#include <boost/intrusive_ptr.hpp>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/rational.h>
}

#include "sdk/conf/FormatCodec.h"
#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"
#include "sdk/proc/IStream.h"

namespace Tolbek {
namespace Proc {

class IEncoder : public virtual IStream {
public:
    ~IEncoder() override = default;

    // Parameters for a muxer: codec, size or layout, extradata (with the global header).
    virtual AVCodecParameters const* GetCodecParameters() const = 0;
    // Time base of the packets' pts and dts.
    virtual AVRational GetTimeBase() const = 0;
    // Frame rate of a video encoder; {0, 1} for audio.
    virtual AVRational GetFrameRate() const = 0;
    // True once encoding failed.
    virtual bool HasFailed() const = 0;
};

class ICodecFactory : public virtual IRefCountable {
public:
    ~ICodecFactory() override = default;

    // An encoder over a video stream with a codec description tree (an IFormatCodecVideo's
    // property). The input's GetFormatCodec gives size and frame rate. Throws ProcessingError
    // when the codec cannot be opened with these settings.
    virtual boost::intrusive_ptr<IEncoder> CreateVideoEncoder(boost::intrusive_ptr<IStreamVideo> input,
                                                              Core::Property const& description) = 0;
    // An encoder over an audio stream with the tree of an IFormatCodecAudio. The input's
    // GetFormatCodec gives layout and rate.
    virtual boost::intrusive_ptr<IEncoder> CreateAudioEncoder(boost::intrusive_ptr<IStreamAudio> input,
                                                              Core::Property const& description) = 0;
};

boost::intrusive_ptr<ICodecFactory> GetDefaultCodecFactory();

} // namespace Proc
} // namespace Tolbek
