/*
 * Flattens a conversion preset into the key and value pairs of the converter helper.
 * CreateConvertationSettingsDictionary takes the container first, then goes through the streams
 * and picks the video or audio table for each. ApplySettingsMapping follows every path of that
 * table with Walk and copies the values whose type fits. Codec names and the channel layout enter
 * the dictionary as text and are then replaced by numbers, so those replacements must run after
 * the mapping. All streams write into the same dictionary, so a later stream overwrites the values
 * of an earlier one.
 */
#include "Platforms/MacOS/Converter/ConvertationSettingsDictionary.h"

#include "Utils/CommonUtils.h"
#include "sdk/clientapi/Preset.h"
#include "sdk/conf/FormatCodec.h"
#include "sdk/conf/FormatFile.h"
#include "sdk/core/Property.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <stdexcept>

namespace Tolbek {
namespace Vistrel {

const std::string SETTINGS_TYPE_ID_KEY = "type_id";

namespace {

using Conf::IFormatCodec;
using Conf::IFormatCodecAudio;
using Conf::IFormatCodecVideo;
using Conf::IPreset;
using Core::Property;

// Walk cuts paths at '/', so the paths built here rely on Property::SEPARATOR being that same
// character.
std::string Path(std::initializer_list<std::string> pieces) {
    std::string path;
    for (const auto& p : pieces) {
        path += (path.empty() ? "" : Property::SEPARATOR) + p;
    }
    return path;
}

// The child of node with that name, or nullptr.
const Property* Child(const Property& node, const std::string& name) {
    // A plain value has no children, so it is turned away before being asked for one. The result
    // points into node's tree and must not outlive it.
    if (!node.IsNode() || !node.ChildExists(name)) {
        return nullptr;
    }
    return &node[name];
}

// The node a path reaches, or nullptr; lastPlain gets the last piece without ':'.
const Property* Walk(const Property& source, const std::string& path, std::string* lastPlain) {
    // For "list:abc/width" this takes the child "list", picks its first item whose type id is
    // "abc", and ends at that item's child "width". An empty path yields source itself.
    const Property* current = &source;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string piece = path.substr(start, end - start);
        // Moving past the separator before any continue keeps the loop advancing. For the last
        // piece, start becomes path.size() + 1, which ends the loop.
        start = end + 1;
        // Leading, trailing and doubled separators are ignored, so "a//b" reaches the same node as
        // "a/b".
        if (piece.empty()) {
            continue;
        }
        size_t colon = piece.find(':');
        if (colon == std::string::npos) {
            current = Child(*current, piece);
            if (!current) {
                return nullptr;
            }
            *lastPlain = piece;
            continue;
        }
        const Property* list = Child(*current, piece.substr(0, colon));
        if (!list) {
            return nullptr;
        }
        // Only the first ':' splits the piece, so the value itself may contain colons.
        std::string value = piece.substr(colon + 1);
        const Property* found = nullptr;
        for (const Property& item : *list) {
            const Property* id = Child(item, SETTINGS_TYPE_ID_KEY);
            // The type is tested before GetString, so an item with a missing or non-text id is
            // passed over.
            if (id && id->GetType() == PROPERTY_STRING && id->GetString() == value) {
                found = &item;
                break;
            }
        }
        if (!found) {
            return nullptr;
        }
        current = found;
    }
    return current;
}

// A codec key's text replaced by its FFmpeg number (0 when the stream had no codec text).
void ReplaceCodec(ArchiveValue::Dictionary& dictionary, const std::string& key) {
    // Expects the entry to hold a codec name, not a number, so it may run only once after each
    // mapping. With no entry, name stays empty and the stored number is 0.
    std::string name;
    auto it = dictionary.find(key);
    if (it != dictionary.end()) {
        name = it->second.GetString();
        dictionary.erase(it);
    }
    dictionary[key] = FFMpegIDFromNewCoreID(name);
}

}  // namespace

// The frame rate entry names only the numerator; ApplySettingsMapping finds the denominator next
// to it. VideoCodec is text here and becomes a number in ReplaceCodec.
SettingsMapping VideoSettingsMapping() {
    const std::string& codec = IPreset::KEY_FILTER_VIDEO_CODEC;
    return {
        {Path({codec, IFormatCodecVideo::TAG_WIDTH}), {"nWidth", SETTINGS_INTEGER}},
        {Path({codec, IFormatCodecVideo::TAG_HEIGHT}), {"nHeight", SETTINGS_INTEGER}},
        {Path({codec, IFormatCodec::TAG_BITRATE}), {"nVideoBitrate", SETTINGS_INTEGER}},
        {Path({codec, IFormatCodec::TAG_QUALITY}), {"nVideoQuality", SETTINGS_INTEGER}},
        {Path({codec, IFormatCodec::TAG_CODEC_ID}), {"VideoCodec", SETTINGS_TEXT}},
        {Path({codec, IFormatCodec::TAG_PROFILE}), {"btVideoProfile", SETTINGS_INTEGER}},
        {Path({codec, IFormatCodecVideo::TAG_FRAME_RATE_NUM}), {"fFrameRate", SETTINGS_REAL}},
    };
}

// channelCount first receives the layout's name; CreateConvertationSettingsDictionary then turns
// it into 1 or 2.
SettingsMapping AudioSettingsMapping() {
    const std::string& codec = IPreset::KEY_FILTER_AUDIO_CODEC;
    return {
        {Path({codec, IFormatCodec::TAG_BITRATE}), {"nAudioBitrate", SETTINGS_INTEGER}},
        {Path({codec, IFormatCodec::TAG_CODEC_ID}), {"AudioCodec", SETTINGS_TEXT}},
        {Path({codec, IFormatCodecAudio::TAG_LAYOUT}), {"channelCount", SETTINGS_TEXT}},
        {Path({codec, IFormatCodecAudio::TAG_SAMPLE_RATE}), {"nFrequency", SETTINGS_INTEGER}},
    };
}

void ApplySettingsMapping(ArchiveValue::Dictionary& dictionary, Property const& source,
                          SettingsMapping const& mapping) {
    for (const auto& [path, target] : mapping) {
        const auto& [key, kind] = target;
        std::string lastPlain;
        const Property* node = Walk(source, path, &lastPlain);
        // A path that leads nowhere leaves its key as it was, so a value from an earlier stream
        // remains.
        if (!node) {
            continue;
        }
        switch (kind) {
        case SETTINGS_INTEGER:
            if (node->GetType() == PROPERTY_INT64) {
                // Keeps the low 32 bits: -1 stays -1, while 5000000000 becomes 705032704.
                dictionary[key] = static_cast<int>(static_cast<uint32_t>(node->GetInt64()));
            }
            break;
        case SETTINGS_REAL:
            // The denominator's path is made by cutting the numerator's name off the end, so the
            // numerator must be the last piece of its path, with no separator after it.
            if (lastPlain == IFormatCodecVideo::TAG_FRAME_RATE_NUM) {
                // Frames per second: the numerator over the denominator beside it.
                std::string denominatorPath =
                    path.substr(0, path.size() - lastPlain.size()) + IFormatCodecVideo::TAG_FRAME_RATE_DEN;
                std::string ignored;
                const Property* den = Walk(source, denominatorPath, &ignored);
                // Both parts must be integers. For example, 30000 over 1001 is stored as about
                // 29.97.
                if (node->GetType() == PROPERTY_INT64 && den && den->GetType() == PROPERTY_INT64 &&
                    den->GetInt64() != 0) {
                    dictionary[key] = static_cast<double>(node->GetInt64()) / static_cast<double>(den->GetInt64());
                }
            } else if (node->GetType() == PROPERTY_DOUBLE) {
                dictionary[key] = node->GetDouble();
            } else if (node->GetType() == PROPERTY_INT64) {
                // An integer is widened so that the entry is a real number whichever type the
                // source had.
                dictionary[key] = static_cast<double>(node->GetInt64());
            }
            break;
        case SETTINGS_TEXT:
            if (node->GetType() == PROPERTY_STRING) {
                dictionary[key] = node->GetString();
            }
            break;
        default:
            break;
        }
    }
}

ArchiveValue::Dictionary CreateConvertationSettingsDictionary(boost::intrusive_ptr<IPreset const> const& preset) {
    if (!preset) {
        throw std::invalid_argument("CreateConvertationSettingsDictionary: no preset");
    }
    ArchiveValue::Dictionary dictionary;
    const Property& format = preset->GetFormat();
    if (const Property* container = Child(format, Conf::IFormatFile::TAG_CONTAINER);
        container && container->GetType() == PROPERTY_STRING) {
        CommonUtils::FormatInfo info = CommonUtils::FormatInfoFromNewCoreID(container->GetString());
        dictionary["format_id"] = info.formatCode;
        dictionary["file_extension"] = info.extension;
    }

    const SettingsMapping video = VideoSettingsMapping();
    const SettingsMapping audio = AudioSettingsMapping();
    for (size_t i = 0; i < preset->GetStreamCount(); ++i) {
        Property stream = preset->GetStream(i);
        int kind = preset->GetStreamKind(i);
        if (kind == IPreset::STREAM_VIDEO) {
            // After an earlier video stream this key holds a number. Were it left in place, a
            // stream without a codec would hand that number to ReplaceCodec as if it were a name.
            dictionary.erase("VideoCodec");
            ApplySettingsMapping(dictionary, stream, video);
            ReplaceCodec(dictionary, "VideoCodec");
        } else if (kind == IPreset::STREAM_AUDIO) {
            dictionary.erase("AudioCodec");
            dictionary.erase("channelCount");
            ApplySettingsMapping(dictionary, stream, audio);
            auto layout = dictionary.find("channelCount");
            // The layout is compared before the next assignment overwrites the entry that the
            // iterator points to. A missing layout counts as two channels.
            bool mono = layout != dictionary.end() && layout->second.GetType() == ArchiveValue::Type::String &&
                        layout->second.GetString() == IFormatCodecAudio::TAG_CH_LAYOUT_MONO;
            dictionary["channelCount"] = mono ? 1 : 2;
            ReplaceCodec(dictionary, "AudioCodec");
        }
    }
    return dictionary;
}

}  // namespace Vistrel
}  // namespace Tolbek

// Names are compared exactly, including case. The table holds the addresses of the SDK's name
// constants, so no strings are copied; a new codec needs one more row here.
int FFMpegIDFromNewCoreID(std::string name) {
    using Tolbek::Conf::IFormatCodecAudio;
    using Tolbek::Conf::IFormatCodecVideo;
    const std::pair<const std::string*, AVCodecID> table[] = {
        {&IFormatCodecVideo::CODEC_ID_H264, AV_CODEC_ID_H264},
        {&IFormatCodecVideo::CODEC_ID_MPEG4, AV_CODEC_ID_MPEG4},
        {&IFormatCodecAudio::CODEC_ID_AAC, AV_CODEC_ID_AAC},
    };
    for (const auto& [codecName, id] : table) {
        if (name == *codecName) {
            return static_cast<int>(id);
        }
    }
    return static_cast<int>(AV_CODEC_ID_NONE);
}
