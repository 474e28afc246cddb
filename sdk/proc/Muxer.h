#pragma once

// Muxers: write encoded packets into a container through a Core::DataOutputFF. Made by the muxer
// factory (Core::CoreManager::Instance().GetMuxerFactory()).
//
// Packet stamps are rescaled from the encoder's time base to each stream's; a packet whose
// decoding stamp would not come after the stream's previous one (as happens after a pause in a
// constant-rate container such as AVI, where stamps round to frame indices) is moved to the next
// free stamp, so nothing is dropped and the muxer does not fail. A video stream with a frame rate
// has its pictures on that rate's grid, one frame long each: a picture goes to the slot nearest its
// stamp, or to the next free slot when an earlier picture took that one, and a late picture leaves
// a slot empty; readers so find the rate the recording was made at. (The video encoder already
// hands on its pictures in slots of their own, and leaves out one that would follow a moved one.)
//
// MP4 is written in fragments while recording (a fragment starts at each video keyframe, with an
// empty moov at the start), and every packet is handed to the file at once, so a file cut off by a
// crash or a kill still plays up to its last complete fragment; Finish writes the index. After each
// fragment the lengths in the moov (movie, tracks and fragments, mvhd, tkhd, mdhd and mehd) are
// rewritten in place to those of what the file then holds. Once the index is written, Finish
// appends a complete moov indexing every sample where it lies and retires the first moov and the
// fragment boxes (they become free boxes), so the finished file reads as one that was never
// fragmented; when that fails (a full disk) the file stays the fragmented one, which is no failure
// of the recording. AVI is interleaved by lavf (at most one
// second apart) and its index is written by Finish.
//
// When a write fails (a full disk), the file is cut back to the end of its last whole fragment
// (AVI: its last whole packet), so what it keeps decodes without an error.

#include <string>

#include <boost/intrusive_ptr.hpp>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/rational.h>
}

#include "sdk/conf/FormatFile.h"
#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"
#include "sdk/proc/DataOutputFF.h"
#include "sdk/proc/DataFF.h"
#include "sdk/proc/Encoder.h"

namespace Tolbek {
namespace Proc {

class IMuxer : public virtual IRefCountable {
public:
    ~IMuxer() override = default;

    // The container name (Conf::IFormatFile::FORMAT_MP4, FORMAT_AVI ...).
    virtual std::string GetContainer() const = 0;

    // Before WriteHeader: adds a stream and returns its index.
    virtual int AddStream(AVCodecParameters const* parameters, AVRational timeBase, AVRational frameRate) = 0;
    int AddStream(IEncoder const& encoder)
    {
        return AddStream(encoder.GetCodecParameters(), encoder.GetTimeBase(), encoder.GetFrameRate());
    }
    virtual void WriteHeader() = 0;
    // Thread-safe. Throws ProcessingError when writing fails; the muxer then counts as failed and
    // drops later packets quietly.
    virtual void WritePacket(int streamIndex, DataPacketFF const& packet) = 0;
    // Writes the trailer and closes the output; also after a failure, to keep what was written.
    // A second call does nothing. Throws ProcessingError when the trailer cannot be written.
    virtual void Finish() = 0;

    virtual bool IsHeaderWritten() const = 0;
    virtual bool IsFinished() const = 0;
    virtual bool HasFailed() const = 0;
    // Packets written per stream.
    virtual long long GetPacketCount(int streamIndex) const = 0;
};

class IMuxerFactory : public virtual IRefCountable {
public:
    ~IMuxerFactory() override = default;

    // A muxer for the container of the description (TAG_CONTAINER) writing to output. Throws
    // ProcessingError for a container FFmpeg cannot write.
    virtual boost::intrusive_ptr<IMuxer> CreateMuxer(Conf::IFormatFile const& format,
                                                     boost::intrusive_ptr<Core::DataOutputFF> output) = 0;
    virtual boost::intrusive_ptr<IMuxer> CreateMuxer(Core::Property const& format,
                                                     boost::intrusive_ptr<Core::DataOutputFF> output) = 0;
};

boost::intrusive_ptr<IMuxerFactory> GetDefaultMuxerFactory();

} // namespace Proc
} // namespace Tolbek
