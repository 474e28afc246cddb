// Codec and container descriptions: tags, texts of FFmpeg's ids, default descriptions.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/samplefmt.h>
}

#include "sdk/conf/FormatCodec.h"
#include "sdk/conf/FormatFile.h"

using namespace Tolbek;

namespace {

TEST(CodecIds, TextsFollowFFmpegAndGoBothWays)
{
    struct Case {
        int id;
        std::string text;
    };
    // The ids come from FFmpeg's own header, so a text that no longer matches its id fails here.
    // AV_CODEC_ID_NONE pairs with the empty text in both directions.
    const Case cases[] = {{AV_CODEC_ID_H264, Conf::IFormatCodecVideo::CODEC_ID_H264},
                          {AV_CODEC_ID_MJPEG, Conf::IFormatCodecVideo::CODEC_ID_MJPEG},
                          {AV_CODEC_ID_MPEG4, Conf::IFormatCodecVideo::CODEC_ID_MPEG4},
                          {AV_CODEC_ID_AAC, Conf::IFormatCodecAudio::CODEC_ID_AAC},
                          {AV_CODEC_ID_NONE, ""}};
    for (Case const& c : cases) {
        EXPECT_EQ(Conf::CodecIDToTextID(c.id), c.text);
        EXPECT_EQ(Conf::TextIDToCodecID(c.text), c.id);
    }
    // Only a full name matches. The beginning of "h264" gives no codec, and an unknown text is
    // answered with AV_CODEC_ID_NONE, not with an exception.
    EXPECT_EQ(Conf::TextIDToCodecID("h26"), AV_CODEC_ID_NONE);
}

TEST(AudioDescription, LayoutFormatAndRateAreStoredAsTextAndNumbers)
{
    struct Case {
        Conf::ChannelLayout layout;
        std::string name;
        int channels;
    };
    // A layout is a mask with one bit for each speaker, and the channel count is the number of set
    // bits: 0x3F is binary 111111, so 6 channels, named "5.1".
    for (Case c : {Case{Conf::CHANNEL_LAYOUT_MONO, Conf::IFormatCodecAudio::TAG_CH_LAYOUT_MONO, 1},
                   Case{Conf::CHANNEL_LAYOUT_STEREO, Conf::IFormatCodecAudio::TAG_CH_LAYOUT_STEREO, 2}, Case{0x3F, "5.1", 6}}) {
        auto d = Conf::IFormatCodecAudio::Create();
        d->SetChannelLayout(c.layout);
        d->SetSampleFormat(AV_SAMPLE_FMT_S16);
        d->SetSampleRate(44100);
        // The stored tree is checked as well as the getters, because the tree is what gets saved.
        // Layout and sample format are stored there as names, the rate as a number.
        Core::Property const& p = d->GetProperty();
        EXPECT_EQ(p[Conf::IFormatCodecAudio::TAG_LAYOUT].GetString(), c.name);
        EXPECT_EQ(p[Conf::IFormatCodecAudio::TAG_SAMPLE_FMT].GetString(), Conf::IFormatCodecAudio::TAG_SAMPLE_FMT_S16);
        EXPECT_EQ(p[Conf::IFormatCodecAudio::TAG_SAMPLE_RATE].GetInt64(), 44100);
        EXPECT_EQ(d->GetChannelLayout(), c.layout);
        EXPECT_EQ(d->GetChannels(), c.channels);
        EXPECT_EQ(d->GetSampleFormat(), AV_SAMPLE_FMT_S16);
    }
    // Values that were never set read as "none" or 0, and the getters don't throw.
    auto empty = Conf::IFormatCodecAudio::Create();
    EXPECT_EQ(empty->GetChannelLayout(), 0u);
    EXPECT_EQ(empty->GetSampleFormat(), AV_SAMPLE_FMT_NONE);
    EXPECT_EQ(empty->GetSampleRate(), 0);
}

TEST(VideoDescription, SizeAspectAndRate)
{
    auto d = Conf::IFormatCodecVideo::Create();
    d->InitByFrameAspect(1440, 1080, 16, 9);
    EXPECT_EQ(d->GetWidth(), 1440);
    EXPECT_EQ(d->GetHeight(), 1080);
    // The pixel aspect is the frame aspect divided by the size ratio, in lowest terms: (16 * 1080)
    // / (9 * 1440) = 17280 / 12960 = 4/3. Each pixel is wider than it is high, so 1440 columns
    // fill a 16:9 picture.
    EXPECT_EQ(d->GetProperty()[Conf::IFormatCodecVideo::TAG_PIXEL_ASPECT_NUM].GetInt64(), 4);
    EXPECT_EQ(d->GetProperty()[Conf::IFormatCodecVideo::TAG_PIXEL_ASPECT_DEN].GetInt64(), 3);
    d->SetFrameRate(30000, 1001);
    // 30000 / 1001 is about 29.97003, which is not exactly 29.97, so the comparison needs a
    // tolerance.
    EXPECT_NEAR(d->GetFrameRate(), 29.97, 0.001);
    // -1 is FFmpeg's AV_PIX_FMT_NONE: InitByFrameAspect and SetFrameRate leave the pixel format
    // unset.
    EXPECT_EQ(d->GetPixelFormat(), -1);
}

TEST(DataHelper, DefaultDescriptionsPerCodec)
{
    auto h264 = Conf::CreateDataHelper(Conf::PresetKeys::KEY_FILTER_VIDEO_CODEC, Conf::IFormatCodecVideo::CODEC_ID_H264);
    // The key decides which type is created. ASSERT ends the test on a null or wrong object,
    // before the lines below use the pointer.
    ASSERT_TRUE(dynamic_cast<Conf::IFormatCodecVideo*>(h264.get()));
    EXPECT_EQ(h264->GetCodecID(), "h264");
    // The id names the format and the codec name names the encoder. They differ for H.264, while
    // mjpeg and aac use the same word for both.
    EXPECT_EQ(h264->GetCodecName(), "libx264");
    EXPECT_FALSE(h264->GetGlobalHeader());
    EXPECT_TRUE(h264->GetProperty()[Conf::IFormatCodec::TAG_CODEC_OPTIONS_ENCODE].ChildExists(Conf::IFormatCodec::TAG_PRESET));

    auto mjpeg = Conf::CreateDataHelper(Conf::PresetKeys::KEY_FILTER_VIDEO_CODEC, Conf::IFormatCodecVideo::CODEC_ID_MJPEG);
    EXPECT_EQ(mjpeg->GetCodecName(), "mjpeg");
    // The encoder options are empty here, whereas H.264 has a preset entry among them.
    EXPECT_EQ(mjpeg->GetProperty()[Conf::IFormatCodec::TAG_CODEC_OPTIONS_ENCODE].Count(), 0u);

    auto aac = Conf::CreateDataHelper(Conf::PresetKeys::KEY_FILTER_AUDIO_CODEC, Conf::IFormatCodecAudio::CODEC_ID_AAC);
    ASSERT_TRUE(dynamic_cast<Conf::IFormatCodecAudio*>(aac.get()));
    EXPECT_EQ(aac->GetCodecName(), "aac");

    EXPECT_THROW(Conf::CreateDataHelper("no such key", "h264"), Exception);
    // "aac" is a known codec, but not a video one: the id has to belong to the kind that the key
    // asks for.
    EXPECT_THROW(Conf::CreateDataHelper(Conf::PresetKeys::KEY_FILTER_VIDEO_CODEC, "aac"), Exception);
    EXPECT_THROW(Conf::CreateDataHelper(Conf::PresetKeys::KEY_FILTER_AUDIO_CODEC, "nonsense"), Exception);
}

TEST(DefaultBitrate, GrowsWithSizeRateAndQualityAndHasAFloor)
{
    // The base value for the comparisons. Most of them change one argument against it, so a
    // failure points to the size, the rate or the codec. Only the order is tested, so the formula
    // can be tuned without changing these lines.
    const long long hd = Conf::GetDefaultVideoBitrate("h264", 1920, 1080, 30, -1);
    EXPECT_GT(hd, Conf::GetDefaultVideoBitrate("h264", 1280, 720, 30, -1));
    EXPECT_GT(Conf::GetDefaultVideoBitrate("h264", 1920, 1080, 60, -1), hd);
    EXPECT_GT(Conf::GetDefaultVideoBitrate("mjpeg", 1920, 1080, 30, -1), hd);
    EXPECT_GT(Conf::GetDefaultVideoBitrate("h264", 1920, 1080, 30, 100), Conf::GetDefaultVideoBitrate("h264", 1920, 1080, 30, 0));
    // 2 x 2 pixels at 1 frame per second is only 4 pixels per second, so the result is the floor
    // of 100000.
    EXPECT_EQ(Conf::GetDefaultVideoBitrate("h264", 2, 2, 1, -1), 100000);
    EXPECT_GT(Conf::GetDefaultVideoBitrate("h264", 640, 480, 0, -1), 100000); // a missing rate counts as 25
}

TEST(FormatFile, ContainerAndItsExtension)
{
    auto f = Conf::IFormatFile::Create();
    EXPECT_EQ(f->GetContainer(), "");
    f->SetContainer(Conf::IFormatFile::FORMAT_AVI);
    EXPECT_EQ(f->GetProperty()[Conf::IFormatFile::TAG_CONTAINER].GetString(), "avi");
    struct Case {
        std::string container, extension;
    };
    // The extension is not always the container's name: "mpeg" gives "mpg" and "matroska" gives
    // "mkv". An unknown or empty container gives an empty text, so a caller has to be ready for
    // that.
    for (Case c : {Case{Conf::IFormatFile::FORMAT_MP4, "mp4"}, Case{Conf::IFormatFile::FORMAT_AVI, "avi"},
                   Case{Conf::IFormatFile::FORMAT_MPEG, "mpg"}, Case{Conf::IFormatFile::FORMAT_MP3, "mp3"},
                   Case{"matroska", "mkv"}, Case{"no-such-muxer", ""}, Case{"", ""}})
        EXPECT_EQ(Conf::GetDefaultFileExtensionForContainer(c.container), c.extension) << c.container;
}

} // namespace
