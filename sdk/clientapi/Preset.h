#pragma once

#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "sdk/conf/FormatCodec.h"
#include "sdk/conf/FormatFile.h"
#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Conf {

class Preset;

// A conversion preset: an identifier, a display name, tags, the output's format description and its
// streams (kind and settings tree).
//
// A stream's tree holds "kind" (1 video, 2 audio) and the codec description under
// KEY_FILTER_VIDEO_CODEC or KEY_FILTER_AUDIO_CODEC, whose leaves are the tags of IFormatCodec,
// IFormatCodecVideo and IFormatCodecAudio (a width, height or frame rate of 0, or a missing one,
// keeps the source's). The format description holds IFormatFile::TAG_CONTAINER (FFmpeg's muxer name)
// and "extension".
//
// The tree of a whole preset (ToProperty, Preset::Create(tree)):
//   "id": text, "name": text, "description": text, "tags": node of unnamed text leaves,
//   "format": node, "streams": node of unnamed stream nodes.
class IPreset : public virtual IRefCountable
{
public:
    // The tag of a preset the user made.
    static inline const std::string KEY_USER_PRESET = "user_preset";
    static inline const std::string KEY_FILTER_VIDEO_CODEC = PresetKeys::KEY_FILTER_VIDEO_CODEC;
    static inline const std::string KEY_FILTER_AUDIO_CODEC = PresetKeys::KEY_FILTER_AUDIO_CODEC;
    static inline const std::string KEY_STREAM_KIND = "kind";
    static inline const std::string TAG_EXTENSION = "extension";

    enum StreamKind { STREAM_UNKNOWN = 0, STREAM_VIDEO = 1, STREAM_AUDIO = 2 };

    virtual std::string GetId() const = 0;
    virtual std::string GetName() const = 0;
    virtual std::string GetDescription() const = 0;
    virtual bool HasTag(std::string const& tag) const = 0;
    virtual std::vector<std::string> GetTags() const = 0;

    virtual std::size_t GetStreamCount() const = 0;
    // Streams by position; a position not below GetStreamCount throws std::out_of_range.
    virtual int GetStreamKind(std::size_t index) const = 0;
    virtual Core::Property const& GetStream(std::size_t index) const = 0;
    virtual Core::Property const& GetFormat() const = 0;
    // The output file's extension without a dot ("mp4").
    virtual std::string GetFileExtension() const = 0;

    virtual Core::Property ToProperty() const = 0;
    virtual boost::intrusive_ptr<Preset> Clone() const = 0;
};

class Preset : public RefCounted<IPreset>
{
public:
    static boost::intrusive_ptr<Preset> Create();
    // A preset from its tree; throws Tolbek::Exception for a tree that is no preset (no "id", a stream
    // without a known kind or without its codec description).
    static boost::intrusive_ptr<Preset> Create(Core::Property const& tree);

    std::string GetId() const override { return m_id; }
    std::string GetName() const override { return m_name; }
    std::string GetDescription() const override { return m_description; }
    bool HasTag(std::string const& tag) const override;
    std::vector<std::string> GetTags() const override { return m_tags; }
    std::size_t GetStreamCount() const override { return m_streams.size(); }
    int GetStreamKind(std::size_t index) const override;
    Core::Property const& GetStream(std::size_t index) const override;
    Core::Property const& GetFormat() const override { return m_format; }
    std::string GetFileExtension() const override;
    Core::Property ToProperty() const override;
    boost::intrusive_ptr<Preset> Clone() const override;

    void SetId(std::string const& id) { m_id = id; }
    void SetName(std::string const& name) { m_name = name; }
    void SetDescription(std::string const& description) { m_description = description; }
    void AddTag(std::string const& tag);
    void RemoveTag(std::string const& tag);
    // A stream tree: its "kind" is set to the given kind.
    void AddStream(int kind, Core::Property const& stream);
    void SetStream(std::size_t index, Core::Property const& stream);
    void RemoveStream(std::size_t index);
    void SetFormat(Core::Property const& format);

private:
    Preset();

    std::string m_id;
    std::string m_name;
    std::string m_description;
    std::vector<std::string> m_tags;
    Core::Property m_format;
    std::vector<Core::Property> m_streams;
};

}  // namespace Conf
}  // namespace Tolbek
