#include "sdk/proc/Muxer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <glog/logging.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "sdk/proc/MovieHeader.h"
#include "sdk/proc/ProcessingError.h"

namespace Tolbek {
namespace Proc {

namespace {

class MuxerFF : public RefCounted<IMuxer> {
public:
    MuxerFF(std::string const& container, boost::intrusive_ptr<Core::DataOutputFF> output)
        : m_container(container), m_output(std::move(output))
    {
        if (!m_output || !m_output->IsOpen())
            TOLBEK_PROC_FAIL("Muxer without an open output");
        // On failure this leaves m_ctx null, so nothing leaks although the destructor does not run
        // when a constructor throws.
        const int err = avformat_alloc_output_context2(&m_ctx, nullptr, container.c_str(), nullptr);
        if (err < 0 || !m_ctx)
            TOLBEK_PROC_FAIL_FF("Cannot write the container \"" + container + "\"", err < 0 ? err : AVERROR_MUXER_NOT_FOUND);
        // This flag picks the stream clock, the header options, the stamp handling and the write
        // call. Every container other than these two takes the path described for AVI.
        m_fragmented = container == Conf::IFormatFile::FORMAT_MP4 || container == "mov";
    }

    ~MuxerFF() override
    {
        if (m_ctx) {
            m_ctx->pb = nullptr; // owned by the output
            avformat_free_context(m_ctx);
        }
    }

    std::string GetContainer() const override { return m_container; }

    int AddStream(AVCodecParameters const* parameters, AVRational timeBase, AVRational frameRate) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_headerWritten)
            TOLBEK_PROC_FAIL("Streams must be added before the header is written");
        if (!parameters || timeBase.num <= 0 || timeBase.den <= 0)
            TOLBEK_PROC_FAIL("Invalid stream parameters");
        AVStream* st = avformat_new_stream(m_ctx, nullptr);
        if (!st)
            TOLBEK_PROC_FAIL("Out of memory for a stream");
        int err = avcodec_parameters_copy(st->codecpar, parameters);
        if (err < 0)
            TOLBEK_PROC_FAIL_FF("Cannot copy stream parameters", err);
        st->codecpar->codec_tag = 0;
        const bool video = parameters->codec_type == AVMEDIA_TYPE_VIDEO;
        Stream s;
        if (video && frameRate.num > 0 && frameRate.den > 0) {
            st->avg_frame_rate = frameRate;
            st->r_frame_rate = frameRate;
            // Pictures lie on the grid of the frame rate, so that readers find the rate the
            // recording was made at. AVI counts frames in it; MP4 picks a finer clock of its own
            // on which the grid falls.
            st->time_base = av_inv_q(frameRate);
            s.grid = av_inv_q(frameRate);
        } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->sample_rate > 0) {
            st->time_base = AVRational{1, parameters->sample_rate};
        } else {
            st->time_base = timeBase;
        }
        s.timeBase = timeBase;
        s.video = video;
        m_streams.push_back(s);
        return static_cast<int>(m_streams.size() - 1);
    }

