// The pipeline's sound conversion and framing, and the picture scaler.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "sdk/proc/AudioPipeline.h"
#include "sdk/proc/PictureScaler.h"

using namespace Tolbek::Proc;

namespace {

// av_channel_layout_default gives the usual layout for a count: mono for 1, stereo for 2. These
// are described by a channel mask and own no memory, so the value can be copied and dropped
// without av_channel_layout_uninit.
AVChannelLayout Layout(int channels)
{
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    return layout;
}

// Two writes of 300 make 600 samples. The first read of 512 leaves 88, so the second one hands on
// those 88 and 424 samples of silence, still in a frame of 512.
TEST(AudioFrameQueueTest, HandsOnFramesOfTheAskedSizeAndPadsTheLastWithSilence)
{
    AudioFrameQueue queue(AV_SAMPLE_FMT_S16, Layout(2), 8000);
    // Interleaved stereo takes two values per sample, so 600 values are the 300 samples that Write
    // is told of. Queue sizes and read sizes count samples per channel too.
    std::vector<int16_t> chunk(2 * 300, 7);
    uint8_t* planes[] = {reinterpret_cast<uint8_t*>(chunk.data())};
    queue.Write(planes, 300);
    queue.Write(planes, 300);
    EXPECT_EQ(queue.Size(), 600);
    AVFramePtr first = queue.Read(512);
    EXPECT_EQ(first->nb_samples, 512);
    EXPECT_EQ(first->sample_rate, 8000);
    EXPECT_EQ(first->ch_layout.nb_channels, 2);
    EXPECT_EQ(queue.Size(), 88);
    AVFramePtr last = queue.Read(512);
    auto const* samples = reinterpret_cast<int16_t const*>(last->extended_data[0]);
    // Sample 87 is the last of the 88 left over, and the + 1 picks its right channel. Index 2 * 88
    // is the left channel of the first padded sample.
    EXPECT_EQ(samples[2 * 87 + 1], 7);   // the last queued sample
    EXPECT_EQ(samples[2 * 88], 0);       // then silence
    EXPECT_EQ(samples[2 * 511 + 1], 0);
    EXPECT_EQ(queue.Size(), 0);
}

TEST(AudioFrameQueueTest, DropsFromTheFrontAndAppendsSilence)
{
    AudioFrameQueue queue(AV_SAMPLE_FMT_S16, Layout(1), 8000);
    std::vector<int16_t> ramp{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    uint8_t* planes[] = {reinterpret_cast<uint8_t*>(ramp.data())};
    queue.Write(planes, 10);
    // Ten samples less three from the front leave 4 to 10, and five zeros behind them make the
    // twelve that are read.
    queue.Drop(3);
    queue.WriteSilence(5);
    ASSERT_EQ(queue.Size(), 12);
    AVFramePtr all = queue.Read(12);
    auto const* samples = reinterpret_cast<int16_t const*>(all->extended_data[0]);
    EXPECT_EQ(std::vector<int16_t>(samples, samples + 12), (std::vector<int16_t>{4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0}));
    queue.Write(planes, 10);
    // Dropping more than the ten queued samples empties the queue and leaves no negative size
    // behind.
    queue.Drop(100);   // more than is queued
    EXPECT_EQ(queue.Size(), 0);
}

// Each case pushes one second of sound through the resampler into the queue, then checks the
// length and the loudest sample of what arrived there.
TEST(AudioResamplerTest, ConvertsRateChannelsAndFormatAndKeepsTheLengthThroughTheFlush)
{
    struct Case
    {
        int inRate;
        int inChannels;
        int outRate;
        int outChannels;
        // Half scale of 16 bits is 0.5 * 32768 = 16384. Mono to stereo divides that by the square
        // root of 2, which gives 11585.
        int peak;   // a mono input spreads over two speakers 3 dB down
    };
    Case const cases[] = {{48000, 2, 16000, 1, 16384}, {22050, 1, 44100, 2, 11585}, {44100, 2, 44100, 2, 16384}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.inRate);
        AudioFrameQueue out(AV_SAMPLE_FMT_S16, Layout(c.outChannels), c.outRate);
        AudioResampler resampler(out);
        // One second of a 440 Hz tone at half scale, planar float, fed in chunks of 1000.
        std::vector<std::vector<float>> planes(c.inChannels, std::vector<float>(c.inRate));
        // Every channel carries the same tone, so mixing stereo down to mono in the first case
        // keeps the peak at 16384.
        for (int ch = 0; ch < c.inChannels; ++ch)
            for (int i = 0; i < c.inRate; ++i)
                planes[ch][i] = 0.5f * std::sin(2 * M_PI * 440.0 * i / c.inRate);
        for (int at = 0; at < c.inRate; at += 1000) {
            // The last chunk may be short: 22050 samples are 22 chunks of 1000 and one of 50.
            int const count = std::min(1000, c.inRate - at);
            std::vector<uint8_t const*> pointers;
            // Planar sound needs one pointer per channel. The offset is added while the pointer is
            // still a float pointer, so it counts samples and not bytes.
            for (auto const& plane : planes)
                pointers.push_back(reinterpret_cast<uint8_t const*>(plane.data() + at));
            resampler.Convert(Layout(c.inChannels), AV_SAMPLE_FMT_FLTP, c.inRate, pointers.data(), count);
        }
        // The resampler's filter holds back some samples until it is flushed; without this call
        // the end of the tone would be missing from the queue.
        resampler.Flush();
        // One percent of the output rate is allowed, for example 160 samples at 16000.
        EXPECT_NEAR(out.Size(), c.outRate, c.outRate / 100);
        AVFramePtr all = out.Read(out.Size());
        auto const* s = reinterpret_cast<int16_t const*>(all->extended_data[0]);
        int peak = 0;
        for (int i = 0; i < all->nb_samples * c.outChannels; ++i)
            peak = std::max(peak, std::abs(int(s[i])));
        EXPECT_NEAR(peak, c.peak, 600);   // the level survives the conversion
    }
}

// Stretching and squeezing, as an encoder follows a sound card whose clock runs apart: delta
// samples more (or fewer) over the distance, and nothing before the conversion is set up.
TEST(AudioResamplerTest, CompensationStretchesOrSqueezesBySoManySamples)
{
    // Input and output are both mono S16 at 48000, so any change in length comes from the
    // compensation alone.
    for (int delta : {480, -480, 0}) {
        SCOPED_TRACE(delta);
        AudioFrameQueue out(AV_SAMPLE_FMT_S16, Layout(1), 48000);
        AudioResampler resampler(out);
        EXPECT_NO_THROW(resampler.Compensate(delta, 48000)) << "not set up yet: nothing to do";
        EXPECT_EQ(resampler.DelaySamples(), 0);
        // Prepare sets up the conversion with the same input format as the Convert calls below, so
        // the compensation asked for next has something to act on.
        resampler.Prepare(Layout(1), AV_SAMPLE_FMT_S16, 48000);
        resampler.Compensate(delta, 48000);
        std::vector<int16_t> tone(48000);
        for (int i = 0; i < 48000; ++i)
            tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / 48000));
        for (int at = 0; at < 48000; at += 960) {
            uint8_t const* planes[] = {reinterpret_cast<uint8_t const*>(tone.data() + at)};
            resampler.Convert(Layout(1), AV_SAMPLE_FMT_S16, 48000, planes, 960);
        }
        resampler.Flush();
        // The lengths expected are 48480, 47520 and 48000. The tolerance of 48 is a tenth of the
        // delta, so a compensation that did nothing would fail.
        EXPECT_NEAR(out.Size(), 48000 + delta, 48) << "samples after one second";
    }
}

