/*
 * Makes synthetic pictures and tones for media tests and reads the resulting files back for
 * comparison. One pixel formula serves both directions: the video source draws with it, and the
 * picture comparison computes the same values again from the frame number. Files are examined in
 * two ways, by walking the MP4 boxes in the raw bytes and by demuxing and decoding through FFmpeg.
 * The sources keep their position between reads and return null at their end, and with pacing on
 * they hold each item back until its stamp is due. While a file is being decoded, the errors
 * FFmpeg logs on that thread are gathered into the result.
 */
#include "MediaTestUtil.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace MediaTest {

namespace {

// The steady clock doesn't jump when the system time is set, so pacing can't stall or rush because
// of it.
long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void WaitUntil(long long startNs, long long stampUs)
{
    // The due time is counted from the start of the run and not from the previous item, so the
    // delays of single reads don't add up. An item that is already late goes out at once.
    const long long due = startNs + stampUs * 1000;
    const long long now = NowNs();
    if (due > now)
        std::this_thread::sleep_for(std::chrono::nanoseconds(due - now));
}

// The errors libav* reports on this thread go to the reader that runs on it.
thread_local std::vector<std::string>* t_errors = nullptr;

// FFmpeg has one log callback for the whole process, while t_errors belongs to a thread. A thread
// without a collector finds null here and its messages go to the default output alone.
void CollectErrors(void* avcl, int level, const char* format, va_list args)
{
    // Lower levels are more severe in FFmpeg, so this also takes fatal and panic messages.
    if (t_errors && level <= AV_LOG_ERROR) {
        char line[1024];
        int prefix = 1;
        va_list copy;
        // Formatting uses up a va_list. The copy is spent here so that the default callback below
        // can still read the original.
        va_copy(copy, args);
        av_log_format_line(avcl, level, format, copy, line, sizeof line, &prefix);
        va_end(copy);
        t_errors->push_back(line);
    }
    av_log_default_callback(avcl, level, format, args);
}

// Directs this thread's errors into the given list for as long as the object lives, so the list
// must outlive it. The destructor sets null and doesn't restore an earlier list, so collectors on
// one thread must not be nested.
struct ErrorCollector {
    explicit ErrorCollector(std::vector<std::string>* errors)
    {
        static std::once_flag once;
        // The callback is installed once and stays for the rest of the process. Without a
        // collector it just passes messages on.
        std::call_once(once, [] { av_log_set_callback(CollectErrors); });
        t_errors = errors;
    }
    ~ErrorCollector() { t_errors = nullptr; }
};

// Reads a big-endian number: the bytes 00 00 01 00 give 256. The caller must make sure that the
// bytes lie inside data. The cast to unsigned char matters, since a negative char would be
// sign-extended and set the upper bits of the result.
std::uint64_t Be(std::string const& data, std::size_t at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
    return v;
}

// All three are offsets into the whole file, not into the parent box. start is at the size field,
// body is just after the header, and end is one past the last byte.
struct Mp4Box {
    std::string type;
    std::size_t start = 0, body = 0, end = 0;
};

// The boxes in data[begin, end).
std::vector<Mp4Box> Mp4Boxes(std::string const& data, std::size_t begin, std::size_t end)
{
    std::vector<Mp4Box> boxes;
    while (begin + 8 <= end) {
        // The stored size includes the header. A size of 1 means that the real one follows the
        // type as 64 bits, which makes the header 16 bytes, and 0 means that the box runs to the
        // end of the range.
        std::uint64_t size = Be(data, begin, 4);
        std::size_t header = 8;
        if (size == 1 && begin + 16 <= end) {
            size = Be(data, begin + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = end - begin;
        }
        // A size below the header's could keep the loop from moving on, and one beyond the range
        // means the box is cut short. Either ends the walk, and the boxes found so far are still
        // returned. Comparing with end - begin avoids an overflow that begin + size could have
        // with a huge 64-bit size.
        if (size < header || size > end - begin)
            break;
        boxes.push_back(Mp4Box{data.substr(begin + 4, 4), begin, begin + header, begin + static_cast<std::size_t>(size)});
        begin += static_cast<std::size_t>(size);
    }
    return boxes;
}

// Gives the first box of the type, or null. The pointer leads into the given vector, which is why
// callers keep each level of boxes in a named variable.
Mp4Box const* Child(std::vector<Mp4Box> const& boxes, std::string const& type)
{
    for (Mp4Box const& b : boxes)
        if (b.type == type)
            return &b;
    return nullptr;
}

// A file that can't be opened gives an empty string, so the box readers see it as a file without
// boxes.
std::string ReadAll(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Walks moov and its children for every place where a length is stored, in seconds. mvhd comes
// first, because its time scale is also the unit of the mehd and tkhd lengths. Without moov or
// mvhd, found isn't set here.
StoredLengths ReadStoredLengths(std::string const& path)
{
    StoredLengths lengths;
    const std::string data = ReadAll(path);
    Mp4Box const* moov = nullptr;
    const std::vector<Mp4Box> top = Mp4Boxes(data, 0, data.size());
    moov = Child(top, "moov");
    if (!moov)
        return lengths;
    const std::vector<Mp4Box> inMoov = Mp4Boxes(data, moov->body, moov->end);
    // mvhd and mdhd: version, flags, two times, the time scale, the length (32 or 64 bits each).
    auto scaleAndLength = [&](Mp4Box const& box, double* seconds) {
        // The first body byte is the version, and version 1 stores times and lengths in 64 bits.
        // The scale then begins 4 + 16 = 20 bytes into the body, otherwise 4 + 8 = 12. A scale of
        // zero gives a length of -1.
        const bool wide = data[box.body] == 1;
        const std::size_t at = box.body + 4 + (wide ? 16 : 8);
        const double scale = static_cast<double>(Be(data, at, 4));
        *seconds = scale > 0 ? static_cast<double>(Be(data, at + 4, wide ? 8 : 4)) / scale : -1;
        return scale;
    };
    Mp4Box const* mvhd = Child(inMoov, "mvhd");
    if (!mvhd)
        return lengths;
    const double movieScale = scaleAndLength(*mvhd, &lengths.movie);
    lengths.found = true;
    // mvex is present in fragmented files, and its optional mehd holds the length with the
    // fragments included.
    if (Mp4Box const* mvex = Child(inMoov, "mvex")) {
        const std::vector<Mp4Box> inMvex = Mp4Boxes(data, mvex->body, mvex->end);
        if (Mp4Box const* mehd = Child(inMvex, "mehd"))
            lengths.fragments = static_cast<double>(Be(data, mehd->body + 4, data[mehd->body] == 1 ? 8 : 4)) / movieScale;
    }
    for (Mp4Box const& trak : inMoov) {
        if (trak.type != "trak")
            continue;
        const std::vector<Mp4Box> inTrak = Mp4Boxes(data, trak.body, trak.end);
        if (Mp4Box const* tkhd = Child(inTrak, "tkhd")) {
            // version, flags, two times, the track id, a reserved word, the length
            const bool wide = data[tkhd->body] == 1;
            // With 32-bit times the length lies at 4 + 4 + 4 + 4 + 4 = 20, and with 64-bit times
            // at 4 + 8 + 8 + 4 + 4 = 28. It is in the movie's scale and not in the track's own.
            lengths.tracks.push_back(static_cast<double>(Be(data, tkhd->body + (wide ? 28 : 20), wide ? 8 : 4)) / movieScale);
        }
        if (Mp4Box const* mdia = Child(inTrak, "mdia")) {
            const std::vector<Mp4Box> inMdia = Mp4Boxes(data, mdia->body, mdia->end);
            if (Mp4Box const* mdhd = Child(inMdia, "mdhd")) {
                double seconds = 0;
                // mdhd carries its own time scale, for example the sample rate of a sound track,
                // so the returned scale isn't needed here.
                scaleAndLength(*mdhd, &seconds);
                lengths.media.push_back(seconds);
            }
        }
    }
    return lengths;
}

std::vector<std::string> TopLevelBoxes(std::string const& path)
{
    const std::string data = ReadAll(path);
    std::vector<std::string> types;
    std::size_t end = 0;
    for (Mp4Box const& b : Mp4Boxes(data, 0, data.size())) {
        types.push_back(b.type);
        end = b.end;
    }
    // The box walk stops early at a damaged or incomplete box. Bytes left behind the last whole
    // box are reported as "!cut", so a file with five stray bytes at its end gets that entry. An
    // empty file gives an empty list.
    if (end != data.size())
        types.push_back("!cut");
    return types;
}

std::vector<TopBox> TopLevelBoxLayout(std::string const& path)
{
    const std::string data = ReadAll(path);
    std::vector<TopBox> boxes;
    // The size includes the header, so start plus size is where the next box begins. Unlike
    // TopLevelBoxes, this gives no sign of leftover bytes.
    for (Mp4Box const& b : Mp4Boxes(data, 0, data.size()))
        boxes.push_back(TopBox{b.type, b.start, b.end - b.start});
    return boxes;
}

// Rebuilds the fragmented file from a finished one in which the old boxes were renamed to free.
// Their types are put back and all from the last live moov onward is dropped.
bool WriteFragmentedForm(std::string const& path, std::string const& target)
{
    std::string data = ReadAll(path);
    std::size_t end = 0;
    bool restored = false;
    for (Mp4Box const& b : Mp4Boxes(data, 0, data.size())) {
        // b.type is the type as read, before any renaming below. A retired moov still counts as
        // free here and can't be taken for the final one.
        if (b.type == "moov")
            end = b.start;
        if (b.type != "free" || b.body + 8 > b.end)
            continue;
        // What a retired box was, its first child tells.
        const std::string first = data.substr(b.body + 4, 4);
        // moov begins with mvhd, moof with mfhd and mfra with tfra. Another free box is real
        // padding and stays as it is.
        const char* type = first == "mvhd" ? "moov" : first == "mfhd" ? "moof" : first == "tfra" ? "mfra" : nullptr;
        if (!type)
            continue;
        // Four bytes replace four, so the offsets of the boxes already listed stay right.
        data.replace(b.start + 4, 4, type);
        restored = true;
    }
    // With nothing to restore, or no moov behind other data, the target isn't touched.
    if (!restored || end == 0)
        return false;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(end));
    return static_cast<bool>(out);
}

// Lists the packets per stream in file order, without decoding. Times stay in each stream's own
// time base, and a missing one stays AV_NOPTS_VALUE. A file that won't open, or whose streams
// can't be probed, gives an empty list.
std::vector<std::vector<PacketRecord>> ReadPackets(std::string const& path)
{
    std::vector<std::vector<PacketRecord>> streams;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return streams;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        streams.resize(fmt->nb_streams);
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            PacketRecord r;
            r.pts = pkt->pts;
            r.dts = pkt->dts;
            r.duration = pkt->duration;
            r.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            r.size = pkt->size;
            // The multiplication makes the checksum depend on the order of the bytes: starting
            // from zero, 1 then 2 gives 33, but 2 then 1 gives 63.
            for (int i = 0; i < pkt->size; ++i)
                r.sum = r.sum * 31 + pkt->data[i];
            streams[static_cast<std::size_t>(pkt->stream_index)].push_back(r);
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&fmt);
    return streams;
}

// Reports the first video packet read after a seek, without decoding it. When the result is false,
// time and key keep what the caller put there.
bool VideoAfterSeek(std::string const& path, double seconds, double* time, bool* key)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return false;
    bool found = false;
    const int vi = avformat_find_stream_info(fmt, nullptr) >= 0 ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    if (vi >= 0) {
        AVStream* st = fmt->streams[vi];
        // The target is converted into the stream's units: 2.5 seconds in a time base of 1/90000
        // is 225000. AVSEEK_FLAG_BACKWARD asks for a position at or before the target, so the time
        // found may be earlier than asked.
        if (av_seek_frame(fmt, vi, static_cast<int64_t>(seconds / av_q2d(st->time_base)), AVSEEK_FLAG_BACKWARD) >= 0) {
            AVPacket* pkt = av_packet_alloc();
            while (!found && av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == vi) {
                    *time = (pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts) * av_q2d(st->time_base);
                    *key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
                    found = true;
                }
                av_packet_unref(pkt);
            }
            av_packet_free(&pkt);
        }
    }
    avformat_close_input(&fmt);
    return found;
}

