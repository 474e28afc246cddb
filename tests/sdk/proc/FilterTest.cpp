// Resize, volume and format-conversion filters over synthetic streams.

#include <deque>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include "MediaTestUtil.h"
#include "sdk/media/CoreManager.h"
#include "sdk/proc/ProcessingError.h"

using namespace Tolbek;
using namespace MediaTest;

namespace {

// A stream handing out given sound runs.
class QueueAudio : public Proc::AudioStreamBase<Proc::IStreamAudio> {
public:
    QueueAudio(Conf::ChannelLayout layout, int rate) : m_layout(layout), m_rate(rate) {}
    // Samples are interleaved 16-bit values, hence two bytes for each one. The stamp is in
    // microseconds and is stored as given, without a check against the run before it.
    void Push(std::vector<std::int16_t> const& samples, long long stamp)
    {
        auto p = Proc::DataAudioFF::CreateByBuffer(AV_SAMPLE_FMT_S16, m_layout, m_rate, samples.data(), samples.size() * 2);
        p->SetTimeStamp(stamp);
        m_items.push_back(p);
    }
    // Hands runs out in the order they were pushed and removes them. Null means the queue is empty
    // now, so a later Push would make the stream readable again.
    boost::intrusive_ptr<Proc::IDataAudio> Read() override
    {
        if (m_items.empty())
            return nullptr;
        auto p = m_items.front();
        m_items.pop_front();
        return p;
    }
    // Built from the constructor's values rather than from a queued run, so the format is known
    // before anything is pushed and after the queue has drained.
    boost::intrusive_ptr<Conf::IFormatCodecAudio> GetFormatCodec() const override
    {
        auto d = Conf::IFormatCodecAudio::Create();
        d->SetSampleRate(m_rate);
        d->SetChannelLayout(m_layout);
        d->SetSampleFormat(AV_SAMPLE_FMT_S16);
        return d;
    }

private:
    Conf::ChannelLayout m_layout;
    int m_rate;
    std::deque<boost::intrusive_ptr<Proc::IDataAudio>> m_items;
};

Proc::IFilterFactory& Filters() { return *Core::CoreManager::Instance().GetFilterFactory(); }

TEST(Resize, OutputSizesAndAnnouncedFormat)
{
    struct Case {
        int srcW, srcH, dstW, dstH;
    };
    // The pairs cover an unchanged size, shrinking, enlarging, odd widths that give awkward row
    // lengths, changes of shape, and the smallest possible output of 1x1.
    const Case cases[] = {{320, 240, 320, 240}, {320, 240, 160, 120}, {1920, 1080, 1280, 720}, {640, 480, 641, 479},
                          {101, 77, 33, 19},    {64, 64, 1, 1},       {300, 200, 601, 401}};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + " -> " + std::to_string(c.dstW) + "x" +
                     std::to_string(c.dstH));
        auto resize = Filters().CreateResize(new SyntheticVideo(c.srcW, c.srcH, 25, 2));
        // The size and mode are set before the format is asked for or a frame is read, so both
        // must reflect them.
        resize->SetFrameSize(Proc::IResize::FRAME_SIZE_CUSTOM);
        resize->SetCustomSize(static_cast<std::uint32_t>(c.dstW), static_cast<std::uint32_t>(c.dstH), 1, 1);
        resize->SetMode(Proc::IResize::MODE_AUTO);
        // The announced format must already show the target size before the first Read, because an
        // encoder behind the filter is set up from it. The frame rate has to come through from the
        // source unchanged.
        auto format = resize->GetFormatCodec();
        EXPECT_EQ(format->GetWidth(), c.dstW);
        EXPECT_EQ(format->GetHeight(), c.dstH);
        EXPECT_EQ(format->GetPixelFormat(), AV_PIX_FMT_BGRA);
        EXPECT_DOUBLE_EQ(format->GetFrameRate(), 25.0);
        auto frame = resize->Read();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->GetWidth(), c.dstW);
        EXPECT_EQ(frame->GetHeight(), c.dstH);
        EXPECT_GE(frame->GetRowLength(), c.dstW);
        EXPECT_EQ(frame->GetTimeStamp(), 0);
        auto second = resize->Read();
        ASSERT_TRUE(second);
        // At 25 frames a second the second picture starts at 1000000 / 25 = 40000 microseconds.
        // The source holds two pictures, so the third Read must return null.
        EXPECT_EQ(second->GetTimeStamp(), 40000);
        EXPECT_FALSE(resize->Read());
    }
}

