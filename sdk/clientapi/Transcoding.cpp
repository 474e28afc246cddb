/*
 * Probes a source file with libavformat, then turns a preset and streams of that file into a
 * transcode job and the graph that carries it out. MediaSourceInfo::Create records the streams,
 * GetStreamInfo hands out copies to add to a TranscodingDescription, and GetTranscodingGraph
 * passes these with the preset to PresetRebuilderConverter::Rebuild. A source that cannot be read
 * does not stop this path: it travels on as a placeholder stream with index -1. A preset without a
 * usable container or encoder throws instead. Streams have to be added before GetTranscodingGraph,
 * because source path, missing sizes and duration come from them.
 */
#include "sdk/clientapi/Transcoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include <stdexcept>

#include "sdk/conf/FormatCodec.h"
#include "sdk/conf/FormatFile.h"
#include "sdk/core/Exception.h"
#include "sdk/core/PropertyLeaf.h"
#include "sdk/transcode/FrameRate.h"

namespace Tolbek {
namespace ClientAPI {

const std::vector<std::string> StreamInfoBase::s_efxEmpty;

namespace {

// Being noreturn, it lets Rebuild go on after a failed check without an else or a return.
// BOOST_THROW_EXCEPTION records this function as the place of the throw, so the text itself has to
// name the preset and what it lacks.
[[noreturn]] void Unusable(std::string const& text)
{
    BOOST_THROW_EXCEPTION(AddStack(Exception() << TagDescription(text)));
}

// Clears the lowest bit, so 853 becomes 852 and 852 stays. Formats such as 4:2:0 halve the chroma
// planes in both directions, and libx264 refuses odd sizes for them.
int Even(long long value)
{
    return int(value) & ~1;
}

}  // namespace

boost::intrusive_ptr<MediaSourceInfo> MediaSourceInfo::Create(std::string const& path, Core::Property const&)
{
    boost::intrusive_ptr<MediaSourceInfo> info(new MediaSourceInfo);
    info->m_path = path;
    AVFormatContext* input = nullptr;
    int result = avformat_open_input(&input, path.c_str(), nullptr, nullptr);
    // Some containers carry no full stream parameters in their header, so packets are read ahead
    // to fill in codecpar before the loop below uses it.
    if (result >= 0)
        result = avformat_find_stream_info(input, nullptr);
    if (result < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {0};
        av_strerror(result, text, sizeof(text));
        info->m_error = "cannot read " + path + ": " + text;
        // One stream that stands for the unreadable file, so that the conversion reports why.
        boost::intrusive_ptr<StreamInfoBase> placeholder(new StreamInfoBase);
        // Index -1 and KIND_OTHER stay at their defaults; Rebuild knows an unreadable source by
        // that index. The path is needed because GetTranscodingGraph takes the source path from
        // the first stream.
        placeholder->m_path = path;
        info->m_streams.push_back(placeholder);
        // A failed avformat_open_input leaves input null, so this closes a file that opened but
        // whose streams could not be analysed.
        if (input)
            avformat_close_input(&input);
        return info;
    }
    // libavformat counts this in units of 1/AV_TIME_BASE second, so 12500000 gives 12.5 seconds.
    // An unknown duration is a negative marker value, which the test turns into 0.
    info->m_duration = input->duration > 0 ? input->duration / double(AV_TIME_BASE) : 0.0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream const* stream = input->streams[i];
        AVCodecParameters const* p = stream->codecpar;
        boost::intrusive_ptr<StreamInfoBase> s(new StreamInfoBase);
        s->m_index = int(i);
        s->m_path = path;
        s->m_kind = p->codec_type == AVMEDIA_TYPE_VIDEO   ? StreamInfoBase::KIND_VIDEO
                    : p->codec_type == AVMEDIA_TYPE_AUDIO ? StreamInfoBase::KIND_AUDIO
                                                          : StreamInfoBase::KIND_OTHER;
        // Still pictures (cover art) are no video to convert.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            s->m_kind = StreamInfoBase::KIND_OTHER;
        s->m_codecId = Conf::CodecIDToTextID(p->codec_id);
        // Codecs without a text identifier of their own still get FFmpeg's name, so the field is
        // filled for them too.
        if (s->m_codecId.empty())
            s->m_codecId = avcodec_get_name(p->codec_id);
        s->m_width = p->width;
        s->m_height = p->height;
        if (s->m_kind == StreamInfoBase::KIND_VIDEO) {
            AVRational const rate = Proc::NominalFrameRate(stream);
            s->m_rateNum = rate.num;
            // Keeps the denominator positive, so Rebuild can test the numerator alone to see
            // whether the rate is known and then divide.
            s->m_rateDen = rate.den > 0 ? rate.den : 1;
        }
        s->m_sampleRate = p->sample_rate;
        s->m_channels = p->ch_layout.nb_channels;
        // A stream counts in its own time base: 1350000 ticks of 1/90000 second are 15 seconds.
        // Streams without a duration take that of the whole file.
        s->m_duration = stream->duration > 0 ? stream->duration * av_q2d(stream->time_base) : info->m_duration;
        info->m_streams.push_back(s);
    }
    // This frees the streams and their codecpar, so everything kept in info has to be copied by
    // value before it.
    avformat_close_input(&input);
    return info;
}

boost::intrusive_ptr<StreamInfoBase> MediaSourceInfo::GetStreamInfo(std::size_t index, int mode,
                                                                    std::vector<std::string> const& effects) const
{
    if (index >= m_streams.size())
        throw std::out_of_range("MediaSourceInfo::GetStreamInfo: no stream " + std::to_string(index));
    // Mode and effects go into a copy, so the same source stream can be asked for again with other
    // settings while m_streams stays as probed.
    boost::intrusive_ptr<StreamInfoBase> copy(new StreamInfoBase(*m_streams[index]));
    copy->m_mode = mode;
    copy->m_effects = effects;
    return copy;
}

boost::intrusive_ptr<PresetRebuilderConverter> PresetRebuilderConverter::Create()
{
    return boost::intrusive_ptr<PresetRebuilderConverter>(new PresetRebuilderConverter);
}

// Tries the wanted encoder, then a preferred library, then FFmpeg's own choice for the codec; the
// first one this FFmpeg has wins.
std::string PresetRebuilderConverter::EncoderFor(std::string const& codecId, std::string const& wantedName)
{
    if (!wantedName.empty()) {
        AVCodec const* named = avcodec_find_encoder_by_name(wantedName.c_str());
        // The name counts only if that encoder produces the requested codec: "libx264" together
        // with "mjpeg" is ignored and the search goes on.
        if (named && Conf::CodecIDToTextID(named->id) == codecId)
            return wantedName;
    }
    // Asked by codec id, FFmpeg returns whichever encoder it registered first, which depends on
    // how it was built. Naming these two libraries first keeps the choice steady where they are
    // present.
    if (codecId == Conf::IFormatCodecVideo::CODEC_ID_H264 && avcodec_find_encoder_by_name("libx264"))
        return "libx264";
    if (codecId == Conf::IFormatCodecAudio::CODEC_ID_MP3 && avcodec_find_encoder_by_name("libmp3lame"))
        return "libmp3lame";
    int const id = Conf::TextIDToCodecID(codecId);
    // An identifier without a codec id is tried as an encoder name before giving up with an empty
    // result.
    AVCodec const* codec = id ? avcodec_find_encoder(AVCodecID(id)) : avcodec_find_encoder_by_name(codecId.c_str());
    return codec ? codec->name : std::string();
}

Proc::TranscodeJob PresetRebuilderConverter::Rebuild(Conf::IPreset const& preset,
                                                     std::vector<boost::intrusive_ptr<StreamInfoBase>> const& streams,
                                                     std::string const& sourcePath, std::string const& outputPath) const
{
    Proc::TranscodeJob job;
    job.sourcePath = sourcePath;
    job.outputPath = outputPath;
    job.container = Core::ChildText(preset.GetFormat(), Conf::IFormatFile::TAG_CONTAINER);
    // File name and MIME type are null, so the preset's container name alone decides and the
    // extension of outputPath has no say.
    if (!av_guess_format(job.container.c_str(), nullptr, nullptr))
        Unusable("Preset " + preset.GetId() + ": no container \"" + job.container + "\" can be written");

    StreamInfoBase const* video = nullptr;
    StreamInfoBase const* audio = nullptr;
    // Becomes true once a stream has a real index. It separates a source that merely lacks video
    // or audio from one that could not be read; an empty stream list counts as unreadable.
    bool readable = false;
    for (auto const& stream : streams) {
        readable = readable || stream->GetIndex() >= 0;
        if (stream->GetKind() == StreamInfoBase::KIND_VIDEO && !video)
            video = stream.get();
        if (stream->GetKind() == StreamInfoBase::KIND_AUDIO && !audio)
            audio = stream.get();
    }

    for (std::size_t i = 0; i < preset.GetStreamCount(); ++i) {
        Core::Property const& stream = preset.GetStream(i);
        int const kind = preset.GetStreamKind(i);
        if (kind == Conf::IPreset::STREAM_VIDEO) {
            Core::Property const& codec = stream[Conf::IPreset::KEY_FILTER_VIDEO_CODEC];
            std::string const codecId = Core::ChildText(codec, Conf::IFormatCodec::TAG_CODEC_ID);
            Proc::TranscodeVideo& v = job.videoSettings;
            v.encoder = EncoderFor(codecId, Core::ChildText(codec, Conf::IFormatCodec::TAG_NAME));
            if (v.encoder.empty())
                Unusable("Preset " + preset.GetId() + ": no encoder for the video codec \"" + codecId + "\"");
            // Unknown sizes are left to the converter, which takes the source's.
            long long width = Core::ChildInt64(codec, Conf::IFormatCodecVideo::TAG_WIDTH);
            long long height = Core::ChildInt64(codec, Conf::IFormatCodecVideo::TAG_HEIGHT);
            // A single missing side follows the source's shape. Height 480 from a 1920x1080 source
            // gives 480 * 1920 / 1080 = 853, which Even makes 852. Multiplying before dividing
            // matters, since 1920 / 1080 alone would be cut to 1. When the preset sets both sides,
            // they are used even if the shape differs.
            if (video && video->GetWidth() > 0 && video->GetHeight() > 0) {
                if (width <= 0 && height > 0)
                    width = height * video->GetWidth() / video->GetHeight();
                else if (height <= 0 && width > 0)
                    height = width * video->GetHeight() / video->GetWidth();
                else if (width <= 0 && height <= 0) {
                    width = video->GetWidth();
                    height = video->GetHeight();
                }
            }
            v.width = width > 0 ? Even(width) : 0;
            v.height = height > 0 ? Even(height) : 0;
            long long num = Core::ChildInt64(codec, Conf::IFormatCodecVideo::TAG_FRAME_RATE_NUM);
            long long den = Core::ChildInt64(codec, Conf::IFormatCodecVideo::TAG_FRAME_RATE_DEN, 1);
            // Numerator and denominator are replaced together, so a preset's numerator is not
            // paired with the source's denominator.
            if ((num <= 0 || den <= 0) && video && video->GetFrameRateNum() > 0) {
                num = video->GetFrameRateNum();
                den = video->GetFrameRateDen();
            }
            // Leaves either two positive numbers or 0/1 for an unknown rate, so the division for
            // fps below cannot be by zero.
            v.frameRateNum = num > 0 && den > 0 ? int(num) : 0;
            v.frameRateDen = num > 0 && den > 0 ? int(den) : 1;
            std::string const mode = Core::ChildText(codec, Conf::IFormatCodec::TAG_BITRATE_MODE);
            // Quality mode without a quality value falls through to the bit rate branch.
            if (mode == Conf::IFormatCodec::TAG_BITRATE_MODE_QUALITY && codec.ChildExists(Conf::IFormatCodec::TAG_QUALITY)) {
                v.quality = int(Core::ChildInt64(codec, Conf::IFormatCodec::TAG_QUALITY, -1));
            } else {
                v.bitrate = Core::ChildInt64(codec, Conf::IFormatCodec::TAG_BITRATE);
                if (v.bitrate <= 0) {
                    // The 30 serves only to estimate a bit rate; the job's frame rate stays 0.
                    double const fps = v.frameRateNum > 0 ? double(v.frameRateNum) / v.frameRateDen : 30.0;
                    v.bitrate = Conf::GetDefaultVideoBitrate(codecId, v.width, v.height, fps, -1);
                }
            }
            if (codec.ChildExists(Conf::IFormatCodecVideo::TAG_PIX_FMT)) {
                long long const format = Core::ChildInt64(codec, Conf::IFormatCodecVideo::TAG_PIX_FMT, -1);
                char const* name = format >= 0 ? av_get_pix_fmt_name(AVPixelFormat(format)) : nullptr;
                // A number FFmpeg has no name for leaves pixelFormat untouched; assigning the null
                // pointer to the string would be undefined behaviour.
                if (name)
                    v.pixelFormat = name;
            }
            if (codec.ChildExists(Conf::IFormatCodec::TAG_CODEC_OPTIONS_ENCODE)) {
                // Encoder options are handed over as text, so integers are converted; leaves of
                // other types are skipped.
                for (Core::Property const& option : codec[Conf::IFormatCodec::TAG_CODEC_OPTIONS_ENCODE]) {
                    if (option.GetType() == PROPERTY_STRING)
                        v.options[option.GetName()] = option.GetString();
                    else if (option.GetType() == PROPERTY_INT64)
                        v.options[option.GetName()] = std::to_string(option.GetInt64());
                }
            }
            // A readable source without video drops the preset's video part, so a music file with
            // a film preset gives audio alone. For an unreadable source the part stays requested
            // with stream -1, so the job is not empty and the conversion can report the failure.
            job.video = video != nullptr || !readable;
            job.sourceVideoStream = video ? video->GetIndex() : -1;
        } else if (kind == Conf::IPreset::STREAM_AUDIO) {
            Core::Property const& codec = stream[Conf::IPreset::KEY_FILTER_AUDIO_CODEC];
            std::string const codecId = Core::ChildText(codec, Conf::IFormatCodec::TAG_CODEC_ID);
            Proc::TranscodeAudio& a = job.audioSettings;
            a.encoder = EncoderFor(codecId, Core::ChildText(codec, Conf::IFormatCodec::TAG_NAME));
            if (a.encoder.empty())
                Unusable("Preset " + preset.GetId() + ": no encoder for the audio codec \"" + codecId + "\"");
            a.sampleRate = int(Core::ChildInt64(codec, Conf::IFormatCodecAudio::TAG_SAMPLE_RATE));
            Conf::ChannelLayout const layout = Conf::ChannelLayoutFromName(Core::ChildText(codec, Conf::IFormatCodecAudio::TAG_LAYOUT));
            // Each set bit of the mask is one channel: stereo 0x3 gives 2, mono 0x4 gives 1. A
            // missing or unknown layout gives 0.
            a.channels = layout ? __builtin_popcountll(layout) : 0;
            a.bitrate = Core::ChildInt64(codec, Conf::IFormatCodec::TAG_BITRATE);
            if (codec.ChildExists(Conf::IFormatCodec::TAG_CODEC_OPTIONS_ENCODE)) {
                for (Core::Property const& option : codec[Conf::IFormatCodec::TAG_CODEC_OPTIONS_ENCODE]) {
                    if (option.GetType() == PROPERTY_STRING)
                        a.options[option.GetName()] = option.GetString();
                }
            }
            job.audio = audio != nullptr || !readable;
            job.sourceAudioStream = audio ? audio->GetIndex() : -1;
        }
    }
    return job;
}

boost::intrusive_ptr<TranscodingDescription> TranscodingDescription::Create(
    boost::intrusive_ptr<Conf::IPreset const> const& preset)
{
    // Checked here because GetTranscodingGraph dereferences m_preset without a test.
    if (!preset)
        throw std::invalid_argument("TranscodingDescription::Create: no preset");
    boost::intrusive_ptr<TranscodingDescription> description(new TranscodingDescription);
    description->m_preset = preset;
    return description;
}

void TranscodingDescription::AddStream(boost::intrusive_ptr<StreamInfoBase> const& stream)
{
    // Null streams are dropped, since Rebuild and the duration loop dereference every entry.
    if (stream)
        m_streams.push_back(stream);
}

boost::intrusive_ptr<Proc::TranscodingGraph> TranscodingDescription::GetTranscodingGraph(
    boost::intrusive_ptr<PresetRebuilderConverter> const& rebuilder, std::string const& outputPath,
    long long& estimatedBytes) const
{
    // One path serves the whole job, so all added streams are taken to come from the first one's
    // file.
    std::string const source = m_streams.empty() ? std::string() : m_streams.front()->GetSourcePath();
    boost::intrusive_ptr<PresetRebuilderConverter> const use = rebuilder ? rebuilder : PresetRebuilderConverter::Create();
    // May throw for an unusable preset; estimatedBytes is then left unchanged.
    Proc::TranscodeJob const job = use->Rebuild(*m_preset, m_streams, source, outputPath);
    double duration = 0.0;
    for (auto const& stream : m_streams)
        duration = std::max(duration, stream->GetDuration());
    long long const bits = (job.video ? job.videoSettings.bitrate : 0) + (job.audio ? job.audioSettings.bitrate : 0);
    // With 2000000 and 128000 bit/s over 60 seconds this gives 15960000 bytes. Container overhead
    // is not counted, and an unknown duration gives 0.
    estimatedBytes = static_cast<long long>(bits * duration / 8.0);
    return boost::intrusive_ptr<Proc::TranscodingGraph>(new Proc::TranscodingGraph(job));
}

}  // namespace ClientAPI
}  // namespace Tolbek