// Frame n shows a red 64-pixel square on dark blue, in BGRA order. The colour depends on nothing
// but the arguments, so a reader can work out what was drawn from the frame number.
std::array<std::uint8_t, 4> ExpectedPixel(int width, int height, int n, int x, int y)
{
    const int box = 64;
    // The square moves 8 pixels right and 4 down per frame and starts over before it would leave
    // the picture. At a width of 640 the range is 576, so frame 72 is back at 0. The max keeps the
    // divisor from being zero or negative in pictures of 64 pixels or less.
    const int bx = (n * 8) % std::max(1, width - box);
    const int by = (n * 4) % std::max(1, height - box);
    if (x >= bx && x < bx + box && y >= by && y < by + box)
        return {40, 40, 220, 255};
    return {120, 40, 20, 255};
}

void DrawFrame(Proc::IDataVideo& frame, int n)
{
    Blob data = frame.GetData();
    // Row length is in pixels and may exceed the width, so the byte step between rows comes from
    // it and not from the width.
    const int w = frame.GetWidth(), h = frame.GetHeight(), stride = frame.GetRowLength() * 4;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = data.Data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            auto p = ExpectedPixel(w, h, n, x, y);
            std::memcpy(row + x * 4, p.data(), 4);
        }
    }
}

SyntheticVideo::SyntheticVideo(int width, int height, double fps, int frames, std::function<long long(int)> stamp,
                               bool pacing, int failAt)
    : m_width(width), m_height(height), m_fps(fps), m_frames(frames), m_stamp(std::move(stamp)), m_pacing(pacing),
      m_failAt(failAt)
{
    // Without a stamp function, times follow the frame rate. They come from n and not from the
    // previous stamp, so rounding doesn't build up: at 30 fps frame 1 is at 33333 and frame 3 at
    // exactly 100000.
    if (!m_stamp)
        m_stamp = [fps](int n) { return std::llround(n * 1000000.0 / fps); };
}

