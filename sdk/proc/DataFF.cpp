/*
 * Wraps FFmpeg frames and packets as reference-counted items: BGRA pictures, packed S16 sound and
 * encoded packets. The factories check their input, then allocate a buffer, wrap the caller's
 * memory or take a reference to an existing frame. Times are in microseconds on the outside and
 * are rescaled to samples or to the packet's time base inside. The sound methods edit the block in
 * place and refresh the duration after changing the sample count. GetData hands the owning shared
 * pointer to the Blob together with the bytes.
 */
#include "sdk/proc/DataFF.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include "sdk/proc/PicturePool.h"
#include "sdk/proc/ProcessingError.h"

namespace Tolbek {
namespace Proc {

namespace {

// At this limit a row of pixels takes 16384 * 4 = 65536 bytes and a pooled picture about 1 GiB, so
// row sizes fit an int.
constexpr std::uint32_t MAX_SIDE = 16384;

std::shared_ptr<AVFrame> NewFrame()
{
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        TOLBEK_PROC_FAIL("Out of memory for a frame");
    return std::shared_ptr<AVFrame>(frame, [](AVFrame* f) { av_frame_free(&f); });
}

// Sets up the buffer and the geometry but writes no pixels; the two Create functions clear them or
// copy them in.
std::shared_ptr<AVFrame> NewVideoFrame(std::uint32_t width, std::uint32_t height)
{
    if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE)
        TOLBEK_PROC_FAIL("Invalid picture size " + std::to_string(width) + "x" + std::to_string(height));
    std::shared_ptr<AVFrame> frame = NewFrame();
    frame->format = AV_PIX_FMT_BGRA;
    frame->width = static_cast<int>(width);
    frame->height = static_cast<int>(height);
    // Rows of a multiple of 64 bytes, from the picture pool (with room for SIMD reading past the end).
    const int stride = FFALIGN(static_cast<int>(width) * 4, 64);
    // For a width of 100 the 400 bytes of a row are rounded up to 448; with 50 rows the request is
    // 448 * 50 + 64 = 22464 bytes.
    frame->buf[0] = GetPooledBuffer(static_cast<std::size_t>(stride) * height + 64);
    if (!frame->buf[0])
        TOLBEK_PROC_FAIL("Out of memory for a picture");
    frame->data[0] = frame->buf[0]->data;
    frame->linesize[0] = stride;
    frame->extended_data = frame->data;
    return frame;
}

void RequireBgra(int pixelFormat)
{
    if (pixelFormat != AV_PIX_FMT_BGRA)
        TOLBEK_PROC_FAIL("Unsupported pixel format " + std::to_string(pixelFormat) + " (pictures are BGRA)");
}

} // namespace

// ---------------------------------------------------------------------------------------------
DataVideoFF::DataVideoFF() = default;

boost::intrusive_ptr<DataVideoFF> DataVideoFF::CreateUninitialized(std::uint32_t width, std::uint32_t height)
{
    boost::intrusive_ptr<DataVideoFF> data(new DataVideoFF());
    data->m_frame = NewVideoFrame(width, height);
    data->m_frame->sample_aspect_ratio = AVRational{1, 1};
    return data;
}

// Wraps the caller's memory without copying it. The hold pointer is kept until the last reference
// to the buffer is gone, so it has to own whatever keeps the pixels alive.
boost::intrusive_ptr<DataVideoFF> DataVideoFF::CreateOver(std::uint32_t width, std::uint32_t height, std::uint8_t* data,
                                                          int stride, std::shared_ptr<void> hold)
{
    if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE)
        TOLBEK_PROC_FAIL("Invalid picture size " + std::to_string(width) + "x" + std::to_string(height));
    // GetRowLength gives the stride in whole pixels, so the stride must divide by 4. For a width
    // of 100, 400 is accepted, while 402 and any negative stride are refused.
    if (!data || stride % 4 != 0 || stride < static_cast<long long>(width) * 4)
        TOLBEK_PROC_FAIL("Invalid picture memory (no pixels or a row shorter than the width)");
    boost::intrusive_ptr<DataVideoFF> picture(new DataVideoFF());
    picture->m_frame = NewFrame();
    AVFrame* f = picture->m_frame.get();
    // av_buffer_create can carry only a plain pointer, so the shared pointer moves to the heap.
    // The buffer's free callback deletes it, which releases hold and leaves the pixels themselves
    // alone.
    auto* keeper = new std::shared_ptr<void>(std::move(hold));
    f->buf[0] = av_buffer_create(
        data, static_cast<std::size_t>(stride) * height,
        [](void* opaque, std::uint8_t*) { delete static_cast<std::shared_ptr<void>*>(opaque); }, keeper, 0);
    if (!f->buf[0]) {
        // When av_buffer_create fails it does not run the callback, so the keeper has to be
        // deleted here.
        delete keeper;
        TOLBEK_PROC_FAIL("Out of memory for a picture");
    }
    f->format = AV_PIX_FMT_BGRA;
    f->width = static_cast<int>(width);
    f->height = static_cast<int>(height);
    f->data[0] = data;
    f->linesize[0] = stride;
    f->extended_data = f->data;
    f->sample_aspect_ratio = AVRational{1, 1};
    return picture;
}

