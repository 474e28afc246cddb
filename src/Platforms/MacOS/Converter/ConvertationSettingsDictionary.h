#pragma once

// The flat settings dictionary that tells the converter helper what to produce, made from a
// conversion preset: the container from the preset's format description, the video and audio
// parameters from its stream descriptions through two tables of paths.
//
// Keys (each present only when its source exists): "format_id", "file_extension" (from the
// container, see CommonUtils::FormatInfoFromNewCoreID), "nWidth", "nHeight", "nVideoBitrate",
// "nVideoQuality", "VideoCodec" (an FFmpeg codec number), "btVideoProfile", "fFrameRate" (frames
// per second), "nAudioBitrate", "AudioCodec" (an FFmpeg codec number), "channelCount" (1 for
// mono, else 2), "nFrequency". The bridge adds "outputfile".

#include "Platforms/MacOS/Converter/KeyedArchive.h"

#include <boost/intrusive_ptr.hpp>

#include <map>
#include <string>
#include <utility>

namespace Tolbek {
namespace Core {
class Property;
}
namespace Conf {
class IPreset;
}

namespace Vistrel {

// Kinds of the values a mapping stores.
enum SettingsValueKind { SETTINGS_INTEGER = 0, SETTINGS_REAL = 1, SETTINGS_TEXT = 2 };

// From a path in a stream description (pieces joined by Property::SEPARATOR) to the dictionary key
// and the kind of value stored there.
using SettingsMapping = std::map<std::string, std::pair<std::string, int>>;

// A path piece "name:value" picks, among the children of the child "name", the first whose child
// SETTINGS_TYPE_ID_KEY holds the text value.
extern const std::string SETTINGS_TYPE_ID_KEY;

// The dictionary for a preset. Throws std::invalid_argument for a null preset.
ArchiveValue::Dictionary CreateConvertationSettingsDictionary(
    boost::intrusive_ptr<Tolbek::Conf::IPreset const> const& preset);

// The video and audio tables.
SettingsMapping VideoSettingsMapping();
SettingsMapping AudioSettingsMapping();

// Stores into dictionary every mapped value that source holds. A value whose type does not fit
// its kind is left out, and so is a frame rate whose denominator is missing or 0.
void ApplySettingsMapping(ArchiveValue::Dictionary& dictionary, Tolbek::Core::Property const& source,
                          SettingsMapping const& mapping);

}  // namespace Vistrel
}  // namespace Tolbek

// The FFmpeg codec number (AVCodecID of the linked libavcodec) of a media SDK codec name: H.264,
// MPEG-4 part 2 and AAC are known; any other name, and "", give AV_CODEC_ID_NONE (0).
int FFMpegIDFromNewCoreID(std::string name);
