// The colours a recording keeps: colour bars in BGRA go through the resize filter and the encoders
// as a recording's pictures do, and the decoded planes hold the same Y, U and V as files written by
// earlier versions (BT.601; limited range for H.264, full range for Motion JPEG).

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "MediaTestUtil.h"
#include "sdk/conf/FormatFile.h"
#include "sdk/media/CoreManager.h"
#include "sdk/proc/DataOutputFF.h"
#include "sdk/proc/Converter.h"

using namespace Tolbek;
using namespace MediaTest;

namespace {

// Eight bars across, full intensity above and three quarters below: white, yellow, cyan, green,
// magenta, red, blue, black (R, G, B).
constexpr int BARS = 8;
// The order within each entry is R, G, B, while the pictures are BGRA, so Read takes the entries
// from the back.
const std::array<std::array<int, 3>, BARS> BAR_COLOURS = {{{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                                           {255, 0, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0}}};

// A finite source of identical pictures for the resize filter. Each Read builds a new picture,
// stamps it and moves on by one, until the given number of frames has been handed out.
class ColourBars : public Proc::VideoStreamBase<Proc::IStreamVideo> {
public:
    ColourBars(int width, int height, int frames) : m_width(width), m_height(height), m_frames(frames) {}

    boost::intrusive_ptr<Proc::IDataVideo> Read() override
    {
        // A null picture tells the reader that the stream has ended.
        if (m_next >= m_frames)
            return nullptr;
        auto picture = Proc::DataVideoFF::Create(AV_PIX_FMT_BGRA, static_cast<std::uint32_t>(m_width),
                                                 static_cast<std::uint32_t>(m_height), 1, 1);
        AVFrame* f = picture->GetFrame();
        for (int y = 0; y < m_height; ++y) {
            std::uint8_t* row = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
            // The lower half is scaled in whole numbers: 255 * 3 / 4 gives 191, while 255 * 4 / 4
            // in the upper half stays 255.
            const int scale = y < m_height / 2 ? 4 : 3;   // quarters
            for (int x = 0; x < m_width; ++x) {
                // With a width of 640 each bar is 80 pixels wide: x = 79 still gives bar 0 and x =
                // 80 gives bar 1. As x stays below the width, the index stays below BARS.
                const auto& c = BAR_COLOURS[static_cast<std::size_t>(x * BARS / m_width)];
                row[x * 4 + 0] = static_cast<std::uint8_t>(c[2] * scale / 4);
                row[x * 4 + 1] = static_cast<std::uint8_t>(c[1] * scale / 4);
                row[x * 4 + 2] = static_cast<std::uint8_t>(c[0] * scale / 4);
                row[x * 4 + 3] = 255;
            }
        }
        // The stamps are in microseconds, 0, 33333 and 66666 for three pictures, in step with the
        // 30 frames per second that GetFormatCodec reports.
        picture->SetTimeStamp(m_next * 33333LL);
        m_position = picture->GetTimeStamp();
        ++m_next;
        return picture;
    }

    // Describes the pictures that Read makes: the same size, square pixels and 30 frames per
    // second. Size and rate have to agree with Read, or the chain behind would be set up for other
    // pictures.
    boost::intrusive_ptr<Conf::IFormatCodecVideo> GetFormatCodec() const override
    {
        auto d = Conf::IFormatCodecVideo::Create();
        d->InitByPixelAspect(static_cast<std::uint32_t>(m_width), static_cast<std::uint32_t>(m_height), 1, 1);
        d->SetFrameRate(30, 1);
        return d;
    }

private:
    int m_width, m_height, m_frames;
    int m_next = 0;
};

// Mean Y, U and V of each bar's inner part (a margin of an eighth of a bar's width and of a half's
// height left out) in the first decoded picture: [row][bar][plane].
using BarMeans = std::array<std::array<std::array<double, 3>, BARS>, 2>;

// Opens the file, decodes its video up to the first picture and averages that one. It returns
// false if the file can't be opened or no picture comes out, and then means and format are left as
// they were.
bool DecodeBarMeans(std::string const& path, BarMeans* means, std::string* format)
{
    AVFormatContext* fmt = nullptr;
    // avformat_open_input frees the context itself when it fails, so the early return has nothing
    // to close.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return false;
    avformat_find_stream_info(fmt, nullptr);
    const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    bool done = false;
    if (vi >= 0) {
        const AVCodec* c = avcodec_find_decoder(fmt->streams[vi]->codecpar->codec_id);
        AVCodecContext* dec = avcodec_alloc_context3(c);
        avcodec_parameters_to_context(dec, fmt->streams[vi]->codecpar);
        // A single thread rules out frame threading, which would hold pictures back and delay the
        // first one.
        dec->thread_count = 1;
        avcodec_open2(dec, c, nullptr);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // Takes at most one picture from the decoder. Once done is set further calls do nothing,
        // so the figures are those of the first picture.
        auto take = [&] {
            if (done || avcodec_receive_frame(dec, frame) < 0)
                return;
            *format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
            const int w = frame->width, h = frame->height;
            for (int row = 0; row < 2; ++row)
                for (int bar = 0; bar < BARS; ++bar)
                    for (int plane = 0; plane < 3; ++plane) {
                        // The luma plane has full size, the two chroma planes half of it in both
                        // directions, so the bounds below are divided by 2 for them.
                        const int sub = plane == 0 ? 1 : 2;   // 4:2:0
                        // For bar 1 of a picture 640 wide the bar runs from 80 to 160 and the
                        // margin is 10, so luma columns 90 to 149 count, and chroma columns 45 to
                        // 74. The margin keeps out the edges, where scaling and coarser chroma mix
                        // neighbouring bars.
                        const int x0 = (bar * w / BARS + w / BARS / 8) / sub, x1 = ((bar + 1) * w / BARS - w / BARS / 8) / sub;
                        const int y0 = (row * h / 2 + h / 16) / sub, y1 = ((row + 1) * h / 2 - h / 16) / sub;
                        double sum = 0;
                        for (int y = y0; y < y1; ++y)
                            for (int x = x0; x < x1; ++x)
                                sum += frame->data[plane][static_cast<std::ptrdiff_t>(y) * frame->linesize[plane] + x];
                        (*means)[static_cast<std::size_t>(row)][static_cast<std::size_t>(bar)][static_cast<std::size_t>(plane)] =
                            sum / ((x1 - x0) * (y1 - y0));
                    }
            done = true;
            av_frame_unref(frame);
        };
        while (!done && av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == vi && avcodec_send_packet(dec, pkt) >= 0)
                take();
            // av_read_frame hands over a reference with each packet, so it is released for packets
            // of other streams as well.
            av_packet_unref(pkt);
        }
        if (!done) {
            // A null packet puts the decoder into draining mode. A picture it was still holding
            // back, as H.264 decoders may, comes out now.
            avcodec_send_packet(dec, nullptr);
            take();
        }
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
    }
    avformat_close_input(&fmt);
    return done;
}

// One recording to make and the means it must give. The figures are indexed as BarMeans is: row,
// bar, plane.
struct ColourCase {
    const char* container;
    std::string codec;
    int width, height;          // the bars' picture
    int outWidth, outHeight;    // the recording's size
    const char* pixelFormat;    // of the decoded pictures
    double expected[2][BARS][3];
};

// The figures of files written with the conversion of earlier versions (libswscale).
const ColourCase CASES[] = {
    {"mp4", Conf::IFormatCodecVideo::CODEC_ID_H264, 640, 360, 640, 360, "yuv420p",
     {{{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34}, {106, 202, 222}, {81, 90, 240}, {41, 240, 110}, {16, 128, 128}},
      {{180, 128, 128}, {161, 44, 142}, {131, 156, 44}, {112, 72, 58}, {84, 184, 198}, {65, 100, 212}, {35, 212, 114}, {16, 128, 128}}}},
    {"avi", Conf::IFormatCodecVideo::CODEC_ID_MJPEG, 640, 360, 640, 360, "yuvj420p",
     {{{255, 128, 128}, {226, 0, 149}, {179, 171.1, 0}, {150, 44, 21}, {105, 212, 235.1}, {76, 85, 255}, {29, 255, 106.9}, {0, 127.9, 128}},
      {{191, 128, 128}, {169, 32, 143}, {134, 160, 32}, {112, 65, 48}, {79, 191, 208}, {57, 96, 224}, {22, 224, 113}, {0, 128, 128}}}},
    {"mp4", Conf::IFormatCodecVideo::CODEC_ID_H264, 640, 360, 320, 180, "yuv420p",
     {{{235, 128, 128}, {210, 16.1, 146}, {170, 166, 16}, {145, 54.1, 34}, {106, 202, 222.1}, {81, 90, 240}, {41, 239.9, 110.1}, {16, 128, 128}},
      {{180, 128, 128}, {161, 44, 142}, {131.2, 156, 44.1}, {112, 72, 58}, {84, 184, 198}, {65, 100, 212}, {35, 212.1, 114.1}, {16, 128, 128}}}},
    {"avi", Conf::IFormatCodecVideo::CODEC_ID_MJPEG, 640, 360, 320, 180, "yuvj420p",
     {{{255, 128, 127.9}, {226, 0, 148.9}, {179, 171.2, 0.2}, {150, 44, 21}, {105, 211.9, 235}, {76, 85, 255}, {29, 254.9, 107.1}, {0, 127.9, 127.9}},
      {{191, 128, 128.1}, {169, 31.8, 143}, {134.1, 160, 31.8}, {112.1, 65, 48}, {79, 191.2, 208.3}, {57, 96, 224}, {22, 223.8, 113.1}, {0, 127.9, 127.9}}}},
};

// Each case records three pictures of bars, decodes the first one again and compares the 48 means
// (two rows, eight bars, three planes) with the table.
TEST(Colours, BarsKeepTheirYUV)
{
    auto& core = Core::CoreManager::Instance();
    for (ColourCase const& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.codec << " " << c.outWidth << "x" << c.outHeight);
        const std::string path = TempPath(std::string("bars.") + c.container);
        {
            // The block drops the converter, the encoder and the output before the file is opened
            // for reading.
            boost::intrusive_ptr<Proc::IConverter> converter = Proc::ConverterSimple::Create();
            auto format = Conf::IFormatFile::Create();
            format->GetProperty().Replace(Core::Property(Conf::IFormatFile::TAG_CONTAINER, std::string(c.container)));
            converter->SetMuxer(core.GetMuxerFactory()->CreateMuxer(*format, Core::DataOutputFF::Create(path)));
            boost::intrusive_ptr<Proc::IFilterResize> resize = core.GetFilterFactory()->CreateResize(new ColourBars(c.width, c.height, 3));
            // The custom size counts only with this frame size mode. Half of the cases ask for the
            // size the bars already have, the others for half the width and height.
            resize->SetFrameSize(Proc::IResize::FRAME_SIZE_CUSTOM);
            resize->SetCustomSize(static_cast<std::uint32_t>(c.outWidth), static_cast<std::uint32_t>(c.outHeight), 1, 1);
            resize->SetMode(Proc::IResize::MODE_AUTO);
            auto d = Conf::CreateDataHelper(Conf::PresetKeys::KEY_FILTER_VIDEO_CODEC, c.codec);
            Core::Property& p = d->GetProperty();
            p.Replace(Core::Property(Conf::IFormatCodec::TAG_BITRATE_MODE, Conf::IFormatCodec::TAG_BITRATE_MODE_CBR));
            p.Replace(Core::Property(Conf::IFormatCodec::TAG_BITRATE,
                                     3 * Conf::GetDefaultVideoBitrate(c.codec, c.outWidth, c.outHeight, 30, -1)));
            // The preset is an x264 option, so the child with encoder options is added for H.264
            // alone.
            if (c.codec == Conf::IFormatCodecVideo::CODEC_ID_H264) {
                Core::Property& o = p.SetChild(Conf::IFormatCodec::TAG_CODEC_OPTIONS_ENCODE);
                o.Replace(Core::Property(Conf::IFormatCodec::TAG_PRESET, Conf::IFormatCodecVideo::TAG_X264_PRESET_ULTRAFAST));
            }
            converter->AddStream(core.GetCodecFactory()->CreateVideoEncoder(resize, p));
            // Stop can follow at once because the source ends by itself after three pictures, and
            // the first one is enough for the check.
            converter->Start();
            converter->Stop();
            // Asked after Stop, so that a failure during the whole recording is seen, and before
            // the file is decoded.
            ASSERT_FALSE(converter->HasFailed());
        }
        BarMeans means{};
        std::string pixelFormat;
        ASSERT_TRUE(DecodeBarMeans(path, &means, &pixelFormat));
        EXPECT_EQ(pixelFormat, c.pixelFormat);
        // With COLOUR_PRINT set in the environment the measured means are printed to one decimal
        // place before they are compared, so they can be seen even when the test passes.
        if (std::getenv("COLOUR_PRINT")) {
            std::printf("    {");
            for (int row = 0; row < 2; ++row) {
                std::printf("{{");
                for (int bar = 0; bar < BARS; ++bar)
                    std::printf("{%.1f, %.1f, %.1f}%s", means[row][bar][0], means[row][bar][1], means[row][bar][2],
                                bar + 1 < BARS ? ", " : "");
                std::printf("}}%s", row == 0 ? ", " : "");
            }
            std::printf("}\n");
        }
        // The tolerance of 2 leaves room for rounding and coding loss but not for a mixed-up
        // range: white is 235 in limited range and 255 in full range.
        for (int row = 0; row < 2; ++row)
            for (int bar = 0; bar < BARS; ++bar)
                for (int plane = 0; plane < 3; ++plane)
                    EXPECT_NEAR(means[row][bar][plane], c.expected[row][bar][plane], 2.0)
                        << "row " << row << " bar " << bar << " plane " << "YUV"[plane];
        // Two cases share each file name, so the file goes before the next case writes its own.
        std::remove(path.c_str());
    }
}

} // namespace