    void WriteHeader() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_headerWritten)
            return;
        if (m_streams.empty())
            TOLBEK_PROC_FAIL("A file needs at least one stream");
        m_ctx->pb = m_output->GetContext();
        m_ctx->flags |= AVFMT_FLAG_FLUSH_PACKETS;
        AVDictionary* options = nullptr;
        if (m_fragmented)
        {
            // A fragment at each keyframe and at least four a second: a file cut off loses little.
            // The moov waits for the first fragment, so it carries the edit lists for the sound's
            // encoder delay: no stream is shifted by whichever packet happened to arrive first.
            av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+delay_moov", 0);
            av_dict_set(&options, "frag_duration", "250000", 0);
        }
        else
            m_ctx->max_interleave_delta = 1000000;
        const int err = avformat_write_header(m_ctx, &options);
        av_dict_free(&options);
        if (err < 0) {
            m_failed = true;
            TOLBEK_PROC_FAIL_FF("Cannot write the header of " + m_output->GetPath(), err);
        }
        avio_flush(m_ctx->pb);
        m_wholeEnd = avio_tell(m_ctx->pb);
        m_headerWritten = true;
    }

    void WritePacket(int streamIndex, DataPacketFF const& packet) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failed || m_finished)
            return;
        if (!m_headerWritten)
            TOLBEK_PROC_FAIL("Packet before the header");
        if (streamIndex < 0 || streamIndex >= static_cast<int>(m_streams.size()))
            TOLBEK_PROC_FAIL("Packet for an unknown stream " + std::to_string(streamIndex));
        Stream& s = m_streams[streamIndex];
        AVStream* st = m_ctx->streams[streamIndex];
        AVPacket* pkt = av_packet_clone(packet.GetPacket());
        if (!pkt)
            TOLBEK_PROC_FAIL("Out of memory for a packet");
        // Pictures are placed in frame slots first: each in the slot nearest its capture time, or
        // the next free one when a picture before it took that slot; a late picture leaves its
        // slot empty.
        const bool onGrid = s.grid.num > 0;
        const AVRational units = onGrid ? s.grid : st->time_base;
        av_packet_rescale_ts(pkt, packet.GetTimeBase(), units);
        if (pkt->dts == AV_NOPTS_VALUE)
            pkt->dts = pkt->pts;
        if (pkt->pts == AV_NOPTS_VALUE)
            pkt->pts = pkt->dts;
        if (pkt->dts != AV_NOPTS_VALUE) {
            // AVI has no use for negative stamps (the encoder delay of AAC): each stream starts at
            // 0 or later, so the muxer never shifts every stream by the sound's delay.
            if (!m_fragmented) {
                if (s.count == 0 && pkt->dts < 0)
                    s.offset = -pkt->dts;
                pkt->dts += s.offset;
                pkt->pts += s.offset;
            }
            // A stamp that rounds onto one already used (a picture's slot, AVI after a pause)
            // moves to the next.
            if (s.count > 0 && pkt->dts <= s.lastDts) {
                const int64_t shift = s.lastDts + 1 - pkt->dts;
                pkt->dts += shift;
                pkt->pts += shift;
            }
            if (pkt->pts < pkt->dts)
                pkt->pts = pkt->dts;
            s.lastDts = pkt->dts;
        }
        if (onGrid) {
            pkt->duration = 1;
            if (av_cmp_q(units, st->time_base) != 0)
                av_packet_rescale_ts(pkt, units, st->time_base);
        } else if (s.video && !m_fragmented && pkt->duration <= 0) {
            pkt->duration = 1;
        }
        pkt->stream_index = streamIndex;
        // What the file holds once the packets so far are written (a fragment is written before
        // the packet that starts the next one).
        const std::vector<Extent> before = Extents();
        const Extent added = Extent::Of(*pkt);
        int err = m_fragmented ? av_write_frame(m_ctx, pkt) : av_interleaved_write_frame(m_ctx, pkt);
        av_packet_free(&pkt);
        if (err >= 0)
            err = Written(before);
        if (err < 0) {
            Fail();
            TOLBEK_PROC_FAIL_FF("Cannot write to " + m_output->GetPath(), err);
        }
        s.extent.Add(added);
        ++s.count;
    }

    void Finish() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        int err = 0;
        if (m_headerWritten) {
            err = av_write_trailer(m_ctx);
            if (err >= 0)
                err = Written(Extents());
        }
        m_ctx->pb = nullptr;
        const int closeErr = m_output->Close();
        if (err >= 0)
            err = closeErr;
        if (err < 0) {
            Fail();
            TOLBEK_PROC_FAIL_FF("Cannot finish " + m_output->GetPath(), err);
        }
        // The finished file gets one index of every sample: some players seek to the wrong
        // sample in a fragmented file. What fails here leaves the fragmented file as it was.
        if (m_fragmented && m_headerWritten && !m_failed) {
            std::string why;
            if (!MovieHeader::Unfragment(m_output->GetPath(), &why))
                LOG(WARNING) << "The index of " << m_output->GetPath() << " could not be completed; it stays fragmented: " << why;
        }
    }

    bool IsHeaderWritten() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_headerWritten;
    }
    bool IsFinished() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished;
    }
    bool HasFailed() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failed;
    }
    long long GetPacketCount(int streamIndex) const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (streamIndex < 0 || streamIndex >= static_cast<int>(m_streams.size()))
            return 0;
        return m_streams[streamIndex].count;
    }

