/*
 * Checks how a preset becomes a flat dictionary of typed settings, first through the whole
 * conversion and then through two of its parts, the codec lookup and the path mapping. The
 * conversion runs over the presets in the resource file and over small presets assembled by the
 * helpers here, which cover missing, mistyped and repeated input. Results are mostly compared as
 * text, so a failure prints both dictionaries in full. The expected dictionaries are exact: a key
 * that should be absent fails a test just as a wrong value does.
 */
#include "Platforms/MacOS/Converter/ConvertationSettingsDictionary.h"

#include "sdk/clientapi/Preset.h"
#include "sdk/clientapi/PresetStorage.h"
#include "sdk/core/Property.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <map>
#include <set>
#include <stdexcept>

using Tolbek::Conf::IPreset;
using Tolbek::Conf::Preset;
using Tolbek::Core::Property;
using Tolbek::Vistrel::ArchiveValue;
using Tolbek::Vistrel::CreateConvertationSettingsDictionary;

namespace {

using Dict = ArchiveValue::Dictionary;

// Integers and reals must not look alike here: integer 0 prints as "0", real 0.0 as
// "0.000000(real)". std::to_string keeps six decimals, so reals that differ only beyond that
// compare equal as text. Comparing two results also relies on the dictionary iterating in an order
// that does not depend on insertion, since the tables list their keys in a different order from
// one row to the next.
std::string Show(const Dict& d) {
    std::string s;
    for (const auto& [k, v] : d) {
        s += k + "=";
        switch (v.GetType()) {
        case ArchiveValue::Type::Integer: s += std::to_string(v.GetInteger()); break;
        case ArchiveValue::Type::Real: s += std::to_string(v.GetReal()) + "(real)"; break;
        case ArchiveValue::Type::String: s += "\"" + v.GetString() + "\""; break;
        // Other kinds all print as "?", so this text alone cannot tell them apart.
        default: s += "?"; break;
        }
        s += " ";
    }
    return s;
}

// The tags sit one level down, under the codec node, and not directly on the stream. They are
// added before the codec node is attached, so the stream receives the filled node even if Add
// stores a copy.
Property VideoStream(std::initializer_list<Property> tags) {
    Property codec(IPreset::KEY_FILTER_VIDEO_CODEC);
    for (const auto& t : tags) codec.Add(t);
    Property stream("stream");
    stream.Add(codec);
    return stream;
}

Property AudioStream(std::initializer_list<Property> tags) {
    Property codec(IPreset::KEY_FILTER_AUDIO_CODEC);
    for (const auto& t : tags) codec.Add(t);
    Property stream("stream");
    stream.Add(codec);
    return stream;
}

// An empty container name leaves the "container" child out altogether instead of adding one with
// empty text; the "no container" case depends on that difference.
boost::intrusive_ptr<Preset> MakePreset(const std::string& container) {
    boost::intrusive_ptr<Preset> preset = Preset::Create();
    preset->SetId("test");
    Property format("format");
    if (!container.empty()) format.Add(Property("container", container));
    preset->SetFormat(format);
    return preset;
}

// Plain ints taken from the FFmpeg headers, so the tables hold integer values that follow the
// library in use instead of numbers written out by hand.
const int H264 = AV_CODEC_ID_H264, MPEG4 = AV_CODEC_ID_MPEG4, AAC = AV_CODEC_ID_AAC;

}  // namespace

