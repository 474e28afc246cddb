/*
 * Builds a preset from a property tree, lets callers edit it and writes it back as a tree.
 * Create(tree) checks the parts while copying them and throws at the first one that does not fit,
 * so its caller gets a whole preset or an exception. It fills the preset through AddTag, SetFormat
 * and AddStream, which keep the stored form uniform. Those methods do not repeat its checks when
 * called directly.
 */
#include "sdk/clientapi/Preset.h"

#include <algorithm>
#include <stdexcept>

#include "sdk/core/Exception.h"

namespace Tolbek {
namespace Conf {

namespace {

[[noreturn]] void Malformed(std::string const& text)
{
    BOOST_THROW_EXCEPTION(Exception() << TagDescription("Not a preset: " + text));
}

// A missing child and an empty text both give "", so callers test for empty; a child of another
// type throws. GetFileExtension reads through here too and can therefore throw.
std::string Text(Core::Property const& tree, std::string const& name)
{
    if (!tree.ChildExists(name))
        return std::string();
    Core::Property const& child = tree[name];
    if (child.GetType() != PROPERTY_STRING)
        Malformed("\"" + name + "\" is not a text");
    return child.GetString();
}

}  // namespace

// The format carries its name from the start because ToProperty adds it under that name.
// Create(tree) refuses the tree of a preset whose format was never set, since it names no
// container.
Preset::Preset() : m_format("format") {}

boost::intrusive_ptr<Preset> Preset::Create()
{
    return boost::intrusive_ptr<Preset>(new Preset);
}

boost::intrusive_ptr<Preset> Preset::Create(Core::Property const& tree)
{
    if (!tree.IsNode())
        Malformed("not a node");
    boost::intrusive_ptr<Preset> preset = Create();
    preset->m_id = Text(tree, "id");
    if (preset->m_id.empty())
        Malformed("no \"id\"");
    // Without a name the id stands in: a tree with only "id": "a" gets the name "a", which
    // ToProperty then writes out as its name.
    preset->m_name = Text(tree, "name");
    if (preset->m_name.empty())
        preset->m_name = preset->m_id;
    preset->m_description = Text(tree, "description");
    if (tree.ChildExists("tags")) {
        for (Core::Property const& tag : tree["tags"]) {
            if (tag.GetType() != PROPERTY_STRING)
                Malformed(preset->m_id + ": a tag is not a text");
            // Going through AddTag drops repeats: "a", "b", "a" is stored as "a", "b".
            preset->AddTag(tag.GetString());
        }
    }
    if (!tree.ChildExists("format") || !tree["format"].IsNode())
        Malformed(preset->m_id + ": no \"format\"");
    preset->SetFormat(tree["format"]);
    // Only the presence of the container is tested here; a container that is not a text throws
    // later, in GetFileExtension.
    if (preset->m_format.ChildExists(IFormatFile::TAG_CONTAINER) == false)
        Malformed(preset->m_id + ": the format names no container");
    // A tree without "streams" is accepted and gives a preset with no streams.
    if (tree.ChildExists("streams")) {
        for (Core::Property const& stream : tree["streams"]) {
            if (!stream.IsNode() || !stream.ChildExists(KEY_STREAM_KIND) ||
                stream[KEY_STREAM_KIND].GetType() != PROPERTY_INT64)
                Malformed(preset->m_id + ": a stream without its kind");
            long long const kind = stream[KEY_STREAM_KIND].GetInt64();
            // The kind decides which codec child must be present: 1 asks for the video key, 2 for
            // the audio key, and 3 leaves the key empty and is refused.
            std::string const key = kind == STREAM_VIDEO ? KEY_FILTER_VIDEO_CODEC
                                  : kind == STREAM_AUDIO ? KEY_FILTER_AUDIO_CODEC
                                                         : std::string();
            if (key.empty())
                Malformed(preset->m_id + ": a stream of unknown kind");
            if (!stream.ChildExists(key) || !stream[key].IsNode() ||
                !stream[key].ChildExists(IFormatCodec::TAG_CODEC_ID))
                Malformed(preset->m_id + ": a stream without its codec");
            // The kind can only be 1 or 2 here, so narrowing it to int loses nothing.
            preset->AddStream(int(kind), stream);
        }
    }
    return preset;
}

bool Preset::HasTag(std::string const& tag) const
{
    return std::find(m_tags.begin(), m_tags.end(), tag) != m_tags.end();
}

void Preset::AddTag(std::string const& tag)
{
    if (!HasTag(tag))
        m_tags.push_back(tag);
}

void Preset::RemoveTag(std::string const& tag)
{
    m_tags.erase(std::remove(m_tags.begin(), m_tags.end(), tag), m_tags.end());
}

// The index check is GetStream's. Reading the kind relies on AddStream and SetStream never storing
// a stream without one.
int Preset::GetStreamKind(std::size_t index) const
{
    return int(GetStream(index)[KEY_STREAM_KIND].GetInt64());
}

Core::Property const& Preset::GetStream(std::size_t index) const
{
    if (index >= m_streams.size())
        throw std::out_of_range("Preset::GetStream: no stream " + std::to_string(index));
    return m_streams[index];
}

void Preset::AddStream(int kind, Core::Property const& stream)
{
    Core::Property copy = stream;
    copy.SetName("stream");
    // The argument wins over a kind already in the tree. It is not checked against the known
    // kinds.
    copy.Replace(Core::Property(KEY_STREAM_KIND, static_cast<long long>(kind)));
    m_streams.push_back(copy);
}

void Preset::SetStream(std::size_t index, Core::Property const& stream)
{
    if (index >= m_streams.size())
        throw std::out_of_range("Preset::SetStream: no stream " + std::to_string(index));
    Core::Property copy = stream;
    copy.SetName("stream");
    // A tree without a kind inherits that of the stream it replaces, so an audio stream stays 2.
    // This must happen before the old stream is overwritten below.
    if (!copy.ChildExists(KEY_STREAM_KIND))
        copy.Replace(m_streams[index][KEY_STREAM_KIND]);
    m_streams[index] = copy;
}

void Preset::RemoveStream(std::size_t index)
{
    if (index >= m_streams.size())
        throw std::out_of_range("Preset::RemoveStream: no stream " + std::to_string(index));
    // Later streams move down one position: after removing 1 of 0, 1, 2, the former 2 is found at
    // 1.
    m_streams.erase(m_streams.begin() + long(index));
}

void Preset::SetFormat(Core::Property const& format)
{
    m_format = format;
    // The assignment may bring in another name, and ToProperty needs this one.
    m_format.SetName("format");
}

std::string Preset::GetFileExtension() const
{
    std::string extension = Text(m_format, TAG_EXTENSION);
    if (extension.empty())
        extension = GetDefaultFileExtensionForContainer(Text(m_format, IFormatFile::TAG_CONTAINER));
    return extension;
}

Core::Property Preset::ToProperty() const
{
    Core::Property tree("preset");
    tree.Add(Core::Property("id", m_id));
    tree.Add(Core::Property("name", m_name));
    if (!m_description.empty())
        tree.Add(Core::Property("description", m_description));
    // Each list is filled before the next child is added to the tree, so the reference is not used
    // after a later change to it.
    Core::Property& tags = tree.SetChild("tags");
    for (std::string const& tag : m_tags)
        tags.Add(Core::Property("", tag));
    tree.Add(m_format);
    Core::Property& streams = tree.SetChild("streams");
    for (Core::Property const& stream : m_streams) {
        // A copy is renamed, so the stored stream keeps its own name while the list holds unnamed
        // entries.
        Core::Property item = stream;
        item.SetName("");
        streams.Add(item);
    }
    return tree;
}

// Members are copied one by one, so a new data member must be added here as well. The copy can be
// edited without touching this preset.
boost::intrusive_ptr<Preset> Preset::Clone() const
{
    boost::intrusive_ptr<Preset> copy(new Preset);
    copy->m_id = m_id;
    copy->m_name = m_name;
    copy->m_description = m_description;
    copy->m_tags = m_tags;
    copy->m_format = m_format;
    copy->m_streams = m_streams;
    return copy;
}

}  // namespace Conf
}  // namespace Tolbek
