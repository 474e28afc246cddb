/*
 * Decodes the first sound stream of a file into one block of interleaved 16-bit samples. Packets
 * go from the demuxer to the decoder, its frames through the resampler into a queue, and the queue
 * is read out in one piece at the end, so the whole converted sound is held in memory. Failures
 * during setup return their own status; a MediaPipelineError after that becomes CannotConvert.
 */
#include "sdk/proc/DecodeToPcm.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "sdk/proc/AudioPipeline.h"

namespace Tolbek {
namespace Proc {

namespace {

struct Input
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;

    // Each of these calls accepts a null pointer, so a return at any stage of the setup frees just
    // what exists by then.
    ~Input()
    {
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

// Converts every frame the decoder has ready.
void Drain(AVCodecContext* codec, AVFrame* frame, AudioResampler& resampler)
{
    // One packet may yield no frame or several, so the decoder is asked until it returns a
    // negative code.
    for (;;) {
        int const result = avcodec_receive_frame(codec, frame);
        if (result < 0)
            return;   // needs more, ended, or a damaged packet whose sound is skipped
        resampler.Convert(*frame);
        av_frame_unref(frame);
    }
}

} // namespace

PcmDecodeStatus DecodeToPcm(std::string const& path, int sampleRate, int channels, std::vector<int16_t>& samples,
                            bool describe)
{
    // Cleared before anything can fail, so an early return never leaves the caller's old samples
    // behind.
    samples.clear();
    Input in;
    if (avformat_open_input(&in.format, path.c_str(), nullptr, nullptr) < 0) {
        in.format = nullptr;
        return PcmDecodeStatus::CannotOpen;
    }
    if (avformat_find_stream_info(in.format, nullptr) < 0)
        return PcmDecodeStatus::NoStreamInfo;
    if (describe)
        av_dump_format(in.format, 0, path.c_str(), 0);
    int stream = -1;
    for (unsigned int i = 0; i < in.format->nb_streams && stream < 0; ++i) {
        if (in.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            stream = static_cast<int>(i);
    }
    if (stream < 0)
        return PcmDecodeStatus::NoAudioStream;
    AVCodecParameters const* parameters = in.format->streams[stream]->codecpar;
    AVCodec const* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder)
        return PcmDecodeStatus::NoDecoder;
    in.codec = avcodec_alloc_context3(decoder);
    if (!in.codec || avcodec_parameters_to_context(in.codec, parameters) < 0 ||
        avcodec_open2(in.codec, decoder, nullptr) < 0)
        return PcmDecodeStatus::CannotOpenDecoder;
    if (sampleRate <= 0 || channels <= 0 || in.codec->sample_rate <= 0)
        return PcmDecodeStatus::CannotConvert;

    try {
        AVChannelLayout layout;
        av_channel_layout_default(&layout, channels);
        AudioFrameQueue converted(AV_SAMPLE_FMT_S16, layout, sampleRate);
        av_channel_layout_uninit(&layout);
        AudioResampler resampler(converted);
        AVFramePtr frame = NewFrame();
        in.packet = av_packet_alloc();
        if (!in.packet)
            throw MediaPipelineError("out of memory");
        // Any negative result ends the loop, and what was decoded up to then is kept.
        while (av_read_frame(in.format, in.packet) >= 0) {
            if (in.packet->stream_index == stream && avcodec_send_packet(in.codec, in.packet) >= 0)
                Drain(in.codec, frame.get(), resampler);
            // Runs for packets of other streams too, since each read hands over a new reference.
            av_packet_unref(in.packet);
        }
        // A null packet starts draining, which releases frames the decoder held back for its
        // delay.
        if (avcodec_send_packet(in.codec, nullptr) >= 0)
            Drain(in.codec, frame.get(), resampler);
        // Must follow the decoder's last frames, because it pushes out the tail the resampler
        // still holds.
        resampler.Flush();
        int const count = converted.Size();
        if (count > 0) {
            AVFramePtr all = converted.Read(count);
            auto const* data = reinterpret_cast<int16_t const*>(all->extended_data[0]);
            // The count is per channel: 48000 samples in stereo copy 96000 values. With nothing
            // converted, the result stays empty and the status is still Ok.
            samples.assign(data, data + static_cast<std::size_t>(count) * channels);
        }
    } catch (MediaPipelineError const&) {
        samples.clear();
        return PcmDecodeStatus::CannotConvert;
    }
    return PcmDecodeStatus::Ok;
}

} // namespace Proc
} // namespace Tolbek