TEST(ConvertationSettingsDictionaryTest, StandardPresetsGiveTheirValues) {
    // Keyed by preset id. The sound-only rows have no video keys at all, while a codec without a
    // number still gets its key, with the value 0. A row has either nVideoBitrate or
    // nVideoQuality, never both.
    const std::map<std::string, Dict> expected = {
        {"mp4_h264_source",
         {{"format_id", 5}, {"file_extension", "mp4"}, {"nWidth", 0}, {"nHeight", 0}, {"nVideoQuality", 23},
          {"VideoCodec", H264}, {"fFrameRate", 0.0}, {"nAudioBitrate", 128000}, {"AudioCodec", AAC},
          {"channelCount", 2}, {"nFrequency", 44100}}},
        {"mp4_h264_1080p",
         {{"format_id", 5}, {"file_extension", "mp4"}, {"nWidth", 1920}, {"nHeight", 1080},
          {"nVideoBitrate", 8000000}, {"VideoCodec", H264}, {"fFrameRate", 30.0}, {"nAudioBitrate", 160000},
          {"AudioCodec", AAC}, {"channelCount", 2}, {"nFrequency", 44100}}},
        {"mp4_mpeg4_480p",
         {{"format_id", 5}, {"file_extension", "mp4"}, {"nWidth", 640}, {"nHeight", 480},
          {"nVideoBitrate", 1500000}, {"VideoCodec", MPEG4}, {"fFrameRate", 25.0}, {"nAudioBitrate", 96000},
          {"AudioCodec", AAC}, {"channelCount", 2}, {"nFrequency", 44100}}},
        {"avi_mjpeg_source",  // PCM sound: no bit rate
         {{"format_id", 255}, {"file_extension", ""}, {"nWidth", 0}, {"nHeight", 0}, {"nVideoQuality", 3},
          {"VideoCodec", 0}, {"fFrameRate", 0.0}, {"nAudioBitrate", 0}, {"AudioCodec", 0},
          {"channelCount", 2}, {"nFrequency", 44100}}},
        {"mp3_audio",
         {{"format_id", 50}, {"file_extension", "mp3"}, {"nAudioBitrate", 192000}, {"AudioCodec", 0},
          {"channelCount", 2}, {"nFrequency", 44100}}},
        {"m4a_aac_audio",
         {{"format_id", 255}, {"file_extension", ""}, {"nAudioBitrate", 160000}, {"AudioCodec", AAC},
          {"channelCount", 2}, {"nFrequency", 48000}}},
    };
    // Every key a preset may produce, including btVideoProfile, which no row above contains.
    // Presets without a row are checked against this set only, so a new key in the conversion has
    // to be added here too.
    const std::set<std::string> keys = {"format_id",     "file_extension", "nWidth",     "nHeight",
                                        "nVideoBitrate", "nVideoQuality",  "VideoCodec", "btVideoProfile",
                                        "fFrameRate",    "nAudioBitrate",  "AudioCodec", "channelCount",
                                        "nFrequency"};
    auto presets = Tolbek::ClientAPI::PresetStorage::ReadFile(VISTREL_SOURCE_DIR "/resources/Presets-utf8.json", false);
    // With an empty list the loop would compare nothing, and the only sign would be the count at
    // the end.
    ASSERT_FALSE(presets.empty());
    size_t checked = 0;
    for (const auto& preset : presets) {
        Dict dict = CreateConvertationSettingsDictionary(preset);
        for (const auto& [k, v] : dict) {
            EXPECT_TRUE(keys.count(k)) << preset->GetId() << ": unexpected key " << k;
        }
        auto it = expected.find(preset->GetId());
        if (it != expected.end()) {
            EXPECT_EQ(Show(dict), Show(it->second)) << preset->GetId();
            // The second comparison catches what the text hides, such as reals that agree to six
            // decimals or kinds printed as "?".
            EXPECT_TRUE(dict == it->second) << preset->GetId() << ": value kinds differ";
            ++checked;
        }
    }
    // Holds when each id of the table occurs once in the file. Presets beyond the table do not
    // count, so adding one to the file needs no change here.
    EXPECT_EQ(checked, expected.size()) << "a standard preset of the table is missing";
}