TEST(Resize, FitKeepsTheShapeWithBars)
{
    struct Case {
        int sw, sh, dw, dh;
        Proc::FitRect expected;
    };
    // The tighter side sets the scale and the rest is split into bars: 1920x1080 into 640x640
    // gives 360 rows and (640 - 360) / 2 = 140 above. Sizes round to nearest, so 4x3 in 5x5 is
    // 3.75, hence 4 rows, with the odd row left at the bottom. A 1000x1 strip would shrink to
    // nothing, so one row is kept.
    const Case cases[] = {
        {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}}, {1920, 1080, 640, 640, {0, 140, 640, 360}},
        {1080, 1920, 640, 640, {140, 0, 360, 640}},   {4, 3, 5, 5, {0, 0, 5, 4}},
        {1000, 1, 10, 10, {0, 4, 10, 1}},             {640, 480, 641, 479, {1, 0, 639, 479}},
    };
    for (Case const& c : cases) {
        Proc::FitRect r = Proc::FitInside(c.sw, c.sh, c.dw, c.dh);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
    }
}

TEST(Resize, AutoModeLetterboxesInOpaqueBlackAndStretchFillsEverything)
{
    // A 320x240 picture into 320x320: 40 rows of bars above and below.
    auto resize = Filters().CreateResize(new SyntheticVideo(320, 240, 30, 1));
    resize->SetFrameSize(Proc::IResize::FRAME_SIZE_CUSTOM);
    resize->SetCustomSize(320, 320, 1, 1);
    resize->SetMode(Proc::IResize::MODE_AUTO);
    auto frame = resize->Read();
    ASSERT_TRUE(frame);
    Blob data = frame->GetData();
    // Addresses a pixel by the row length, not the width, because the scaled frame may have padded
    // rows.
    auto pixel = [&](int x, int y) { return data.Data() + (static_cast<std::size_t>(y) * frame->GetRowLength() + x) * 4; };
    // These are the first and last rows of both bars: the picture covers rows 40 to 279. Testing
    // the edges catches a picture placed one row off, and alpha must be 255 so the bars are not
    // transparent.
    for (int y : {0, 39, 280, 319}) {
        const std::uint8_t* p = pixel(160, y);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[2], 0);
        EXPECT_EQ(p[3], 255);
    }
    // Background of frame 0 is (120, 40, 20) and its box sits at the top-left corner.
    const std::uint8_t* background = pixel(300, 200);
    // Scaling may round a channel slightly, so a difference of 2 is accepted.
    EXPECT_NEAR(background[0], 120, 2);
    EXPECT_NEAR(background[1], 40, 2);
    EXPECT_NEAR(background[2], 20, 2);
    // Row 60 of the output is row 20 of the source once the 40 bar rows are taken off, which lies
    // inside the box.
    const std::uint8_t* box = pixel(20, 60);
    EXPECT_NEAR(box[2], 220, 2);

    auto stretch = Filters().CreateResize(new SyntheticVideo(320, 240, 30, 1));
    stretch->SetFrameSize(Proc::IResize::FRAME_SIZE_CUSTOM);
    stretch->SetCustomSize(320, 320, 1, 1);
    stretch->SetMode(Proc::IResize::MODE_STRETCH);
    auto stretched = stretch->Read();
    Blob s = stretched->GetData();
    // Row 2 would be black bar in the automatic mode. Finding the background colour there shows
    // that the picture was stretched over the full height. Column 300 keeps clear of the box.
    const std::uint8_t* top = s.Data() + (static_cast<std::size_t>(2) * stretched->GetRowLength() + 300) * 4;
    EXPECT_NEAR(top[0], 120, 2);
}