boost::intrusive_ptr<DataVideoFF> DataVideoFF::Create(int pixelFormat, std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t pixelNum, std::uint32_t pixelDen)
{
    RequireBgra(pixelFormat);
    boost::intrusive_ptr<DataVideoFF> data = CreateUninitialized(width, height);
    AVFrame* f = data->m_frame.get();
    // All bytes zero means transparent black in BGRA; the padding at the end of the rows is
    // cleared too.
    std::memset(f->data[0], 0, static_cast<std::size_t>(f->linesize[0]) * f->height);
    // A zero in either number leaves the 1:1 set by CreateUninitialized.
    if (pixelNum != 0 && pixelDen != 0)
        f->sample_aspect_ratio = AVRational{static_cast<int>(pixelNum), static_cast<int>(pixelDen)};
    return data;
}

boost::intrusive_ptr<DataVideoFF> DataVideoFF::Create(int pixelFormat, std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t pixelNum, std::uint32_t pixelDen,
                                                      std::array<std::uint8_t const*, 4> const& planes,
                                                      std::array<int, 4> const& strides)
{
    RequireBgra(pixelFormat);
    if (!planes[0] || strides[0] < static_cast<long long>(width) * 4)
        TOLBEK_PROC_FAIL("Invalid source picture (no pixels or a row shorter than the width)");
    boost::intrusive_ptr<DataVideoFF> data = CreateUninitialized(width, height);
    AVFrame* f = data->m_frame.get();
    // Copies row by row, because the strides may differ: at a width of 100, 400 bytes are taken
    // from each source row and placed 448 bytes apart.
    av_image_copy_plane(f->data[0], f->linesize[0], planes[0], strides[0], static_cast<int>(width) * 4,
                        static_cast<int>(height));
    if (pixelNum != 0 && pixelDen != 0)
        f->sample_aspect_ratio = AVRational{static_cast<int>(pixelNum), static_cast<int>(pixelDen)};
    return data;
}

boost::intrusive_ptr<DataVideoFF> DataVideoFF::CreateFromFrame(AVFrame const* frame)
{
    // The frame must be reference counted, or av_frame_ref would copy the pixels instead of
    // sharing them.
    if (!frame || frame->format != AV_PIX_FMT_BGRA || !frame->buf[0])
        TOLBEK_PROC_FAIL("Not a BGRA picture with its own buffer");
    boost::intrusive_ptr<DataVideoFF> data(new DataVideoFF());
    data->m_frame = NewFrame();
    const int err = av_frame_ref(data->m_frame.get(), frame);
    if (err < 0)
        TOLBEK_PROC_FAIL_FF("Cannot reference a picture", err);
    return data;
}