TEST(ConvertationSettingsDictionaryTest, EdgeCasesOfPresets) {
    struct Case {
        const char* what;
        std::string container;
        std::vector<std::pair<int, Property>> streams;
        Dict expected;
    };
    // Missing or mistyped tags drop their key: the text "1280" is not parsed as a width, and a
    // denominator of 0 yields no frame rate. The codec and channel count are different, as a
    // stream without those tags still writes 0 and, for sound, 2. That is why the second audio
    // stream of the last case replaces AAC and 1 channel although it names neither. In the 32-bit
    // case 0x100000010 loses its top bit and leaves 0x10, which is 16.
    const Case cases[] = {
        {"no container: no format keys", "", {}, {}},
        {"unknown container", "matroska", {}, {{"format_id", 255}, {"file_extension", ""}}},
        {"no streams", "mp4", {}, {{"format_id", 5}, {"file_extension", "mp4"}}},
        {"mono layout",
         "mp4",
         {{IPreset::STREAM_AUDIO, AudioStream({Property("codec_id", "aac"), Property("layout", "mono")})}},
         {{"format_id", 5}, {"file_extension", "mp4"}, {"AudioCodec", AAC}, {"channelCount", 1}}},
        {"no layout: two channels",
         "mp4",
         {{IPreset::STREAM_AUDIO, AudioStream({Property("sample_rate", 22050LL)})}},
         {{"format_id", 5}, {"file_extension", "mp4"}, {"AudioCodec", 0}, {"channelCount", 2}, {"nFrequency", 22050}}},
        {"other video codec gives 0, no resize values",
         "avi",
         {{IPreset::STREAM_VIDEO, VideoStream({Property("codec_id", "mjpeg"), Property("bitrate", 2000000LL)})}},
         {{"format_id", 255}, {"file_extension", ""}, {"VideoCodec", 0}, {"nVideoBitrate", 2000000}}},
        {"frame rate from numerator and denominator, integer profile",
         "mp4",
         {{IPreset::STREAM_VIDEO,
           VideoStream({Property("codec_id", "h264"), Property("frame_rate_num", 30000LL),
                        Property("frame_rate_den", 1001LL), Property("profile", 100LL)})}},
         {{"format_id", 5}, {"file_extension", "mp4"}, {"VideoCodec", H264}, {"fFrameRate", 30000.0 / 1001.0},
          {"btVideoProfile", 100}}},
        {"frame rate without usable denominator is left out; values of the wrong type too",
         "mp4",
         {{IPreset::STREAM_VIDEO,
           VideoStream({Property("codec_id", "h264"), Property("frame_rate_num", 30LL), Property("frame_rate_den", 0LL),
                        Property("width", "1280"), Property("height", 720LL), Property("profile", "high")})}},
         {{"format_id", 5}, {"file_extension", "mp4"}, {"VideoCodec", H264}, {"nHeight", 720}}},
        {"integers keep their low 32 bits",
         "mp4",
         {{IPreset::STREAM_VIDEO, VideoStream({Property("bitrate", 0x100000010LL)})}},
         {{"format_id", 5}, {"file_extension", "mp4"}, {"VideoCodec", 0}, {"nVideoBitrate", 16}}},
        {"a later stream of a kind overwrites the earlier one's keys",
         "mp4",
         {{IPreset::STREAM_VIDEO, VideoStream({Property("codec_id", "h264"), Property("width", 640LL)})},
          {IPreset::STREAM_VIDEO, VideoStream({Property("codec_id", "mpeg4"), Property("width", 320LL)})},
          {IPreset::STREAM_AUDIO, AudioStream({Property("codec_id", "aac"), Property("layout", "mono")})},
          {IPreset::STREAM_AUDIO, AudioStream({Property("bitrate", 64000LL)})}},
         {{"format_id", 5}, {"file_extension", "mp4"}, {"VideoCodec", MPEG4}, {"nWidth", 320},
          {"AudioCodec", 0}, {"channelCount", 2}, {"nAudioBitrate", 64000}}},
    };
    for (const auto& c : cases) {
        auto preset = MakePreset(c.container);
        // Streams are added in table order, which decides whose values survive when two are of the
        // same kind.
        for (const auto& [kind, stream] : c.streams) preset->AddStream(kind, stream);
        Dict dict = CreateConvertationSettingsDictionary(preset);
        // Text comparison only, so 30000/1001 has to match as 29.970030.
        EXPECT_EQ(Show(dict), Show(c.expected)) << c.what;
    }
    // A null preset is a caller's error and throws; it does not give an empty dictionary.
    EXPECT_THROW(CreateConvertationSettingsDictionary(nullptr), std::invalid_argument);
}

