// Media data items: pictures with their row layout, sound runs with their durations and cuts; the
// error number behind a media error.

#include <cerrno>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include "sdk/proc/DataFF.h"
#include "sdk/proc/ProcessingError.h"

using namespace Tolbek;

namespace {

// The strides cover both tight and padded rows. 640 pixels fill their 2560 bytes exactly, while
// 333 pixels need 1332 of 1400, so 68 bytes of 0xEE follow them. A copy that ignored the stride
// would pull that filler into the next row and fail the comparison.
TEST(DataVideo, CopiesPixelsFromAStridedSourceIntoItsOwnRows)
{
    struct Case {
        std::uint32_t width, height;
        int stride;
    };
    for (Case c : {Case{1, 1, 4}, Case{7, 3, 32}, Case{640, 480, 2560}, Case{333, 17, 1400}}) {
        std::vector<std::uint8_t> source(static_cast<std::size_t>(c.stride) * c.height, 0xEE);
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x) {
                // The first two bytes encode the column and the row, so a shifted or swapped row
                // shows up. Values wrap at 256: column 300 stores 44.
                std::uint8_t* p = &source[y * c.stride + x * 4];
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = static_cast<std::uint8_t>(x + y);
                p[3] = 255;
            }
        auto frame = Proc::DataVideoFF::Create(AV_PIX_FMT_BGRA, c.width, c.height, 1, 1, {source.data(), nullptr, nullptr, nullptr},
                                               {c.stride, 0, 0, 0});
        source.assign(source.size(), 0); // the frame owns its copy
        ASSERT_EQ(frame->GetWidth(), static_cast<int>(c.width));
        ASSERT_EQ(frame->GetHeight(), static_cast<int>(c.height));
        // The frame may pad its rows and add rows, so only lower bounds are checked here. Row
        // length counts pixels, not bytes, which is why the size and offset sums below multiply by
        // 4.
        ASSERT_GE(frame->GetRowLength(), frame->GetWidth());
        ASSERT_GE(frame->GetRowCount(), frame->GetHeight());
        Blob data = frame->GetData();
        ASSERT_GE(data.Size(), static_cast<std::size_t>(frame->GetRowLength()) * frame->GetRowCount() * 4);
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x) {
                const std::uint8_t* p = data.Data() + (static_cast<std::size_t>(y) * frame->GetRowLength() + x) * 4;
                ASSERT_EQ(p[0], static_cast<std::uint8_t>(x));
                ASSERT_EQ(p[1], static_cast<std::uint8_t>(y));
                ASSERT_EQ(p[2], static_cast<std::uint8_t>(x + y));
                ASSERT_EQ(p[3], 255);
            }
    }
}

TEST(DataVideo, BlankPicturesAreZeroAndWritesThroughTheBlobStay)
{
    auto frame = Proc::DataVideoFF::Create(AV_PIX_FMT_BGRA, 31, 9, 1, 1);
    Blob data = frame->GetData();
    // The loop runs over the whole blob, so padding beyond the 31 by 9 visible pixels must be zero
    // as well.
    for (std::size_t i = 0; i < data.Size(); ++i)
        ASSERT_EQ(data.Data()[i], 0) << i;
    // Byte 5 is the green of the second pixel. The value is read back through a second GetData
    // call, so both blobs must refer to the frame's own memory and not to a copy.
    data.Data()[5] = 77;
    EXPECT_EQ(frame->GetData().Data()[5], 77);
}