TEST(Resize, SameSizeIsPassedThroughAndBadSizesAreRefused)
{
    auto source = boost::intrusive_ptr<SyntheticVideo>(new SyntheticVideo(64, 48, 30, 1));
    auto resize = Filters().CreateResize(source);
    // No size has been set, so the frame must keep the 64x48 of its source.
    auto frame = resize->Read(); // original size by default
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetWidth(), 64);
    EXPECT_EQ(frame->GetHeight(), 48);
    // A zero width is refused by the setter itself, before any frame is read. A missing source is
    // likewise refused at creation, not at the first Read.
    EXPECT_THROW(resize->SetCustomSize(0, 10, 1, 1), Proc::ProcessingError);
    EXPECT_THROW(Filters().CreateResize(nullptr), Proc::ProcessingError);
}

TEST(Volume, LevelsScaleAndSaturate)
{
    struct Case {
        int level;
        std::int16_t in, out;
    };
    // The level is a percentage and results are clamped to 16 bits: 200 % of 20000 is 40000, held
    // at 32767, and 150 % of -32768 stays at -32768. Fractions are dropped towards zero, so half
    // of 3 is 1 and half of -3 is -1. A negative level acts as silence and does not invert the
    // signal.
    const Case cases[] = {
        {100, 12345, 12345}, {100, -32768, -32768}, {0, 32767, 0},          {0, -5, 0},
        {200, 1000, 2000},   {200, 20000, 32767},   {200, -20000, -32768},  {50, 3, 1},
        {50, -3, -1},        {150, -32768, -32768}, {-20, 1000, 0},
    };
    for (Case const& c : cases) {
        auto source = boost::intrusive_ptr<QueueAudio>(new QueueAudio(Conf::CHANNEL_LAYOUT_MONO, 8000));
        // Two equal samples show that the scaling goes on past the first one.
        source->Push({c.in, c.in}, 0);
        auto volume = Filters().CreateAudioVolume(source);
        // A new filter starts at 100, which leaves the sound as it is.
        EXPECT_EQ(volume->GetLevel(), 100);
        volume->SetLevel(c.level);
        auto out = volume->Read();
        ASSERT_TRUE(out);
        const auto* s = reinterpret_cast<const std::int16_t*>(out->GetData().Data());
        EXPECT_EQ(s[0], c.out) << "level " << c.level << " of " << c.in;
        EXPECT_EQ(s[1], c.out);
        EXPECT_FALSE(volume->Read());
    }
}

// All of a stream's sound through a converter: total sample frames, the first and last stamp.
struct Converted {
    long long samples = 0;
    // The value -1 stands for no item seen yet, so an empty stream can be told from one that
    // starts at 0.
    long long firstStamp = -1;
    long long lastEnd = 0;
    int channels = 0, rate = 0;
    // The first channel alone, scaled to the range from -1 to just under 1, ready for the
    // frequency check.
    std::vector<float> first;
};

// Reads until null, so the stream is used up afterwards. Channels and rate are taken from the last
// item, while the samples and their count build up over the whole stream. The items must hold
// 16-bit samples, since the data is read as such.
Converted Drain(Proc::IStreamAudio& stream)
{
    Converted c;
    while (auto item = stream.Read()) {
        if (c.firstStamp < 0)
            c.firstStamp = item->GetTimeStamp();
        // Overwritten by each item, so what remains is the end of the last one: its stamp plus its
        // duration.
        c.lastEnd = item->GetTimeStamp() + item->GetDuration();
        c.samples += item->GetSampleCount();
        c.channels = item->GetChannels();
        c.rate = item->GetSampleRate();
        const auto* s = reinterpret_cast<const std::int16_t*>(item->GetData().Data());
        // Stepping by the channel count picks the first channel out of the interleaved data; in
        // stereo, frame 3 is read at index 6.
        for (long long i = 0; i < item->GetSampleCount(); ++i)
            c.first.push_back(s[i * item->GetChannels()] / 32768.0f);
    }
    return c;
}

