#pragma once

#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "sdk/clientapi/Preset.h"
#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"
#include "sdk/transcode/TranscodingGraph.h"

namespace Tolbek {
namespace ClientAPI {

// One stream of a source as a conversion uses it.
class StreamInfoBase : public Tolbek::RefCounted<IRefCountable>
{
public:
    // The empty list of effects applied to a stream.
    static const std::vector<std::string> s_efxEmpty;

    enum Kind { KIND_OTHER = 0, KIND_VIDEO = 1, KIND_AUDIO = 2 };
    enum Mode { MODE_COPY = 1, MODE_TRANSCODE = 2 };

    int GetIndex() const { return m_index; }
    int GetKind() const { return m_kind; }
    int GetMode() const { return m_mode; }
    std::string const& GetCodecId() const { return m_codecId; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetFrameRateNum() const { return m_rateNum; }
    int GetFrameRateDen() const { return m_rateDen; }
    int GetSampleRate() const { return m_sampleRate; }
    int GetChannels() const { return m_channels; }
    double GetDuration() const { return m_duration; }
    std::vector<std::string> const& GetEffects() const { return m_effects; }
    std::string const& GetSourcePath() const { return m_path; }

    std::string const& GetId() const { return m_id; }
    void SetId(std::string const& id) { m_id = id; }

private:
    friend class MediaSourceInfo;
    int m_index = -1;
    int m_kind = KIND_OTHER;
    int m_mode = MODE_TRANSCODE;
    std::string m_codecId;
    int m_width = 0, m_height = 0, m_rateNum = 0, m_rateDen = 1;
    int m_sampleRate = 0, m_channels = 0;
    double m_duration = 0.0;
    std::vector<std::string> m_effects;
    std::string m_path;
    std::string m_id;
};

// What a source file holds, read with libavformat. A file that cannot be read gives a description
// without streams and with GetError set; the conversion then reports the failure.
class MediaSourceInfo : public Tolbek::RefCounted<IRefCountable>
{
public:
    static boost::intrusive_ptr<MediaSourceInfo> Create(std::string const& path, Core::Property const& options);

    std::string const& GetPath() const { return m_path; }
    std::string const& GetError() const { return m_error; }
    double GetDuration() const { return m_duration; }
    std::size_t GetStreamsCount() const { return m_streams.size(); }
    // A new description of the stream at that position; a position not below GetStreamsCount throws
    // std::out_of_range.
    boost::intrusive_ptr<StreamInfoBase> GetStreamInfo(std::size_t index, int mode,
                                                       std::vector<std::string> const& effects) const;

private:
    std::string m_path;
    std::string m_error;
    double m_duration = 0.0;
    std::vector<boost::intrusive_ptr<StreamInfoBase>> m_streams;
};

// Turns a preset and the chosen source streams into what the converter carries out: sizes and rates
// of 0 become the source's, odd sizes even, codec identifiers encoder names.
class PresetRebuilderConverter : public Tolbek::RefCounted<IRefCountable>
{
public:
    static boost::intrusive_ptr<PresetRebuilderConverter> Create();

    // Throws Tolbek::Exception for a preset whose codec or container FFmpeg here cannot write.
    Proc::TranscodeJob Rebuild(Conf::IPreset const& preset,
                               std::vector<boost::intrusive_ptr<StreamInfoBase>> const& streams,
                               std::string const& sourcePath, std::string const& outputPath) const;

    // FFmpeg's encoder for a codec identifier of the presets ("h264" -> "libx264"), "" when none.
    static std::string EncoderFor(std::string const& codecId, std::string const& wantedName);
};

// One conversion: a preset and the source streams added to it.
class TranscodingDescription : public Tolbek::RefCounted<IRefCountable>
{
public:
    static boost::intrusive_ptr<TranscodingDescription> Create(boost::intrusive_ptr<Conf::IPreset const> const& preset);

    void AddStream(boost::intrusive_ptr<StreamInfoBase> const& stream);
    std::vector<boost::intrusive_ptr<StreamInfoBase>> const& GetStreams() const { return m_streams; }

    // The graph that writes outputPath; estimatedBytes receives the expected size of the output (0
    // when unknown).
    boost::intrusive_ptr<Proc::TranscodingGraph> GetTranscodingGraph(
        boost::intrusive_ptr<PresetRebuilderConverter> const& rebuilder, std::string const& outputPath,
        long long& estimatedBytes) const;

private:
    boost::intrusive_ptr<Conf::IPreset const> m_preset;
    std::vector<boost::intrusive_ptr<StreamInfoBase>> m_streams;
};

}  // namespace ClientAPI
}  // namespace Tolbek