int DataVideoFF::GetWidth() const { return m_frame->width; }
int DataVideoFF::GetHeight() const { return m_frame->height; }
// Counted in pixels with the padding: a picture 100 wide with a stride of 448 bytes has a row
// length of 112. Code that walks the rows must step by this, not by the width.
int DataVideoFF::GetRowLength() const { return m_frame->linesize[0] / 4; }
int DataVideoFF::GetRowCount() const { return m_frame->height; }

Blob DataVideoFF::GetData() const
{
    // The size covers whole rows with their padding, not just width * 4 bytes per row.
    return Blob(m_frame->data[0], static_cast<std::size_t>(m_frame->linesize[0]) * m_frame->height, m_frame);
}

AVRational DataVideoFF::GetPixelAspect() const
{
    AVRational sar = m_frame->sample_aspect_ratio;
    // FFmpeg writes an unknown aspect ratio as 0/1; callers get square pixels for it and never a
    // zero.
    if (sar.num <= 0 || sar.den <= 0)
        return AVRational{1, 1};
    return sar;
}

// ---------------------------------------------------------------------------------------------
DataAudioFF::DataAudioFF() = default;

boost::intrusive_ptr<DataAudioFF> DataAudioFF::CreateBySamples(Conf::ChannelLayout layout, int sampleRate, long long count)
{
    if (sampleRate <= 0)
        TOLBEK_PROC_FAIL("Invalid sample rate " + std::to_string(sampleRate));
    // The limit of 2^28 samples keeps the count within the frame's int field.
    if (count < 0 || count > (1LL << 28))
        TOLBEK_PROC_FAIL("Invalid sample count " + std::to_string(count));
    boost::intrusive_ptr<DataAudioFF> data(new DataAudioFF());
    data->m_frame = NewFrame();
    AVFrame* f = data->m_frame.get();
    if (layout == 0 || av_channel_layout_from_mask(&f->ch_layout, layout) < 0)
        TOLBEK_PROC_FAIL("Unknown channel layout " + std::to_string(layout));
    f->format = AV_SAMPLE_FMT_S16;
    f->sample_rate = sampleRate;
    // Keep a buffer even for an empty run, so the payload pointer is always valid.
    f->nb_samples = static_cast<int>(std::max<long long>(count, 1));
    const int err = av_frame_get_buffer(f, 0);
    if (err < 0)
        TOLBEK_PROC_FAIL_FF("Cannot allocate sound", err);
    // Packed sound has a single plane, and linesize[0] is its whole size in bytes, so this
    // silences the complete buffer.
    std::memset(f->data[0], 0, static_cast<std::size_t>(f->linesize[0]));
    // av_frame_get_buffer took its size from nb_samples, so the true count can be set only now.
    // For a count of 0 there is room for one sample, but the frame says it has none.
    f->nb_samples = static_cast<int>(count);
    data->UpdateDuration();
    return data;
}

boost::intrusive_ptr<DataAudioFF> DataAudioFF::CreateByBuffer(int sampleFormat, Conf::ChannelLayout layout, int sampleRate,
                                                              void const* data, std::size_t size)
{
    if (sampleFormat != AV_SAMPLE_FMT_S16)
        TOLBEK_PROC_FAIL("Unsupported sample format " + std::to_string(sampleFormat) + " (sound is S16)");
    // Each set bit of the mask is one channel, so a mask of 0x3 gives 2.
    const int channels = av_popcount64(layout);
    if (channels <= 0)
        TOLBEK_PROC_FAIL("Unknown channel layout " + std::to_string(layout));
    const std::size_t frameBytes = static_cast<std::size_t>(channels) * 2;
    // Rounds up to whole samples: 10 bytes of stereo at 4 bytes a sample make 3 samples, and the
    // last 2 bytes stay zero because CreateBySamples cleared the buffer. Null data gives plain
    // silence of that length.
    const long long count = static_cast<long long>((size + frameBytes - 1) / frameBytes);
    boost::intrusive_ptr<DataAudioFF> item = CreateBySamples(layout, sampleRate, count);
    if (data && size)
        std::memcpy(item->m_frame->data[0], data, size);
    return item;
}