private:
    // The span of a stream's packets, in the stream's time base.
    struct Extent {
        bool any = false;
        int64_t firstDts = 0;
        int64_t endDts = 0; // the last decoding stamp plus its duration
        int64_t endPts = 0; // the latest presentation end

        static Extent Of(AVPacket const& pkt)
        {
            Extent e;
            if (pkt.dts == AV_NOPTS_VALUE)
                return e;
            const int64_t duration = std::max<int64_t>(0, pkt.duration);
            e.any = true;
            e.firstDts = pkt.dts;
            e.endDts = pkt.dts + duration;
            e.endPts = (pkt.pts == AV_NOPTS_VALUE ? pkt.dts : pkt.pts) + duration;
            return e;
        }
        void Add(Extent const& e)
        {
            if (!e.any)
                return;
            if (!any) {
                *this = e;
                return;
            }
            firstDts = std::min(firstDts, e.firstDts);
            endDts = std::max(endDts, e.endDts);
            endPts = std::max(endPts, e.endPts);
        }
    };

    std::vector<Extent> Extents() const
    {
        std::vector<Extent> extents;
        extents.reserve(m_streams.size());
        for (Stream const& s : m_streams)
            extents.push_back(s.extent);
        return extents;
    }

    // After a write: when the file grew it ends with a whole fragment (or packet) again, which
    // holds what before describes; the lengths in the header are brought up to it. Returns
    // FFmpeg's error code of the write.
    int Written(std::vector<Extent> const& before)
    {
        AVIOContext* pb = m_ctx->pb;
        avio_flush(pb);
        if (pb->error < 0)
            return pb->error;
        const int64_t end = avio_tell(pb);
        if (end <= m_wholeEnd)
            return 0;
        m_wholeEnd = end;
        if (!m_fragmented)
            return 0;
        m_held = before;
        return UpdateLengths();
    }

    // Writes the lengths of what the file holds into its movie box, in place.
    int UpdateLengths()
    {
        if (!m_moovFound) {
            if (m_moovMissing || !MovieHeader::Read(m_output->GetPath(), &m_moovOffset, &m_moov))
                return 0; // not written yet
            m_moovFound = true;
            MovieHeader::AddFragmentsHeader(m_moov);
            if (!MovieHeader::Find(m_moov, m_moovOffset, &m_layout) || m_layout.tracks.size() != m_streams.size()) {
                LOG(WARNING) << "The movie box of " << m_output->GetPath() << " is not understood; its lengths stay unset";
                m_moovMissing = true;
                m_moov.clear();
                return 0;
            }
        }
        if (m_moov.empty())
            return 0;
        int64_t movie = 0;
        for (std::size_t i = 0; i < m_streams.size() && i < m_held.size(); ++i) {
            Extent const& e = m_held[i];
            MovieHeader::Track const& track = m_layout.tracks[i];
            const AVRational tb = m_ctx->streams[i]->time_base;
            int64_t shown = 0, media = 0;
            if (e.any && track.presentation.timeScale > 0 && track.media.timeScale > 0) {
                const auto rounding = static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX);
                shown = av_rescale_q_rnd(std::max<int64_t>(0, e.endPts), tb, AVRational{1, static_cast<int>(track.presentation.timeScale)}, rounding);
                media = av_rescale_q_rnd(std::max<int64_t>(0, e.endDts - e.firstDts), tb,
                                         AVRational{1, static_cast<int>(track.media.timeScale)}, rounding);
            }
            Patch(track.presentation, shown);
            Patch(track.media, media);
            movie = std::max(movie, shown);
        }
        Patch(m_layout.movie, movie);
        Patch(m_layout.fragments, movie);
        AVIOContext* pb = m_ctx->pb;
        const int64_t seek = avio_seek(pb, m_moovOffset, SEEK_SET);
        if (seek < 0)
            return static_cast<int>(seek);
        avio_write(pb, m_moov.data(), static_cast<int>(m_moov.size()));
        const int64_t back = avio_seek(pb, m_wholeEnd, SEEK_SET);
        avio_flush(pb);
        if (pb->error < 0)
            return pb->error;
        return back < 0 ? static_cast<int>(back) : 0;
    }

    void Patch(MovieHeader::Field const& field, int64_t value)
    {
        if (field.offset < m_moovOffset)
            return;
        const std::size_t at = static_cast<std::size_t>(field.offset - m_moovOffset);
        const int bytes = field.wide ? 8 : 4;
        if (at + static_cast<std::size_t>(bytes) > m_moov.size())
            return;
        uint64_t v = static_cast<uint64_t>(std::max<int64_t>(0, value));
        if (!field.wide)
            v = std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max());
        for (int k = bytes - 1; k >= 0; --k) {
            m_moov[at + static_cast<std::size_t>(k)] = static_cast<uint8_t>(v & 0xff);
            v >>= 8;
        }
    }

    // A write failed: the muxer drops what follows, and the file is cut back to the end of its
    // last whole fragment (or packet), so that what it keeps decodes without an error.
    void Fail()
    {
        m_failed = true;
        struct stat file;
        if (!m_headerWritten || m_wholeEnd <= 0 || ::stat(m_output->GetPath().c_str(), &file) != 0 || !S_ISREG(file.st_mode) ||
            file.st_size <= m_wholeEnd)
            return;
        if (::truncate(m_output->GetPath().c_str(), static_cast<off_t>(m_wholeEnd)) != 0)
            LOG(ERROR) << "Cannot cut " << m_output->GetPath() << " back to its last whole part: " << std::strerror(errno);
    }

    struct Stream {
        AVRational timeBase{1, 1000000};
        AVRational grid{0, 1}; // pictures: one frame; else unused
        Extent extent;
        // In the stream's own clock, after all shifts; meaningful only once count is above 0.
        int64_t lastDts = 0;
        int64_t offset = 0;
        // Counts packets libavformat accepted; zero also marks the stream's first packet for the
        // stamp logic.
        long long count = 0;
        bool video = false;
    };

    std::string m_container;
    boost::intrusive_ptr<Core::DataOutputFF> m_output;
    AVFormatContext* m_ctx = nullptr;
    bool m_fragmented = false;
    mutable std::mutex m_mutex;
    std::vector<Stream> m_streams;
    bool m_headerWritten = false;
    bool m_finished = false;
    bool m_failed = false;
    // The end of the last whole fragment (or packet) in the file.
    int64_t m_wholeEnd = 0;
    // What the file holds up to there, per stream.
    std::vector<Extent> m_held;
    // The movie box as written, with the lengths in it.
    std::vector<uint8_t> m_moov;
    int64_t m_moovOffset = 0;
    MovieHeader::Layout m_layout;
    bool m_moovFound = false;
    bool m_moovMissing = false;
};