TEST(PictureScalerTest, ScalesAndConvertsToTheAskedPicture)
{
    AVFramePtr in = NewFrame();
    in->format = AV_PIX_FMT_BGRA;
    in->width = 64;
    in->height = 32;
    ASSERT_GE(av_frame_get_buffer(in.get(), 0), 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            // Rows are addressed through linesize, as the allocated frame may pad each row beyond
            // 64 * 4 bytes.
            uint8_t* p = in->data[0] + y * in->linesize[0] + x * 4;
            p[0] = p[1] = p[2] = 235;   // light grey
            p[3] = 255;
        }
    PictureScaler scaler;
    for (int round = 0; round < 2; ++round) {   // the second round reuses the conversion
        AVFramePtr out = scaler.Scale(*in, 32, 16, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->width, 32);
        EXPECT_EQ(out->height, 16);
        EXPECT_EQ(out->format, AV_PIX_FMT_YUV420P);
        // Row 8, column 16 is the middle of the 32x16 picture. Studio range maps the grey to 16 +
        // 235 * 219 / 255, about 218.
        EXPECT_NEAR(out->data[0][8 * out->linesize[0] + 16], 218, 4);   // studio-range luma of the grey
        // The chroma planes of 4:2:0 are 16x8, so their middle is row 4, column 8. A grey has no
        // colour, hence the neutral 128.
        EXPECT_NEAR(out->data[1][4 * out->linesize[1] + 8], 128, 2);
    }
}

// Into a picture of the caller's (the encoder's pooled pictures), from bare planes: studio range, or
// full range for the JPEG formats.
TEST(PictureScalerTest, ScalesBarePlanesIntoTheCallersPicture)
{
    std::vector<uint8_t> grey(64 * 32 * 4, 235);
    for (std::size_t i = 3; i < grey.size(); i += 4)
        grey[i] = 255;
    // BGRA is packed into a single plane, so the other three pointers and strides stay empty.
    uint8_t const* planes[4] = {grey.data(), nullptr, nullptr, nullptr};
    int const strides[4] = {64 * 4, 0, 0, 0};
    struct Case
    {
        AVPixelFormat format;
        PictureScaler::Filter filter;
        int luma;
    };
    // The same grey of 235 becomes luma 218 in studio range but stays 235 in the full range of
    // YUVJ422P.
    Case const cases[] = {{AV_PIX_FMT_YUV422P, PictureScaler::Filter::Bilinear, 218},
                          {AV_PIX_FMT_YUVJ422P, PictureScaler::Filter::FastBilinear, 235},
                          {AV_PIX_FMT_YUV444P, PictureScaler::Filter::FastBilinear, 218}};
    PictureScaler scaler;   // one scaler for all: each case sets the conversion up again
    for (Case const& c : cases) {
        SCOPED_TRACE(c.format);
        // The caller sets format and size before av_frame_get_buffer, which works out the planes
        // from them. ScaleInto then takes the target size and format from this frame.
        AVFramePtr out = NewFrame();
        out->format = c.format;
        out->width = 32;
        out->height = 16;
        ASSERT_GE(av_frame_get_buffer(out.get(), 0), 0);
        scaler.ScaleInto(planes, strides, 64, 32, AV_PIX_FMT_BGRA, *out, c.filter);
        EXPECT_NEAR(out->data[0][8 * out->linesize[0] + 16], c.luma, 4);
        // Row 8, column 4 lies inside the chroma planes of every case: 16x16 for 4:2:2 and 32x16
        // for 4:4:4.
        EXPECT_NEAR(out->data[1][8 * out->linesize[1] + 4], 128, 2);
    }
}

} // namespace
