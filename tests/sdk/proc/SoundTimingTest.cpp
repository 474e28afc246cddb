// Where recorded sound lands in the finished file: a click stamped at a given time must be heard at
// that time (the encoder's priming stays out of the time line), and a sound clock that runs apart
// from its stamps is followed without the stamps and the samples parting.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

#include "MediaTestUtil.h"
#include "sdk/conf/FormatFile.h"
#include "sdk/media/CoreManager.h"
#include "sdk/proc/DataOutputFF.h"
#include "sdk/proc/Converter.h"

using namespace Tolbek;
using namespace MediaTest;

namespace {

// Mono sound in packets of packetSamples: silence with a one-sample click every clickEvery samples
// (the first at sample clickEvery / 2). Packet n (its first sample being number s) is stamped
// stamp(s) microseconds.
class ClickAudio : public Proc::AudioStreamBase<Proc::IStreamAudio> {
public:
    ClickAudio(int rate, long long samples, int packetSamples, long long clickEvery, std::function<long long(long long)> stamp)
        : m_rate(rate), m_total(samples), m_packet(packetSamples), m_every(clickEvery), m_stamp(std::move(stamp))
    {
    }

    boost::intrusive_ptr<Proc::IDataAudio> Read() override
    {
        if (m_done >= m_total)
            return nullptr;
        const long long count = std::min<long long>(m_packet, m_total - m_done);
        std::vector<std::int16_t> samples(static_cast<std::size_t>(count), 0);
        for (long long i = 0; i < count; ++i)
            if ((m_done + i) % m_every == m_every / 2)
                samples[static_cast<std::size_t>(i)] = 30000;
        auto packet = Proc::DataAudioFF::CreateByBuffer(AV_SAMPLE_FMT_S16, Conf::CHANNEL_LAYOUT_MONO, m_rate, samples.data(),
                                                        samples.size() * 2);
        packet->SetTimeStamp(m_stamp(m_done));
        m_position = packet->GetTimeStamp();
        m_done += count;
        return packet;
    }

    boost::intrusive_ptr<Conf::IFormatCodecAudio> GetFormatCodec() const override
    {
        auto d = Conf::IFormatCodecAudio::Create();
        d->SetSampleRate(m_rate);
        d->SetChannelLayout(Conf::CHANNEL_LAYOUT_MONO);
        d->SetSampleFormat(AV_SAMPLE_FMT_S16);
        return d;
    }

private:
    int m_rate;
    long long m_total;
    int m_packet;
    long long m_every;
    std::function<long long(long long)> m_stamp;
    long long m_done = 0;
};

Core::Property AudioDescription(AVCodecID codec)
{
    auto d = Conf::IFormatCodecAudio::Create();
    Core::Property& p = d->GetProperty();
    p.Replace(Core::Property(Conf::IFormatCodec::TAG_CODEC_ID, Conf::CodecIDToTextID(codec)));
    if (codec == AV_CODEC_ID_AAC) {
        p.Replace(Core::Property(Conf::IFormatCodec::TAG_BITRATE_MODE, Conf::IFormatCodec::TAG_BITRATE_MODE_CBR));
        p.Replace(Core::Property(Conf::IFormatCodec::TAG_BITRATE, 128000LL));
    }
    p.Replace(Core::Property(Conf::IFormatCodec::TAG_GLOBAL_HEADER, true));
    return p;
}

// The times (seconds on the file's time line) of the clicks the file plays, as a player finds
// them: decoded frames placed by their own time stamps, the priming the file marks dropped.
std::vector<double> ClickTimes(std::string const& path, double* firstPacket = nullptr)
{
    std::vector<double> clicks;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return clicks;
    avformat_find_stream_info(fmt, nullptr);
    const int ai = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (ai < 0) {
        avformat_close_input(&fmt);
        return clicks;
    }
    AVStream* st = fmt->streams[ai];
    const AVCodec* c = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(c);
    avcodec_parameters_to_context(dec, st->codecpar);
    dec->pkt_timebase = st->time_base;
    avcodec_open2(dec, c, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double lastClick = -1e9;
    auto take = [&] {
        while (avcodec_receive_frame(dec, frame) >= 0) {
            const double start = frame->best_effort_timestamp * av_q2d(st->time_base);
            for (int i = 0; i < frame->nb_samples; ++i) {
                float v = 0;
                if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT)
                    v = reinterpret_cast<const float*>(frame->data[0])[frame->format == AV_SAMPLE_FMT_FLT ? i * frame->ch_layout.nb_channels : i];
                else if (frame->format == AV_SAMPLE_FMT_S16)
                    v = reinterpret_cast<const std::int16_t*>(frame->data[0])[i] / 32768.0f;
                const double t = start + static_cast<double>(i) / frame->sample_rate;
                // A click's largest sample; ringing around it stays below half of it.
                if (std::fabs(v) > 0.3f) {
                    if (t - lastClick > 0.05)
                        clicks.push_back(t);
                    else if (!clicks.empty() && std::fabs(v) > 0.6f)
                        clicks.back() = t;
                    lastClick = t;
                }
            }
            av_frame_unref(frame);
        }
    };
    bool first = true;
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == ai && first && firstPacket) {
            *firstPacket = pkt->pts * av_q2d(st->time_base);
            first = false;
        }
        if (pkt->stream_index == ai && avcodec_send_packet(dec, pkt) >= 0)
            take();
        av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return clicks;
}