boost::intrusive_ptr<Proc::IDataVideo> SyntheticVideo::Read()
{
    // A negative frame count means that the source runs until it is terminated.
    if (IsTerminated() || (m_frames >= 0 && m_next >= m_frames))
        return nullptr;
    const int n = m_next++;
    const long long ts = m_stamp(n);
    if (m_pacing) {
        // The clock starts with the first read and not at construction, so time spent setting up
        // doesn't make the first frames late.
        if (n == 0)
            m_startNs = NowNs();
        WaitUntil(m_startNs, ts);
    }
    // The number has already been used up, so a read after the broken picture goes on with the
    // next frame.
    if (n == m_failAt) {
        // A picture whose rows are shorter than its width: the encoder must refuse it.
        struct Broken : public Proc::DataBaseFF<Proc::IDataVideo> {
            Broken(int w, int h) : width(w), height(h) {}
            int GetWidth() const override { return width; }
            int GetHeight() const override { return height; }
            int GetRowLength() const override { return width / 2; }
            int GetRowCount() const override { return height; }
            void CutFromBegin(long long) override {}
            void CutFromCenter(long long, long long) override {}
            void CutFromEnd(long long) override {}
            // The buffer matches the short rows: 640 by 480 gives 614400 bytes instead of 1228800.
            // An encoder that trusted the width would read beyond it.
            Blob GetData() const override { return Blob(static_cast<std::size_t>(width / 2) * height * 4); }
            int width, height;
        };
        boost::intrusive_ptr<Proc::IDataVideo> broken(new Broken(m_width, m_height));
        broken->SetTimeStamp(ts);
        return broken;
    }
    // The pixels needn't be cleared first, since DrawFrame writes every visible one. Padding is
    // left unset.
    boost::intrusive_ptr<Proc::DataVideoFF> frame =
        Proc::DataVideoFF::CreateUninitialized(static_cast<std::uint32_t>(m_width), static_cast<std::uint32_t>(m_height));
    DrawFrame(*frame, n);
    frame->SetTimeStamp(ts);
    // The duration follows the nominal rate even when the stamp function spaces the frames
    // unevenly.
    frame->SetDuration(std::llround(1000000.0 / m_fps));
    m_position = ts;
    return frame;
}