boost::intrusive_ptr<DataAudioFF> DataAudioFF::CreateFromFrame(AVFrame const* frame)
{
    if (!frame || frame->format != AV_SAMPLE_FMT_S16 || !frame->buf[0] || frame->sample_rate <= 0 ||
        frame->ch_layout.nb_channels <= 0)
        TOLBEK_PROC_FAIL("Not an S16 sound frame with its own buffer");
    boost::intrusive_ptr<DataAudioFF> data(new DataAudioFF());
    data->m_frame = NewFrame();
    // Takes a reference to the samples, not a copy. The frame's pts is not read, so the item's
    // time stamp does not come from it.
    const int err = av_frame_ref(data->m_frame.get(), frame);
    if (err < 0)
        TOLBEK_PROC_FAIL_FF("Cannot reference sound", err);
    data->UpdateDuration();
    return data;
}

int DataAudioFF::GetSampleRate() const { return m_frame->sample_rate; }
int DataAudioFF::GetChannels() const { return m_frame->ch_layout.nb_channels; }
long long DataAudioFF::GetSampleCount() const { return m_frame->nb_samples; }

Conf::ChannelLayout DataAudioFF::GetChannelLayout() const
{
    // The union holds a channel mask only for the native order; for other orders its bits must not
    // be read as one.
    if (m_frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
        return m_frame->ch_layout.u.mask;
    return m_frame->ch_layout.nb_channels == 1 ? Conf::CHANNEL_LAYOUT_MONO : Conf::CHANNEL_LAYOUT_STEREO;
}

// Can only shorten the sound: with 1024 samples held, 2000 changes nothing, 500 keeps the first
// 500, and a negative count leaves none.
void DataAudioFF::SetSampleCount(long long count)
{
    if (count < 0)
        count = 0;
    if (count < m_frame->nb_samples)
        m_frame->nb_samples = static_cast<int>(count);
    UpdateDuration();
}

Blob DataAudioFF::GetData() const
{
    // Computed from the sample count because linesize[0] may include alignment padding: 1024
    // stereo samples give 1024 * 2 * 2 = 4096 bytes.
    const std::size_t bytes = static_cast<std::size_t>(m_frame->nb_samples) * m_frame->ch_layout.nb_channels * 2;
    return Blob(m_frame->data[0], bytes, m_frame);
}

void DataAudioFF::UpdateDuration()
{
    // av_rescale rounds to the nearest value: 1024 samples at 48000 Hz last 21333 microseconds.
    // Every change of nb_samples must be followed by this call.
    m_duration = av_rescale(m_frame->nb_samples, 1000000, m_frame->sample_rate);
}

// Turns microseconds into samples, held between 0 and what the block has: 10000 at 44100 Hz gives
// 441. A very short time can round to 0, as 10 microseconds at 48000 Hz do, so the callers test
// for an empty cut.
long long DataAudioFF::SamplesFor(long long duration) const
{
    if (duration <= 0)
        return 0;
    return std::min<long long>(av_rescale(duration, m_frame->sample_rate, 1000000), m_frame->nb_samples);
}

void DataAudioFF::CutFromBegin(long long duration)
{
    const long long cut = SamplesFor(duration);
    if (cut == 0)
        return;
    const std::size_t frameBytes = static_cast<std::size_t>(m_frame->ch_layout.nb_channels) * 2;
    // The rest moves to the front, so the payload still begins at data[0]. The two ranges may
    // overlap, which memmove allows and memcpy does not.
    std::memmove(m_frame->data[0], m_frame->data[0] + cut * frameBytes, (m_frame->nb_samples - cut) * frameBytes);
    m_frame->nb_samples -= static_cast<int>(cut);
    // Advances by what was really cut, not by what was asked: cutting 2 seconds from a block of 1
    // second moves the time stamp by 1 second.
    m_timeStamp += av_rescale(cut, 1000000, m_frame->sample_rate);
    UpdateDuration();
}

// The offset counts from the start of the block, not on the stream's clock. The sound after the
// gap moves up to close it, and the time stamp stays as it is.
void DataAudioFF::CutFromCenter(long long offset, long long duration)
{
    const long long start = SamplesFor(offset);
    // Limits the cut to what follows start: with 1000 samples, a start of 800 and 500 asked for,
    // 200 go.
    const long long cut = std::min(SamplesFor(duration), m_frame->nb_samples - start);
    if (cut <= 0)
        return;
    const std::size_t frameBytes = static_cast<std::size_t>(m_frame->ch_layout.nb_channels) * 2;
    std::uint8_t* base = m_frame->data[0];
    std::memmove(base + start * frameBytes, base + (start + cut) * frameBytes,
                 (m_frame->nb_samples - start - cut) * frameBytes);
    m_frame->nb_samples -= static_cast<int>(cut);
    UpdateDuration();
}

void DataAudioFF::CutFromEnd(long long duration)
{
    const long long cut = SamplesFor(duration);
    if (cut == 0)
        return;
    // Only the count changes; the bytes stay in the buffer, but GetData no longer includes them.
    m_frame->nb_samples -= static_cast<int>(cut);
    UpdateDuration();
}

// ---------------------------------------------------------------------------------------------
DataPacketFF::DataPacketFF() = default;

boost::intrusive_ptr<DataPacketFF> DataPacketFF::Create(AVPacket* packet, AVRational timeBase)
{
    AVPacket* own = av_packet_alloc();
    if (!own)
        TOLBEK_PROC_FAIL("Out of memory for a packet");
    // Takes over the caller's reference without copying the payload. The caller's packet is left
    // blank, and its structure still belongs to the caller.
    av_packet_move_ref(own, packet);
    boost::intrusive_ptr<DataPacketFF> data(new DataPacketFF());
    data->m_packet = std::shared_ptr<AVPacket>(own, [](AVPacket* p) { av_packet_free(&p); });
    data->m_timeBase = timeBase;
    const AVRational us{1, 1000000};
    // The dts stands in for a missing pts, and without either the time stamp is 0. A pts of 9000
    // in a time base of 1/90000 becomes 100000 microseconds.
    const int64_t pts = own->pts != AV_NOPTS_VALUE ? own->pts : own->dts;
    data->m_timeStamp = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, timeBase, us);
    data->m_duration = av_rescale_q(own->duration, timeBase, us);
    return data;
}