class MuxerFactory : public RefCounted<IMuxerFactory> {
public:
    boost::intrusive_ptr<IMuxer> CreateMuxer(Conf::IFormatFile const& format,
                                             boost::intrusive_ptr<Core::DataOutputFF> output) override
    {
        return CreateMuxer(format.GetProperty(), std::move(output));
    }

    // Both overloads end here; a missing, non-string or empty container name throws before a muxer
    // is built.
    boost::intrusive_ptr<IMuxer> CreateMuxer(Core::Property const& format,
                                             boost::intrusive_ptr<Core::DataOutputFF> output) override
    {
        auto it = format.FindChild(Conf::IFormatFile::TAG_CONTAINER);
        if (it == format.end() || it->GetType() != PROPERTY_STRING || it->GetString().empty())
            TOLBEK_PROC_FAIL("The format description names no container");
        return new MuxerFF(it->GetString(), std::move(output));
    }

private:
};

} // namespace

boost::intrusive_ptr<IMuxerFactory> GetDefaultMuxerFactory()
{
    // Built once on first use, even with several threads calling; the static reference keeps it
    // alive between callers.
    static boost::intrusive_ptr<IMuxerFactory> factory(new MuxerFactory());
    return factory;
}

} // namespace Proc
} // namespace Tolbek