boost::intrusive_ptr<Conf::IFormatCodecVideo> SyntheticVideo::GetFormatCodec() const
{
    auto d = Conf::IFormatCodecVideo::Create();
    d->InitByPixelAspect(static_cast<std::uint32_t>(m_width), static_cast<std::uint32_t>(m_height), 1, 1);
    // The rate is passed as a fraction over 1000, so 29.97 becomes 29970/1000 and finer digits are
    // rounded away.
    d->SetFrameRate(static_cast<std::uint32_t>(std::lround(m_fps * 1000)), 1000);
    // This has to name the same pixel format as the frames that Read hands out.
    d->GetProperty().Replace(Core::Property(Conf::IFormatCodecVideo::TAG_PIX_FMT, static_cast<long long>(AV_PIX_FMT_BGRA)));
    return d;
}

// A negative length makes the tone endless, marked by a total of -1. Otherwise the length is
// turned into sample frames: 1.5 seconds at 44100 Hz is 66150.
SyntheticAudio::SyntheticAudio(Conf::ChannelLayout layout, int rate, double seconds, double frequency, int packetSamples,
                               int amplitude, bool pacing)
    : m_layout(layout), m_rate(rate), m_total(seconds < 0 ? -1 : std::llround(seconds * rate)), m_frequency(frequency),
      m_packet(packetSamples), m_amplitude(amplitude), m_pacing(pacing)
{
}

