#pragma once

// Media data items backed by FFmpeg's AVFrame (pictures and sound) and AVPacket (encoded data).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <boost/intrusive_ptr.hpp>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "sdk/conf/FormatCodec.h"
#include "sdk/core/RefCount.h"
#include "sdk/proc/IData.h"

namespace Tolbek {
namespace Proc {

// Time stamp and duration held by every item, in microseconds.
template <class Interface>
class DataBaseFF : public RefCounted<Interface> {
public:
    long long GetDuration() const override { return m_duration; }
    void SetDuration(long long duration) override { m_duration = duration; }
    long long GetTimeStamp() const override { return m_timeStamp; }
    void SetTimeStamp(long long timeStamp) override { m_timeStamp = timeStamp; }

protected:
    long long m_duration = 0;
    long long m_timeStamp = 0;
};

// A picture in 32-bit BGRA (AV_PIX_FMT_BGRA) held in an AVFrame. GetData() shares the frame's
// pixel buffer: GetRowLength() pixels per row (a multiple of 16 bytes, except for pictures made
// over someone else's pixels), GetRowCount() rows.
// Cutting does nothing to a picture.
class DataVideoFF : public DataBaseFF<IDataVideo> {
public:
    // A picture of that size whose pixels are all zero. pixelFormat must be AV_PIX_FMT_BGRA;
    // (pixelNum, pixelDen) is the shape of one pixel (1, 1 for square pixels). Throws
    // ProcessingError for another pixel format or a size of 0 or above 16384.
    static boost::intrusive_ptr<DataVideoFF> Create(int pixelFormat, std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t pixelNum, std::uint32_t pixelDen);
    // The same with a copy of the caller's pixels: planes[0] holds height rows of strides[0]
    // bytes (strides[0] >= width * 4); the other planes are unused for BGRA. The picture owns its
    // copy when Create returns.
    static boost::intrusive_ptr<DataVideoFF> Create(int pixelFormat, std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t pixelNum, std::uint32_t pixelDen,
                                                    std::array<std::uint8_t const*, 4> const& planes,
                                                    std::array<int, 4> const& strides);
    // Takes a new reference to a BGRA frame (no copy).
    static boost::intrusive_ptr<DataVideoFF> CreateFromFrame(AVFrame const* frame);
    // A picture of that size whose pixels are not initialised (for filters that fill every pixel).
    static boost::intrusive_ptr<DataVideoFF> CreateUninitialized(std::uint32_t width, std::uint32_t height);
    // A picture over pixels someone else owns (no copy): height rows of stride bytes (a multiple of
    // 4, at least width * 4) at data, kept alive by hold until the picture's last reference goes.
    static boost::intrusive_ptr<DataVideoFF> CreateOver(std::uint32_t width, std::uint32_t height, std::uint8_t* data,
                                                        int stride, std::shared_ptr<void> hold);

    int GetWidth() const override;
    int GetHeight() const override;
    int GetRowLength() const override;
    int GetRowCount() const override;

    void CutFromBegin(long long) override {}
    void CutFromCenter(long long, long long) override {}
    void CutFromEnd(long long) override {}

    Blob GetData() const override;

    AVFrame* GetFrame() const { return m_frame.get(); }
    AVRational GetPixelAspect() const;

private:
    DataVideoFF();
    std::shared_ptr<AVFrame> m_frame;
};

// A run of sound as interleaved signed 16-bit samples (AV_SAMPLE_FMT_S16) held in an AVFrame.
// The duration follows the sample count and rate; cutting removes whole sample frames.
class DataAudioFF : public DataBaseFF<IDataAudio> {
public:
    // A run that holds size bytes of sound in that format: sampleFormat must be
    // AV_SAMPLE_FMT_S16; layout is a channel-layout mask (Conf::CHANNEL_LAYOUT_MONO 4,
    // CHANNEL_LAYOUT_STEREO 3). The payload (GetData()) is at least size bytes long, so the caller
    // may copy size bytes into it; data, when not null, is copied in here already. A size that is
    // not a whole number of sample frames is rounded up with silence. Throws ProcessingError for
    // another sample format, an unknown layout or a rate of 0 or below.
    static boost::intrusive_ptr<DataAudioFF> CreateByBuffer(int sampleFormat, Conf::ChannelLayout layout, int sampleRate,
                                                            void const* data, std::size_t size);
    // count sample frames of silence.
    static boost::intrusive_ptr<DataAudioFF> CreateBySamples(Conf::ChannelLayout layout, int sampleRate, long long count);
    // Takes a new reference to an S16 frame (no copy).
    static boost::intrusive_ptr<DataAudioFF> CreateFromFrame(AVFrame const* frame);

    int GetSampleRate() const override;
    int GetChannels() const override;
    long long GetSampleCount() const override;
    Conf::ChannelLayout GetChannelLayout() const;
    // Shortens the run to count sample frames (never beyond what it holds).
    void SetSampleCount(long long count);

    // Duration in microseconds of the samples held (the stored duration is kept in step).
    void CutFromBegin(long long duration) override;
    void CutFromCenter(long long offset, long long duration) override;
    void CutFromEnd(long long duration) override;

    Blob GetData() const override;

    AVFrame* GetFrame() const { return m_frame.get(); }

private:
    DataAudioFF();
    void UpdateDuration();
    long long SamplesFor(long long duration) const;
    std::shared_ptr<AVFrame> m_frame;
};

// One encoded packet with the time base of its stamps. The IData time stamp and duration are the
// packet's pts and duration in microseconds; setting the time stamp moves pts and dts alike.
class DataPacketFF : public DataBaseFF<IData> {
public:
    // Takes over the packet's contents (the packet is left blank).
    static boost::intrusive_ptr<DataPacketFF> Create(AVPacket* packet, AVRational timeBase);

    void SetTimeStamp(long long timeStamp) override;
    void SetDuration(long long duration) override;
    void CutFromBegin(long long) override {}
    void CutFromCenter(long long, long long) override {}
    void CutFromEnd(long long) override {}

    Blob GetData() const override;

    AVPacket const* GetPacket() const { return m_packet.get(); }
    AVRational GetTimeBase() const { return m_timeBase; }
    bool IsKeyFrame() const;

private:
    DataPacketFF();
    std::shared_ptr<AVPacket> m_packet;
    AVRational m_timeBase{1, 1000000};
};

} // namespace Proc
} // namespace Tolbek
