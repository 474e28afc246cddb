/*
 * Feeds encoded packets from several streams into one libavformat output context, whose bytes go
 * out through a shared output object. Streams are added first, then the header is written, then
 * packets, and last the trailer; the header, finished and failed flags enforce that order, and one
 * mutex guards them along with the per-stream counters. Each packet is cloned, rescaled to its
 * stream's clock and has its stamps made strictly increasing before libavformat sees it. The
 * factory reads the container name from a format description and builds the muxer.
 */
#include "sdk/proc/Muxer.h"

#include <limits>
#include <mutex>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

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
        // A zero tag lets the container's muxer choose its own; one carried over from elsewhere
        // may be refused when the header is written.
        st->codecpar->codec_tag = 0;
        const bool video = parameters->codec_type == AVMEDIA_TYPE_VIDEO;
        // At 25 frames a second a frame spans 3600 ticks of the 1/90000 clock, but exactly one
        // tick of the 1/25 clock, where a stamp is simply a frame index.
        if (video && frameRate.num > 0 && frameRate.den > 0) {
            st->avg_frame_rate = frameRate;
            st->r_frame_rate = frameRate;
            // AVI counts frames; MP4 gets a fine clock.
            st->time_base = m_fragmented ? AVRational{1, 90000} : av_inv_q(frameRate);
        } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->sample_rate > 0) {
            st->time_base = AVRational{1, parameters->sample_rate};
        } else {
            st->time_base = timeBase;
        }
        Stream s;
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
        // avformat_write_header puts the options it did not use back into the dictionary, so it is
        // freed before the error check, on success and failure alike.
        av_dict_free(&options);
        if (err < 0) {
            m_failed = true;
            TOLBEK_PROC_FAIL_FF("Cannot write the header of " + m_output->GetPath(), err);
        }
        m_headerWritten = true;
    }

    void WritePacket(int streamIndex, DataPacketFF const& packet) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tested before the header check, so after a failed header packets are dropped quietly
        // instead of throwing.
        if (m_failed || m_finished)
            return;
        if (!m_headerWritten)
            TOLBEK_PROC_FAIL("Packet before the header");
        if (streamIndex < 0 || streamIndex >= static_cast<int>(m_streams.size()))
            TOLBEK_PROC_FAIL("Packet for an unknown stream " + std::to_string(streamIndex));
        Stream& s = m_streams[streamIndex];
        AVStream* st = m_ctx->streams[streamIndex];
        // The clone shares the payload but has its own stamps, so the changes below leave the
        // caller's packet alone.
        AVPacket* pkt = av_packet_clone(packet.GetPacket());
        if (!pkt)
            TOLBEK_PROC_FAIL("Out of memory for a packet");
        // The target clock is read from the stream each time because avformat_write_header may
        // have replaced the one AddStream asked for.
        av_packet_rescale_ts(pkt, packet.GetTimeBase(), st->time_base);
        // Either stamp stands in for a missing one. If both are missing, the adjustments below are
        // skipped.
        if (pkt->dts == AV_NOPTS_VALUE)
            pkt->dts = pkt->pts;
        if (pkt->pts == AV_NOPTS_VALUE)
            pkt->pts = pkt->dts;
        if (pkt->dts != AV_NOPTS_VALUE) {
            // AVI has no use for negative stamps (the encoder delay of AAC): each stream starts at
            // 0 or later, so the muxer never shifts every stream by the sound's delay.
            if (!m_fragmented) {
                // Fixed by the first packet and added to all later ones: a first stamp of -1024
                // gives an offset of 1024, so stamps -1024, 0, 1024 become 0, 1024, 2048.
                if (s.count == 0 && pkt->dts < 0)
                    s.offset = -pkt->dts;
                pkt->dts += s.offset;
                pkt->pts += s.offset;
            }
            // A stamp that rounds onto one already used (AVI after a pause) moves to the next.
            if (s.count > 0 && pkt->dts <= s.lastDts) {
                // At 25 frames a second, stamps of 40 ms and 50 ms both round to 1; the second
                // gets a shift of 1 and becomes 2. Moving pts equally keeps its distance from dts.
                const int64_t shift = s.lastDts + 1 - pkt->dts;
                pkt->dts += shift;
                pkt->pts += shift;
            }
            // libavformat rejects a packet shown before it is decoded.
            if (pkt->pts < pkt->dts)
                pkt->pts = pkt->dts;
            s.lastDts = pkt->dts;
        }
        if (s.video && !m_fragmented && pkt->duration <= 0)
            pkt->duration = 1;
        pkt->stream_index = streamIndex;
        // av_write_frame writes in call order and leaves the reference with the caller; the
        // interleaving call queues packets to order them by dts and takes the reference over.
        // Freeing pkt afterwards is right for both.
        int err = m_fragmented ? av_write_frame(m_ctx, pkt) : av_interleaved_write_frame(m_ctx, pkt);
        av_packet_free(&pkt);
        // Output is buffered, so a failed write may show only in the I/O context's error field.
        if (err >= 0 && m_ctx->pb && m_ctx->pb->error < 0)
            err = m_ctx->pb->error;
        if (err < 0) {
            m_failed = true;
            TOLBEK_PROC_FAIL_FF("Cannot write to " + m_output->GetPath(), err);
        }
        ++s.count;
    }

    void Finish() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finished)
            return;
        // Set before anything can throw, so a failed finish is not repeated and later packets are
        // dropped rather than written to a closed output.
        m_finished = true;
        int err = 0;
        // libavformat allows a trailer only after a successful header; without one the output is
        // just closed.
        if (m_headerWritten) {
            err = av_write_trailer(m_ctx);
            if (err >= 0 && m_ctx->pb && m_ctx->pb->error < 0)
                err = m_ctx->pb->error;
        }
        m_ctx->pb = nullptr;
        const int closeErr = m_output->Close();
        // The output is closed even if the trailer failed, but the earlier error is the one
        // reported.
        if (err >= 0)
            err = closeErr;
        if (err < 0) {
            m_failed = true;
            TOLBEK_PROC_FAIL_FF("Cannot finish " + m_output->GetPath(), err);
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
    struct Stream {
        AVRational timeBase{1, 1000000};
        // In the stream's own clock, after all shifts; meaningful only once count is above 0.
        int64_t lastDts = 0;
        int64_t offset = 0;
        // Counts packets libavformat accepted; zero also marks the stream's first packet for the
        // stamp logic.
        long long count = 0;
        bool video = false;
    };

    std::string m_container;
    // Held so that the I/O context lent to m_ctx stays alive as long as the muxer.
    boost::intrusive_ptr<Core::DataOutputFF> m_output;
    AVFormatContext* m_ctx = nullptr;
    bool m_fragmented = false;
    mutable std::mutex m_mutex;
    std::vector<Stream> m_streams;
    bool m_headerWritten = false;
    bool m_finished = false;
    bool m_failed = false;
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