TEST(DataVideo, RefusesWhatIsNotABgraPicture)
{
    EXPECT_THROW(Proc::DataVideoFF::Create(AV_PIX_FMT_RGB24, 16, 16, 1, 1), Proc::ProcessingError);
    EXPECT_THROW(Proc::DataVideoFF::Create(AV_PIX_FMT_BGRA, 0, 16, 1, 1), Proc::ProcessingError);
    // 16 by 100000 is 1.6 million pixels, fewer than a 1920 by 1080 picture has, so this expects a
    // limit on the side and not just on the area.
    EXPECT_THROW(Proc::DataVideoFF::Create(AV_PIX_FMT_BGRA, 16, 100000, 1, 1), Proc::ProcessingError);
    // 64 bytes is exactly one row of 16 BGRA pixels, so the stride of 32 below covers just half a
    // row.
    std::vector<std::uint8_t> pixels(64);
    // A row shorter than the width would be read past its end.
    EXPECT_THROW(Proc::DataVideoFF::Create(AV_PIX_FMT_BGRA, 16, 1, 1, 1, {pixels.data(), nullptr, nullptr, nullptr}, {32, 0, 0, 0}),
                 Proc::ProcessingError);
    // The stride of 64 is right for 16 pixels, which leaves the null plane as the reason for the
    // refusal.
    EXPECT_THROW(Proc::DataVideoFF::Create(AV_PIX_FMT_BGRA, 16, 1, 1, 1, {nullptr, nullptr, nullptr, nullptr}, {64, 0, 0, 0}),
                 Proc::ProcessingError);
}

// Durations are in microseconds, rounded to the nearest: 4411 frames at 44100 Hz last 100022.7 and
// give 100023, while 2206 at 22050 Hz last 100045.4 and give 100045. A sample here means one frame
// across the channels, so 17644 stereo bytes divided by 4 are 4411.
TEST(DataAudio, SizeFormatAndDurationOfABuffer)
{
    struct Case {
        Conf::ChannelLayout layout;
        int rate;
        std::size_t bytes;
        long long samples;
        long long duration;
    };
    const Case cases[] = {
        {Conf::CHANNEL_LAYOUT_STEREO, 44100, 17644, 4411, 100023},
        {Conf::CHANNEL_LAYOUT_MONO, 22050, 4412, 2206, 100045},
        {Conf::CHANNEL_LAYOUT_STEREO, 48000, 19204, 4801, 100021},
        {Conf::CHANNEL_LAYOUT_STEREO, 48000, 6, 2, 42}, // a part-filled frame is rounded up
    };
    for (Case const& c : cases) {
        std::vector<std::uint8_t> bytes(c.bytes, 0x11);
        auto packet = Proc::DataAudioFF::CreateByBuffer(AV_SAMPLE_FMT_S16, c.layout, c.rate, bytes.data(), bytes.size());
        EXPECT_EQ(packet->GetSampleCount(), c.samples);
        // The layout is a mask with one bit per channel, so counting the set bits gives the number
        // of channels.
        EXPECT_EQ(packet->GetChannels(), __builtin_popcountll(c.layout));
        EXPECT_EQ(packet->GetSampleRate(), c.rate);
        EXPECT_EQ(packet->GetChannelLayout(), c.layout);
        EXPECT_EQ(packet->GetDuration(), c.duration);
        Blob data = packet->GetData();
        ASSERT_GE(data.Size(), c.bytes); // the caller may copy its whole buffer in
        EXPECT_EQ(std::memcmp(data.Data(), bytes.data(), c.bytes), 0);
    }
}

TEST(DataAudio, RefusesOtherFormats)
{
    // Each call below spoils one argument: the sample format, the layout, then the rate. The
    // layout 3 has two bits set, so it stands for two channels, and 400 bytes would be 100 whole
    // frames of 16-bit stereo.
    std::vector<std::uint8_t> bytes(400);
    EXPECT_THROW(Proc::DataAudioFF::CreateByBuffer(AV_SAMPLE_FMT_FLT, 3, 48000, bytes.data(), bytes.size()), Proc::ProcessingError);
    EXPECT_THROW(Proc::DataAudioFF::CreateByBuffer(AV_SAMPLE_FMT_S16, 0, 48000, bytes.data(), bytes.size()), Proc::ProcessingError);
    EXPECT_THROW(Proc::DataAudioFF::CreateByBuffer(AV_SAMPLE_FMT_S16, 3, 0, bytes.data(), bytes.size()), Proc::ProcessingError);
}