void Record(std::string const& path, std::string const& container, boost::intrusive_ptr<Proc::IStreamAudio> sound,
            AVCodecID codec, bool withVideo)
{
    auto& core = Core::CoreManager::Instance();
    boost::intrusive_ptr<Proc::IConverter> converter = Proc::ConverterSimple::Create();
    auto format = Conf::IFormatFile::Create();
    format->GetProperty().Replace(Core::Property(Conf::IFormatFile::TAG_CONTAINER, container));
    converter->SetMuxer(core.GetMuxerFactory()->CreateMuxer(*format, Core::DataOutputFF::Create(path)));
    if (withVideo) {
        auto d = Conf::CreateDataHelper(Conf::PresetKeys::KEY_FILTER_VIDEO_CODEC,
                                        container == "avi" ? Conf::IFormatCodecVideo::CODEC_ID_MJPEG
                                                           : Conf::IFormatCodecVideo::CODEC_ID_H264);
        d->GetProperty().Replace(Core::Property(Conf::IFormatCodec::TAG_GLOBAL_HEADER, container != "avi"));
        converter->AddStream(core.GetCodecFactory()->CreateVideoEncoder(new SyntheticVideo(64, 48, 30, 45), d->GetProperty()));
    }
    converter->AddStream(core.GetCodecFactory()->CreateAudioEncoder(sound, AudioDescription(codec)));
    converter->Start();
    converter->Stop();
    ASSERT_FALSE(converter->HasFailed());
}

// A click stamped at t plays at t, with the file's own stamps and without an edit list (AVI has
// none): the AAC encoder's priming (1024 samples) neither moves the sound nor stands before 0, also
// when the first stamp lies inside the priming's length.
TEST(SoundTiming, ClicksPlayAtTheirStamps)
{
    struct Case {
        const char* container;
        long long firstStamp;   // microseconds
        int rate;
    };
    const Case cases[] = {{"mp4", 180000, 48000}, {"mp4", 0, 48000}, {"mp4", 5000, 44100},
                          {"avi", 5000, 44100}, {"avi", 180000, 48000}};
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.container << " first stamp " << c.firstStamp << " at " << c.rate);
        const std::string path = TempPath(std::string("clicks.") + c.container);
        const int rate = c.rate;
        const long long first = c.firstStamp;
        // 1.5 s in packets of a tenth of a second, a click every half second.
        Record(path, c.container,
               new ClickAudio(rate, rate * 3 / 2, rate / 10, rate / 2,
                              [rate, first](long long s) { return first + s * 1000000 / rate; }),
               AV_CODEC_ID_AAC, true);
        double firstPacket = -1;
        const std::vector<double> clicks = ClickTimes(path, &firstPacket);
        EXPECT_GE(firstPacket, 0.0) << "no sound before the file's start";
        ASSERT_EQ(clicks.size(), 3u);
        for (std::size_t k = 0; k < clicks.size(); ++k) {
            const double expected = first / 1e6 + (0.25 + 0.5 * static_cast<double>(k));
            EXPECT_NEAR(clicks[k], expected, 0.002) << "click " << k;
        }
        if (!std::getenv("KEEP_FILES"))
            std::remove(path.c_str());
    }
}

// A sound card whose clock runs 100 parts per million fast or slow against the steady clock: its
// stamps (taken from the steady clock) run apart from its sample count by 0.36 s an hour. Over a
// simulated hour the file's sound stays within 10 ms of the stamps, without a jump.
TEST(SoundTiming, SoundFollowsStampsOfADriftingClock)
{
    for (double ppm : {100.0, -100.0}) {
        SCOPED_TRACE(testing::Message() << ppm << " ppm");
        const std::string path = TempPath("drift.avi");
        const int rate = 8000;
        // The device makes rate * (1 + ppm) samples per steady second.
        const double steadyPerSample = 1e6 / (rate * (1.0 + ppm * 1e-6));
        // AVI places sound by its sample count alone: the file shows the samples, not the stamps.
        Record(path, "avi",
               new ClickAudio(rate, 3600LL * rate, rate / 10, rate,
                              [steadyPerSample](long long s) { return std::llround(s * steadyPerSample); }),
               AV_CODEC_ID_PCM_S16LE, false);
        const std::vector<double> clicks = ClickTimes(path);
        ASSERT_GE(clicks.size(), 3590u);
        double worst = 0;
        for (std::size_t k = 0; k < clicks.size(); ++k) {
            // Click k is sample rate * k + rate / 2.
            const double stamped = (static_cast<double>(rate) * static_cast<double>(k) + rate / 2) * steadyPerSample / 1e6;
            worst = std::max(worst, std::fabs(clicks[k] - stamped));
        }
        EXPECT_LE(worst, 0.010);
        std::remove(path.c_str());
    }
}

} // namespace