// Moves pts and dts by the same amount, so the distance between decoding and showing is kept. In a
// time base of 1/1000 with pts 80 and dts 40, a time stamp of 100000 gives a shift of 20, hence
// pts 100 and dts 60.
void DataPacketFF::SetTimeStamp(long long timeStamp)
{
    const int64_t target = av_rescale_q(timeStamp, AVRational{1, 1000000}, m_timeBase);
    const int64_t current = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
    if (current != AV_NOPTS_VALUE) {
        const int64_t shift = target - current;
        if (m_packet->pts != AV_NOPTS_VALUE)
            m_packet->pts += shift;
        if (m_packet->dts != AV_NOPTS_VALUE)
            m_packet->dts += shift;
    } else {
        m_packet->pts = m_packet->dts = target;
    }
    // Keeps the exact microseconds, while the packet holds them rounded to its time base: 33333
    // becomes 33 in units of 1/1000.
    m_timeStamp = timeStamp;
}

void DataPacketFF::SetDuration(long long duration)
{
    m_packet->duration = av_rescale_q(duration, AVRational{1, 1000000}, m_timeBase);
    m_duration = duration;
}

Blob DataPacketFF::GetData() const
{
    return Blob(m_packet->data, static_cast<std::size_t>(m_packet->size), m_packet);
}

bool DataPacketFF::IsKeyFrame() const { return (m_packet->flags & AV_PKT_FLAG_KEY) != 0; }

} // namespace Proc
} // namespace Tolbek