TEST(FormatConverter, ChangesLayoutAndRateAndKeepsTheTone)
{
    struct Case {
        Conf::ChannelLayout inLayout;
        int inRate;
        Conf::ChannelLayout outLayout;
        int outRate;
    };
    // The cases are a downmix at the same rate, halving the rate, raising the rate together with
    // the channel count, and a conversion to the format already present.
    const Case cases[] = {
        {Conf::CHANNEL_LAYOUT_STEREO, 48000, Conf::CHANNEL_LAYOUT_MONO, 48000},
        {Conf::CHANNEL_LAYOUT_STEREO, 44100, Conf::CHANNEL_LAYOUT_STEREO, 22050},
        {Conf::CHANNEL_LAYOUT_MONO, 22050, Conf::CHANNEL_LAYOUT_STEREO, 48000},
        {Conf::CHANNEL_LAYOUT_STEREO, 48000, Conf::CHANNEL_LAYOUT_STEREO, 48000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.inRate) + " -> " + std::to_string(c.outRate));
        auto converter = Filters().CreateAudioFormatConverter(new SyntheticAudio(c.inLayout, c.inRate, 2.0, 440, c.inRate / 10));
        converter->SetOutputFormat(c.outLayout, c.outRate, Conf::IFormatCodecAudio::TAG_SAMPLE_FMT_S16);
        auto format = converter->GetFormatCodec();
        EXPECT_EQ(format->GetSampleRate(), c.outRate);
        EXPECT_EQ(format->GetChannelLayout(), c.outLayout);
        EXPECT_EQ(format->GetSampleFormat(), AV_SAMPLE_FMT_S16);
        Converted out = Drain(*converter);
        EXPECT_EQ(out.rate, c.outRate);
        EXPECT_EQ(out.channels, __builtin_popcountll(c.outLayout));
        // The margin is a hundredth of a second: at 48000 Hz that is 96000 samples give or take
        // 480. A resampler holds back some samples, and they must be flushed when the source ends.
        EXPECT_NEAR(out.samples, 2 * c.outRate, c.outRate / 100); // nothing lost at the end
        EXPECT_NEAR(out.firstStamp, 0, 2000);
        EXPECT_NEAR(out.lastEnd, 2000000, 10000);
        // Relabelling the rate without resampling would shift the pitch: 440 Hz recorded at 44100
        // and played at 22050 would come out as 220 Hz.
        EXPECT_NEAR(DominantFrequency(out.first, c.outRate), 440, 5);
    }
}

TEST(FormatConverter, RefusesFormatsItCannotMake)
{
    auto converter = Filters().CreateAudioFormatConverter(new SyntheticAudio(Conf::CHANNEL_LAYOUT_MONO, 8000, 0.1));
    // The three calls fail on the sample format, the layout and the rate in turn. The same
    // converter is then drained, so a refused call must leave no partial setting behind.
    EXPECT_THROW(converter->SetOutputFormat(Conf::CHANNEL_LAYOUT_MONO, 8000, "flt"), Proc::ProcessingError);
    EXPECT_THROW(converter->SetOutputFormat(0, 8000, Conf::IFormatCodecAudio::TAG_SAMPLE_FMT_S16), Proc::ProcessingError);
    EXPECT_THROW(converter->SetOutputFormat(Conf::CHANNEL_LAYOUT_MONO, 0, Conf::IFormatCodecAudio::TAG_SAMPLE_FMT_S16),
                 Proc::ProcessingError);
    // Without an output format the sound passes unchanged.
    Converted out = Drain(*converter);
    EXPECT_EQ(out.rate, 8000);
    // A tenth of a second at 8000 Hz is 800 samples, so nothing was added or dropped.
    EXPECT_EQ(out.samples, 800);
}

} // namespace