boost::intrusive_ptr<Proc::IDataAudio> SyntheticAudio::Read()
{
    if (IsTerminated() || (m_total >= 0 && m_done >= m_total))
        return nullptr;
    // The last packet is shortened to fit the total. 48000 frames in packets of 1024 give 46 full
    // packets and one of 896.
    const long long count = m_total >= 0 ? std::min<long long>(m_packet, m_total - m_done) : m_packet;
    // The stamp comes from the number of frames already sent, so dropping the fraction doesn't add
    // up over packets. The second packet of 1024 at 48000 Hz is at 21333.
    const long long ts = m_done * 1000000 / m_rate;
    if (m_pacing) {
        if (m_done == 0)
            m_startNs = NowNs();
        WaitUntil(m_startNs, ts);
    }
    const int channels = __builtin_popcountll(m_layout);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(count) * channels);
    for (long long i = 0; i < count; ++i) {
        // Time runs on from the start of the tone and not of the packet, so the sine has no jump
        // at packet borders.
        const double t = static_cast<double>(m_done + i) / m_rate;
        // The amplitude must stay within 32767 for the value to fit 16 bits. The same value goes
        // to each channel.
        const auto v = static_cast<std::int16_t>(std::lround(m_amplitude * std::sin(2 * M_PI * m_frequency * t)));
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(i) * channels + c] = v;
    }
    auto packet = Proc::DataAudioFF::CreateByBuffer(AV_SAMPLE_FMT_S16, m_layout, m_rate, samples.data(), samples.size() * 2);
    packet->SetTimeStamp(ts);
    // The count moves on only after the stamp and the samples have been worked out from its old
    // value.
    m_done += count;
    m_position = ts;
    return packet;
}

boost::intrusive_ptr<Conf::IFormatCodecAudio> SyntheticAudio::GetFormatCodec() const
{
    auto d = Conf::IFormatCodecAudio::Create();
    d->SetSampleRate(m_rate);
    d->SetChannelLayout(m_layout);
    d->SetSampleFormat(AV_SAMPLE_FMT_S16);
    return d;
}

