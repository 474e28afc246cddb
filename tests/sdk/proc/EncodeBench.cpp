// Encoding benchmark: the same synthetic 1920x1080 frames through the converter (H.264 with the
// capture settings into a fragmented MP4), or written raw to the standard output for FFmpeg.
//   encode_bench encode <frames> <output.mp4>   prints "<frames> <seconds> <fps> <bitrate>"
//   encode_bench raw <frames>                   writes BGRA frames to stdout
//   encode_bench bitrate                        prints the bit rate the capture settings use

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "sdk/conf/FormatFile.h"
#include "sdk/media/CoreManager.h"
#include "sdk/proc/DataOutputFF.h"
#include "sdk/proc/Converter.h"
#include "sdk/proc/DataFF.h"
#include "sdk/proc/StreamBase.h"

using namespace Tolbek;

namespace {

// Produces a fixed sequence of moving-box pictures and either times their encoding or writes them
// out as bytes. For encoding, the frame source is pulled through a resizer and an encoder into a
// converter that muxes to the output path, and the clock runs just around the converter's start
// and stop. The raw mode draws with the same routine, so both modes see identical pixels. The
// frame size and rate constants feed the drawing, the stamps and the bit rate.
constexpr int WIDTH = 1920, HEIGHT = 1080;
constexpr double FPS = 30;

// Frame n: a horizontal gradient background with a 200x200 box moving across it.
void DrawFrame(std::uint8_t* dst, int stride, int n, std::vector<std::uint8_t> const& background)
{
    // The background is tightly packed but the destination may have padded rows, so rows are
    // copied one at a time with separate offsets.
    for (int y = 0; y < HEIGHT; ++y)
        std::memcpy(dst + static_cast<std::size_t>(y) * stride, background.data() + static_cast<std::size_t>(y) * WIDTH * 4, WIDTH * 4);
    // The modulo keeps the whole box inside the picture, since bx stays below 1720 and by below
    // 880. Frame 150 gives 1800 % 1720 = 80 and 900 % 880 = 20.
    const int bx = (n * 12) % (WIDTH - 200), by = (n * 6) % (HEIGHT - 200);
    for (int y = by; y < by + 200; ++y) {
        // The stride is applied in bytes before the cast and bx in pixels after it. Swapping them
        // would scale one of the offsets wrongly.
        std::uint32_t* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::size_t>(y) * stride) + bx;
        // The low five bits of 0xE0 are clear, so the XOR simply fills them: x = 5 in frame 0
        // gives 0xFF2020E5. Adding n shifts the stripes, so the box changes inside as well as
        // moving.
        for (int x = 0; x < 200; ++x)
            row[x] = 0xFF2020E0u ^ static_cast<std::uint32_t>((x + n) & 0x1F);
    }
}

// Built once and copied into each frame, which keeps the cost of drawing small next to the
// encoding. The values stay within a byte: the largest (x + y) / 12 is 2998 / 12 = 249.
std::vector<std::uint8_t> Background()
{
    std::vector<std::uint8_t> b(static_cast<std::size_t>(WIDTH) * HEIGHT * 4);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            std::uint8_t* p = &b[(static_cast<std::size_t>(y) * WIDTH + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / WIDTH);
            p[1] = static_cast<std::uint8_t>(y * 255 / HEIGHT);
            p[2] = static_cast<std::uint8_t>((x + y) / 12);
            p[3] = 255;
        }
    return b;
}

class Frames : public Proc::VideoStreamBase<Proc::IStreamVideo> {
public:
    explicit Frames(int count) : m_count(count), m_background(Background()) {}
    // Returns null once m_count frames have been handed out, which ends the stream. There is no
    // way back to the start, so a second pass needs a new object.
    boost::intrusive_ptr<Proc::IDataVideo> Read() override
    {
        if (m_next >= m_count)
            return nullptr;
        // Uninitialized memory is enough because DrawFrame overwrites every visible pixel.
        auto frame = Proc::DataVideoFF::CreateUninitialized(WIDTH, HEIGHT);
        DrawFrame(frame->GetFrame()->data[0], frame->GetFrame()->linesize[0], m_next, m_background);
        // Stamps are computed from the frame index rather than summed, so rounding does not build
        // up: 0, 33333, 66667, and exactly 1000000 at frame 30.
        frame->SetTimeStamp(std::llround(m_next * 1000000.0 / FPS));
        ++m_next;
        return frame;
    }
    boost::intrusive_ptr<Conf::IFormatCodecVideo> GetFormatCodec() const override
    {
        auto d = Conf::IFormatCodecVideo::Create();
        d->InitByPixelAspect(WIDTH, HEIGHT, 1, 1);
        // This rate must agree with FPS, from which Read derives its stamps.
        d->SetFrameRate(30, 1);
        d->GetProperty().Replace(Core::Property(Conf::IFormatCodecVideo::TAG_PIX_FMT, static_cast<long long>(AV_PIX_FMT_BGRA)));
        return d;
    }

private:
    int m_count;
    int m_next = 0;
    std::vector<std::uint8_t> m_background;
};