// The lookup is exact: upper case or a trailing blank makes the name unknown. Names FFmpeg itself
// has codecs for, such as "mjpeg" and "mp3", are unknown here as well. AV_CODEC_ID_NONE is 0, the
// value the tables above show for such codecs.
TEST(ConvertationSettingsDictionaryTest, CodecNumbersOfTheLinkedFfmpeg) {
    EXPECT_EQ(FFMpegIDFromNewCoreID("h264"), AV_CODEC_ID_H264);
    EXPECT_EQ(FFMpegIDFromNewCoreID("mpeg4"), AV_CODEC_ID_MPEG4);
    EXPECT_EQ(FFMpegIDFromNewCoreID("aac"), AV_CODEC_ID_AAC);
    for (const char* other : {"mjpeg", "mp3", "", "H264", "h264 "}) {
        EXPECT_EQ(FFMpegIDFromNewCoreID(other), AV_CODEC_ID_NONE) << other;
    }
}

// In a path, "/" steps to a child by name and ":" picks, among the children, the item whose type
// id matches. The number beside each target key is the wanted kind: 0 for an integer, 1 for a
// real, 2 for text.
TEST(ConvertationSettingsDictionaryTest, MappingWalksPlainAndSelectingPieces) {
    // filters: [{type_id: "crop", width: 1}, {type_id: "resize", width: 2}, {type_id: "resize", width: 3}]
    Property source("stream");
    Property filters("filters");
    // All three items have the same node name, so only the type id separates them. Each also
    // carries a rate of 2.5, which gives the real-valued entries something to read.
    for (auto [type, width] : {std::pair<const char*, long long>{"crop", 1}, {"resize", 2}, {"resize", 3}}) {
        Property item("filter");
        item.Add(Property(Tolbek::Vistrel::SETTINGS_TYPE_ID_KEY, type));
        item.Add(Property("width", width));
        item.Add(Property("rate", 2.5));
        filters.Add(item);
    }
    source.Add(filters);
    // Traced for "filters:resize/width": step to "filters", take the first item of type "resize",
    // read its width, 2; the later item with 3 is not reached. An integer may widen to a real, as
    // width 1 does for "wr", but the real 2.5 is not cut down to an integer for "notInt".
    Tolbek::Vistrel::SettingsMapping mapping = {
        {"nothing:resize/width", {"none", 0}},          // no child "nothing" to select from
        {"//filters//filters:resize/width", {"bad", 0}},  // "filters" has no child "filters"
        {"filters:resize/width", {"w", 0}},               // the first of the two "resize" items
        {"filters:crop/rate", {"r", 1}},
        {"filters:crop/width", {"wr", 1}},                // an integer read as a real
        {"filters:scale/width", {"missing", 0}},
        {"filters:crop/type_id", {"t", 2}},
        {"/filters:crop/width", {"ignored", 7}},          // no such kind
        {"filters:crop/rate/", {"notInt", 0}},            // a real is no integer
    };
    Dict dict;
    Tolbek::Vistrel::ApplySettingsMapping(dict, source, mapping);
    // Four of the nine entries arrive. The others leave no key behind and raise no error, so one
    // path that does not resolve does not stop the entries after it.
    EXPECT_EQ(Show(dict), Show(Dict{{"w", 2}, {"r", 2.5}, {"wr", 1.0}, {"t", "crop"}}));
}