TEST(DataAudio, CutsRemoveWholeSampleFramesAndMoveTheStamp)
{
    // 2000 values make 1000 stereo frames, and at 1000 Hz one frame lasts a millisecond. Cut
    // lengths in microseconds therefore turn into frames by dividing by 1000, and a surviving
    // sample's value tells which frame it came from.
    std::vector<std::int16_t> samples(2000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i / 2); // frame k holds k in both channels
    auto make = [&] {
        auto p = Proc::DataAudioFF::CreateByBuffer(AV_SAMPLE_FMT_S16, Conf::CHANNEL_LAYOUT_STEREO, 1000, samples.data(),
                                                   samples.size() * 2);
        p->SetTimeStamp(5000000);
        return p;
    };
    // The lambda returns the sample by value, so nothing points into the temporary blob once the
    // call is over.
    auto first = [](Proc::DataAudioFF& p) { return reinterpret_cast<std::int16_t*>(p.GetData().Data())[0]; };

    auto begin = make();
    begin->CutFromBegin(100000); // 100 frames at 1000 Hz
    EXPECT_EQ(begin->GetSampleCount(), 900);
    EXPECT_EQ(begin->GetTimeStamp(), 5100000);
    EXPECT_EQ(begin->GetDuration(), 900000);
    EXPECT_EQ(first(*begin), 100);

    auto end = make();
    // The last 250 frames go. The start of the sound is unchanged, so the stamp must stay at
    // 5000000.
    end->CutFromEnd(250000);
    EXPECT_EQ(end->GetSampleCount(), 750);
    EXPECT_EQ(end->GetTimeStamp(), 5000000);
    EXPECT_EQ(first(*end), 0);

    auto middle = make();
    middle->CutFromCenter(10000, 20000); // frames 10..29 go
    EXPECT_EQ(middle->GetSampleCount(), 980);
    // Index 20 is the first channel of frame 10. After frames 10 to 29 are gone, the old frame 30
    // has to sit there.
    EXPECT_EQ(reinterpret_cast<std::int16_t*>(middle->GetData().Data())[20], 30);

    auto all = make();
    // The cut asks for five seconds of a one-second packet. It must empty the packet instead of
    // throwing or leaving a negative count.
    all->CutFromBegin(5000000);
    EXPECT_EQ(all->GetSampleCount(), 0);
    EXPECT_EQ(all->GetData().Size(), 0u);
}

TEST(ProcessingError, GivesTheSystemsErrorNumberBehindFFmpegsCode)
{
    struct Case {
        int code;     // FFmpeg's code; 1 for none
        int number;
    };
    // AVERROR negates a system error number, so those codes can be turned back. AVERROR_EOF and
    // its like are FFmpeg's own tags with no system number behind them, and they must give 0, as
    // must code 0 itself.
    for (Case c : {Case{AVERROR(ENOSPC), ENOSPC}, Case{AVERROR(EACCES), EACCES}, Case{AVERROR(EDQUOT), EDQUOT},
                   Case{AVERROR_EOF, 0}, Case{AVERROR_INVALIDDATA, 0}, Case{AVERROR_EXPERIMENTAL, 0}, Case{0, 0},
                   Case{1, 0}}) {
        SCOPED_TRACE(c.code);
        try {
            // Code 1 picks the macro that takes no code. It has to throw, which keeps the 1 from
            // reaching the macro below as if it were FFmpeg's.
            if (c.code == 1)
                TOLBEK_PROC_FAIL("no code");
            TOLBEK_PROC_FAIL_FF("failed", c.code);
        } catch (Proc::ProcessingError const& e) {
            EXPECT_EQ(c.number, e.ErrorNumber());
        }
    }
}

} // namespace
