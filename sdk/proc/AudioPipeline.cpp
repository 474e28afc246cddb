/*
 * Converts decoded sound with libswresample and gathers the result in a libavutil sample FIFO,
 * from which it is handed on as frames of a chosen size. The resampler writes into a queue it
 * holds by reference, so the queue must outlive it, and the queue's format, layout and rate are
 * the target of the conversion. Prepare or the first Convert creates the conversion context, and
 * later calls reuse it. Flush belongs after the last Convert and before the last Read, since the
 * context may still hold samples.
 */
#include "sdk/proc/AudioPipeline.h"

#include <algorithm>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

namespace Tolbek {
namespace Proc {

AVFramePtr NewFrame()
{
    AVFramePtr frame(av_frame_alloc());
    if (!frame)
        throw MediaPipelineError("out of memory");
    return frame;
}

// ---------------------------------------------------------------- AudioFrameQueue

AudioFrameQueue::AudioFrameQueue(AVSampleFormat format, AVChannelLayout const& layout, int sampleRate)
    : m_format(format), m_layout(), m_sampleRate(sampleRate)
{
    if (av_channel_layout_copy(&m_layout, &layout) < 0 || m_layout.nb_channels <= 0)
        throw MediaPipelineError("no channel layout for the sound");
    // The 4096 samples per channel are only the starting room: av_audio_fifo_write enlarges the
    // FIFO when more is queued.
    m_fifo = av_audio_fifo_alloc(format, m_layout.nb_channels, 4096);
    if (!m_fifo)
        throw MediaPipelineError("out of memory");
}

AudioFrameQueue::~AudioFrameQueue()
{
    av_audio_fifo_free(m_fifo);
    av_channel_layout_uninit(&m_layout);
}

int AudioFrameQueue::Size() const
{
    return av_audio_fifo_size(m_fifo);
}

void AudioFrameQueue::Write(uint8_t* const* planes, int count)
{
    if (count <= 0)
        return;
    // The FIFO only reads from the planes, but its interface takes no const pointers, hence the
    // casts.
    if (av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(const_cast<uint8_t**>(planes)), count) < count)
        throw MediaPipelineError("out of memory");
}

void AudioFrameQueue::WriteSilence(int count)
{
    if (count <= 0)
        return;
    // A frame supplies the plane pointers that Write needs: one for a packed format, one per
    // channel for a planar one.
    AVFramePtr silence = NewFrame();
    silence->nb_samples = count;
    silence->format = m_format;
    if (av_channel_layout_copy(&silence->ch_layout, &m_layout) < 0 || av_frame_get_buffer(silence.get(), 0) < 0)
        throw MediaPipelineError("out of memory");
    av_samples_set_silence(silence->extended_data, 0, count, m_layout.nb_channels, m_format);
    Write(silence->extended_data, count);
}

void AudioFrameQueue::Drop(int count)
{
    if (count > 0)
        av_audio_fifo_drain(m_fifo, std::min(count, Size()));
}

AVFramePtr AudioFrameQueue::Read(int count)
{
    AVFramePtr frame = NewFrame();
    frame->nb_samples = count;
    frame->format = m_format;
    frame->sample_rate = m_sampleRate;
    if (av_channel_layout_copy(&frame->ch_layout, &m_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
        throw MediaPipelineError("out of memory");
    // A read error counts as nothing read. With 700 samples queued and count 1024, got is 700 and
    // the 324 samples from position 700 on become silence.
    int const got = std::max(0, av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(frame->extended_data), count));
    if (got < count)
        av_samples_set_silence(frame->extended_data, got, count - got, m_layout.nb_channels, m_format);
    return frame;
}

// ---------------------------------------------------------------- AudioResampler

AudioResampler::AudioResampler(AudioFrameQueue& out) : m_out(out) {}

AudioResampler::~AudioResampler()
{
    swr_free(&m_context);
}

void AudioResampler::Open(AVChannelLayout const& layout, AVSampleFormat format, int sampleRate)
{
    AVChannelLayout input;
    if (layout.order != AV_CHANNEL_ORDER_UNSPEC && layout.nb_channels > 0)
        av_channel_layout_copy(&input, &layout);
    else
        av_channel_layout_default(&input, std::max(layout.nb_channels, 1));
    AVChannelLayout output;
    av_channel_layout_copy(&output, &m_out.Layout());
    // Rates that are not positive take the same failure path as a refusal by libswresample, so
    // both temporary layouts are released in either case.
    int const result = sampleRate > 0 && m_out.SampleRate() > 0
                           ? swr_alloc_set_opts2(&m_context, &output, m_out.Format(), m_out.SampleRate(), &input,
                                                 format, sampleRate, 0, nullptr)
                           : AVERROR(EINVAL);
    av_channel_layout_uninit(&input);
    av_channel_layout_uninit(&output);
    if (result < 0 || !m_context || swr_init(m_context) < 0) {
        // swr_free also nulls m_context, so after a failure the object counts as not set up and
        // the next input tries Open again.
        swr_free(&m_context);
        throw MediaPipelineError("cannot convert the source sound");
    }
    m_inputRate = sampleRate;
}

void AudioResampler::Prepare(AVChannelLayout const& layout, AVSampleFormat format, int sampleRate)
{
    if (!m_context)
        Open(layout, format, sampleRate);
}

void AudioResampler::Convert(AVFrame const& frame)
{
    Convert(frame.ch_layout, static_cast<AVSampleFormat>(frame.format), frame.sample_rate,
            const_cast<uint8_t const* const*>(frame.extended_data), frame.nb_samples);
}

void AudioResampler::Convert(AVChannelLayout const& layout, AVSampleFormat format, int sampleRate,
                             uint8_t const* const* planes, int count)
{
    if (!m_context)
        Open(layout, format, sampleRate);
    Run(planes, count);
}

void AudioResampler::Flush()
{
    // Null planes with a count of 0 tell swr_convert that the input has ended, which makes it give
    // out the samples it holds back.
    if (m_context)
        Run(nullptr, 0);
}

long long AudioResampler::DelayMicroseconds() const
{
    // The second argument is the unit of the answer in parts of a second, so 1000000 gives
    // microseconds; DelaySamples passes the queue's rate instead.
    return m_context ? swr_get_delay(m_context, 1000000) : 0;
}

long long AudioResampler::DelaySamples() const
{
    return m_context ? swr_get_delay(m_context, m_out.SampleRate()) : 0;
}

void AudioResampler::Compensate(int delta, int distance)
{
    if (m_context && swr_set_compensation(m_context, delta, distance) < 0)
        throw MediaPipelineError("cannot follow the sound's time stamps");
}

void AudioResampler::Run(uint8_t const* const* planes, int count)
{
    // An upper bound that includes samples kept from earlier calls, so one swr_convert call has
    // room for everything. The number really produced is converted.
    int const capacity = swr_get_out_samples(m_context, count);
    if (capacity <= 0)
        return;
    uint8_t** buffers = nullptr;
    if (av_samples_alloc_array_and_samples(&buffers, nullptr, m_out.Layout().nb_channels, capacity, m_out.Format(),
                                           0) < 0)
        throw MediaPipelineError("out of memory");
    int const converted = swr_convert(m_context, buffers, capacity, const_cast<uint8_t const**>(planes), count);
    // The buffers are raw memory, so they are freed before an exception from Write goes on. The
    // sample block hangs on buffers[0] and must go before the pointer array.
    try {
        if (converted > 0)
            m_out.Write(buffers, converted);
    } catch (...) {
        av_freep(&buffers[0]);
        av_freep(&buffers);
        throw;
    }
    av_freep(&buffers[0]);
    av_freep(&buffers);
    // Tested only after the buffers are freed, so a failed conversion does not leak them.
    if (converted < 0)
        throw MediaPipelineError("cannot convert the source sound");
}

} // namespace Proc
} // namespace Tolbek