// Tries frequencies from 50 to 5000 Hz in steps of 5 with the Goertzel algorithm and returns the
// strongest. The answer is therefore a multiple of 5, and a tone outside that range can't be
// found. Silence or an empty list gives 50, as the first magnitude of 0 already beats the initial
// -1.
double DominantFrequency(std::vector<float> const& samples, int rate)
{
    double best = 0, bestMagnitude = -1;
    const std::size_t n = std::min<std::size_t>(samples.size(), static_cast<std::size_t>(rate)); // one second
    // A quarter of a second is skipped only if a full second remains after it: at 48000 Hz that
    // takes more than 60000 samples.
    const std::size_t offset = samples.size() > n + rate / 4 ? rate / 4 : 0;                    // skip the start
    for (double f = 50; f <= 5000; f += 5) {
        const double w = 2 * M_PI * f / rate;
        const double coeff = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (std::size_t i = 0; i < n && offset + i < samples.size(); ++i) {
            // This is a two-step recurrence that resonates at f, so s1 and s2 grow when the tone
            // is present in the samples.
            const double s = samples[offset + i] + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // This is the squared magnitude. Only the order of the values matters, so no root is
        // taken.
        const double magnitude = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        if (magnitude > bestMagnitude) {
            bestMagnitude = magnitude;
            best = f;
        }
    }
    return best;
}

// Demuxes and decodes the whole file and sums up what a player would find. opened is set only once
// the streams have been probed; before that, error tells which step failed.
FileInfo ReadFile(std::string const& path, int keepPictures)
{
    FileInfo info;
    // This comes before the file is opened, so errors from probing are gathered as well as those
    // from decoding.
    ErrorCollector collector(&info.errors);
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
        info.error = "cannot open";
        return info;
    }
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        info.error = "no stream info";
        avformat_close_input(&fmt);
        return info;
    }
    info.opened = true;
    info.container = fmt->iformat->name;
    info.streams = static_cast<int>(fmt->nb_streams);
    int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int ai = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVCodecContext* vdec = nullptr;
    AVCodecContext* adec = nullptr;
    if (vi >= 0) {
        AVCodecParameters* p = fmt->streams[vi]->codecpar;
        info.videoCodec = avcodec_get_name(p->codec_id);
        info.width = p->width;
        info.height = p->height;
        info.videoExtradata = p->extradata_size > 0;
        info.rateNum = fmt->streams[vi]->r_frame_rate.num;
        info.rateDen = fmt->streams[vi]->r_frame_rate.den;
        const AVCodec* c = avcodec_find_decoder(p->codec_id);
        vdec = avcodec_alloc_context3(c);
        avcodec_parameters_to_context(vdec, p);
        // With one thread the decoder works on the calling thread, where the collector listens.
        // Messages from worker threads would miss the list.
        vdec->thread_count = 1;
        avcodec_open2(vdec, c, nullptr);
    }
    if (ai >= 0) {
        AVCodecParameters* p = fmt->streams[ai]->codecpar;
        info.audioCodec = avcodec_get_name(p->codec_id);
        info.sampleRate = p->sample_rate;
        info.channels = p->ch_layout.nb_channels;
        info.audioExtradata = p->extradata_size > 0;
        const AVCodec* c = avcodec_find_decoder(p->codec_id);
        adec = avcodec_alloc_context3(c);
        avcodec_parameters_to_context(adec, p);
        avcodec_open2(adec, c, nullptr);
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    bool firstVideo = true;
    auto takeVideo = [&]() {
        // A packet may yield no picture or several, so the loop takes frames until the decoder has
        // none ready.
        while (avcodec_receive_frame(vdec, frame) >= 0) {
            ++info.videoDecoded;
            // Each decoded picture is counted, but only the first keepPictures are converted and
            // stored, which limits memory on long files.
            if (static_cast<int>(info.pictures.size()) < keepPictures) {
                // The scaler is reused while size and format stay the same and is replaced if they
                // change in mid-stream.
                sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                           frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                // Rows are stored without padding, the layout that PictureDifference indexes.
                std::vector<std::uint8_t> picture(static_cast<std::size_t>(frame->width) * frame->height * 4);
                std::uint8_t* dst[4] = {picture.data(), nullptr, nullptr, nullptr};
                int dstStride[4] = {frame->width * 4, 0, 0, 0};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
                info.pictures.push_back(std::move(picture));
            }
            av_frame_unref(frame);
        }
    };
    auto takeAudio = [&]() {
        while (avcodec_receive_frame(adec, frame) >= 0) {
            info.audioSamples += frame->nb_samples;
            if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT) {
                const float* d = reinterpret_cast<const float*>(frame->data[0]);
                // Planar sound has the first channel alone in data[0], while interleaved sound
                // needs a step over the other channels. Either way only the first channel is kept.
                // Other sample formats add to audioSamples but store no values.
                const int step = frame->format == AV_SAMPLE_FMT_FLT ? frame->ch_layout.nb_channels : 1;
                for (int i = 0; i < frame->nb_samples; ++i)
                    info.audio.push_back(d[i * step]);
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == vi) {
            AVStream* st = fmt->streams[vi];
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            const double t = ts == AV_NOPTS_VALUE ? 0 : ts * av_q2d(st->time_base);
            // A picture the container gives no duration lasts a frame.
            const double d = pkt->duration > 0 || st->r_frame_rate.num <= 0 ? pkt->duration * av_q2d(st->time_base)
                                                                              : 1 / av_q2d(st->r_frame_rate);
            if (firstVideo) {
                info.videoFirst = t;
                firstVideo = false;
            }
            // Packets come in decoding order, so with reordered pictures the last packet needn't
            // be the one that ends last. The maximum covers that.
            info.videoEnd = std::max(info.videoEnd, t + d);
            info.videoStamps.push_back(t);
            ++info.videoPackets;
            // A packet the decoder refuses still counts in videoPackets, so the difference from
            // videoDecoded shows it.
            if (avcodec_send_packet(vdec, pkt) >= 0)
                takeVideo();
        } else if (pkt->stream_index == ai) {
            AVStream* st = fmt->streams[ai];
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (ts != AV_NOPTS_VALUE)
                info.audioEnd = std::max(info.audioEnd, (ts + pkt->duration) * av_q2d(st->time_base));
            if (avcodec_send_packet(adec, pkt) >= 0)
                takeAudio();
        }
        av_packet_unref(pkt);
    }
    // A null packet tells the decoder that the input is over, and it then gives out the pictures
    // it was holding back. Without this step the last ones would be missing from the count.
    if (vdec) {
        avcodec_send_packet(vdec, nullptr);
        takeVideo();
    }
    if (adec) {
        avcodec_send_packet(adec, nullptr);
        takeAudio();
    }
    // The FFmpeg release functions accept null, so a file without sound, without video or with no
    // kept picture needs no checks here.
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&vdec);
    avcodec_free_context(&adec);
    avformat_close_input(&fmt);
    return info;
}

// Gives the mean absolute difference per colour channel from the drawn frame n, between 0 and 255.
// If each channel is off by 2, the result is 2. Alpha is left out, and the picture must have
// unpadded rows of width * 4 bytes.
double PictureDifference(std::vector<std::uint8_t> const& picture, int width, int height, int n)
{
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto e = ExpectedPixel(width, height, n, x, y);
            const std::uint8_t* p = &picture[(static_cast<std::size_t>(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c)
                sum += std::abs(static_cast<int>(p[c]) - static_cast<int>(e[c]));
        }
    return sum / (3.0 * width * height);
}

// Only builds the path and creates no file. The process id keeps test programs that run side by
// side apart, but the same name within one process gives the same path. An empty TMPDIR counts as
// unset.
std::string TempPath(std::string const& name)
{
    char const* dir = std::getenv("TMPDIR");
    std::string base = dir && *dir ? dir : "/tmp";
    return base + "/vistrel-media-" + std::to_string(getpid()) + "-" + name;
}

} // namespace MediaTest