// Three times the default rate. Encode and the bitrate mode both call this, so the printed figure
// is the one the encoder was given.
long long CaptureBitrate() { return 3 * Conf::GetDefaultVideoBitrate(Conf::IFormatCodecVideo::CODEC_ID_H264, WIDTH, HEIGHT, FPS, -1); }

int Encode(int count, std::string const& path)
{
    auto& core = Core::CoreManager::Instance();
    boost::intrusive_ptr<Proc::IStreamVideo> source(new Frames(count));
    auto resize = core.GetFilterFactory()->CreateResize(source);
    resize->SetFrameSize(Proc::IResize::FRAME_SIZE_CUSTOM);
    resize->SetCustomSize(WIDTH, HEIGHT, 1, 1);
    resize->SetMode(Proc::IResize::MODE_AUTO);
    auto helper = Conf::CreateDataHelper(Conf::PresetKeys::KEY_FILTER_VIDEO_CODEC, Conf::IFormatCodecVideo::CODEC_ID_H264);
    // This is a reference into the helper, so the helper has to live until the encoder has been
    // created from it.
    Core::Property& d = helper->GetProperty();
    d.Replace(Core::Property(Conf::IFormatCodec::TAG_BITRATE_MODE, Conf::IFormatCodec::TAG_BITRATE_MODE_CBR));
    d.Replace(Core::Property(Conf::IFormatCodec::TAG_BITRATE, CaptureBitrate()));
    // MP4 keeps the codec parameters in the file header rather than in the stream, so the encoder
    // must supply them separately.
    d.Replace(Core::Property(Conf::IFormatCodec::TAG_GLOBAL_HEADER, true));
    Core::Property& o = d.SetChild(Conf::IFormatCodec::TAG_CODEC_OPTIONS_ENCODE);
    o.Replace(Core::Property(Conf::IFormatCodec::TAG_PRESET, Conf::IFormatCodecVideo::TAG_X264_PRESET_ULTRAFAST));
    o.Replace(Core::Property(Conf::IFormatCodec::TAG_PROFILE, Conf::IFormatCodecVideo::TAG_X264_PROFILE_MAIN));
    o.Replace(Core::Property(Conf::IFormatCodecVideo::TAG_X264_TUNE, Conf::IFormatCodecVideo::TAG_X264_TUNE_FASTDECODE));
    auto encoder = core.GetCodecFactory()->CreateVideoEncoder(resize, d);

    auto converter = Proc::ConverterSimple::Create();
    auto format = Conf::IFormatFile::Create();
    format->SetContainer(Conf::IFormatFile::FORMAT_MP4);
    converter->SetMuxer(core.GetMuxerFactory()->CreateMuxer(*format, Core::DataOutputFF::Create(path)));
    converter->AddStream(encoder);
    // The pipeline is already built, so setup is not timed, while Stop is included in the
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    converter->Start();
    converter->Stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Checked before printing, so a failed run yields exit code 1 and no figures.
    if (converter->HasFailed())
        return 1;
    std::printf("%d %.3f %.1f %lld\n", count, seconds, count / seconds, CaptureBitrate());
    return 0;
}

int Raw(int count)
{
    const std::vector<std::uint8_t> background = Background();
    // One buffer of 8294400 bytes is reused for every frame. Its rows have no padding, as a raw
    // video reader expects.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(WIDTH) * HEIGHT * 4);
    for (int n = 0; n < count; ++n) {
        DrawFrame(frame.data(), WIDTH * 4, n, background);
        std::size_t done = 0;
        // A write to a pipe may accept part of the data, so the loop continues from where it
        // stopped. Otherwise later frames would be shifted.
        while (done < frame.size()) {
            const ssize_t w = write(1, frame.data() + done, frame.size() - done);
            if (w <= 0)
                return 1;
            done += static_cast<std::size_t>(w);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The exit code is 0 on success, 1 when encoding or writing fails and 2 for wrong usage. A
    // count that is not a number becomes 0 through atoi.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "encode" && argc == 4)
        return Encode(std::atoi(argv[2]), argv[3]);
    if (mode == "raw" && argc == 3)
        return Raw(std::atoi(argv[2]));
    if (mode == "bitrate") {
        std::printf("%lld\n", CaptureBitrate());
        return 0;
    }
    std::fprintf(stderr, "usage: encode_bench encode <frames> <output.mp4> | raw <frames> | bitrate\n");
    return 2;
}
