/*
 * Checks how presets are loaded, ordered, saved and refused, using the standard preset files of
 * the source tree and a temporary folder for the user's file. The storage tests load both files
 * into a PresetStorage, change it through SetPreset or an orderer, and compare the ids it returns.
 * Where saving matters, a second storage reads the file back, so the result comes from disk and
 * not from memory. A separate test gives malformed trees directly to Conf::Preset::Create.
 */
#include "sdk/clientapi/PresetStorage.h"
#include "sdk/clientapi/Transcoding.h"

#include "sdk/core/Exception.h"
#include "sdk/core/PropertySerializer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace Tolbek;
using Tolbek::ClientAPI::PresetOrderer;
using Tolbek::ClientAPI::PresetStorage;

namespace {

std::string const kStandard = VISTREL_SOURCE_DIR "/resources/Presets-utf8.json";
std::string const kOrder = VISTREL_SOURCE_DIR "/resources/PresetsOrder-utf8.json";

std::string ReadAll(std::string const& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Ids(std::vector<boost::intrusive_ptr<Conf::IPreset const>> const& presets)
{
    std::vector<std::string> ids;
    for (auto const& p : presets)
        ids.push_back(p->GetId());
    return ids;
}

// Reads the standard file again for each call and clones the preset with baseId, so a storage
// under test never shares the object. Returns null if no preset has that id, so baseId must be one
// from the standard file.
boost::intrusive_ptr<Conf::Preset> UserPreset(std::string const& id, std::string const& baseId)
{
    for (auto const& p : PresetStorage::ReadFile(kStandard, false)) {
        if (p->GetId() == baseId) {
            boost::intrusive_ptr<Conf::Preset> copy = p->Clone();
            copy->SetId(id);
            copy->SetName("Mine: " + id);
            // The tests tell user presets from standard ones by this tag, not by id, since the two
            // may share an id.
            copy->AddTag(Conf::IPreset::KEY_USER_PRESET);
            return copy;
        }
    }
    return nullptr;
}

class PresetStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/vistrel-presets-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder = pattern;
        // Only the path is set. The file doesn't exist until a test writes or saves it.
        userFile = folder + "/user_presets-utf8.txt";
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    std::string folder;
    std::string userFile;
};

TEST_F(PresetStorageTest, StandardPresetsLoadInTheirOrderAndEachCanBeWritten)
{
    auto storage = PresetStorage::Create();
    storage->LoadPresets(kStandard, userFile);  // no user file yet
    // A user file that doesn't exist is not an error, unlike one that can't be parsed.
    EXPECT_EQ("", storage->GetUserFileError());
    storage->SetPresetOrderer(PresetOrderer::Create(kOrder));
    auto const presets = storage->GetPresets();
    ASSERT_GE(presets.size(), 6u);
    // The whole lists are compared, so the order file must name exactly the ids of the standard
    // file. A preset added to one of them has to be added to the other.
    EXPECT_EQ(PresetOrderer::Create(kOrder)->GetOrder(), Ids(presets));
    for (auto const& preset : presets) {
        SCOPED_TRACE(preset->GetId());
        EXPECT_FALSE(preset->HasTag(Conf::IPreset::KEY_USER_PRESET));
        EXPECT_FALSE(preset->GetName().empty());
        EXPECT_FALSE(preset->GetFileExtension().empty());
        // Every codec and container of the standard presets can be written here.
        Proc::TranscodeJob const job =
            ClientAPI::PresetRebuilderConverter::Create()->Rebuild(*preset, {}, "in.mp4", "out");
        // Audio-only presets such as mp3_audio have no video part, so one of the two is enough.
        EXPECT_TRUE(job.video || job.audio);
    }
}

TEST_F(PresetStorageTest, UserPresetsAreSavedAndReloadedInTheirOrder)
{
    {
        auto storage = PresetStorage::Create();
        storage->LoadPresets(kStandard, userFile);
        storage->SetPreset(UserPreset("zeta", "mp4_h264_720p"));
        storage->SetPreset(UserPreset("alpha", "avi_mjpeg_source"));
        storage->SetPreset(UserPreset("mp4_h264_720p", "mp3_audio"));  // a user preset may share a standard id
        auto changed = UserPreset("zeta", "mp4_h264_480p");
        // The calls set zeta, alpha, mp4_h264_720p and zeta again. The result is zeta, alpha,
        // mp4_h264_720p: the second zeta takes the first one's position and is not appended.
        storage->SetPreset(changed);  // replaces the user's zeta in its place
        storage->SavePresets("", userFile);
    }
    // A new storage, so everything checked below has been through the file.
    auto storage = PresetStorage::Create();
    storage->LoadPresets(kStandard, userFile);
    std::vector<std::string> user;
    for (auto const& p : storage->GetPresets()) {
        if (p->HasTag(Conf::IPreset::KEY_USER_PRESET))
            user.push_back(p->GetId());
    }
    EXPECT_EQ((std::vector<std::string>{"zeta", "alpha", "mp4_h264_720p"}), user);
    for (auto const& p : storage->GetPresets()) {
        if (p->GetId() == "zeta") {
            // 854 is the width of the 480p base, which shows that the second zeta was saved and
            // not the first one, made from the 720p preset.
            EXPECT_EQ(854, p->GetStream(0)["video_codec"]["width"].GetInt64());
            // Creating a preset from its own tree must give the same tree, so repeated saving and
            // loading loses nothing.
            EXPECT_EQ(p->ToProperty(), Conf::Preset::Create(p->ToProperty())->ToProperty());
        }
    }
}

TEST_F(PresetStorageTest, AnUnreadableUserFileIsReportedAndKeptNotOverwritten)
{
    std::string const damaged = "{\"presets\": [ {\"id\": \"mine\", ";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // LoadPresets reads it.
    std::ofstream(userFile) << damaged;
    auto storage = PresetStorage::Create();
    storage->LoadPresets(kStandard, userFile);
    EXPECT_NE("", storage->GetUserFileError());
    EXPECT_FALSE(storage->GetPresets().empty()) << "the standard presets are still there";
    EXPECT_EQ(damaged, ReadAll(userFile)) << "loading changes nothing";

    storage->SetPreset(UserPreset("new", "mp3_audio"));
    storage->SavePresets("", userFile);
    // Saving puts the damaged text aside under a new name before the user file is written, so the
    // user can still recover it.
    EXPECT_EQ(damaged, ReadAll(userFile + ".unreadable"));
    auto reloaded = PresetStorage::Create();
    reloaded->LoadPresets(kStandard, userFile);
    EXPECT_EQ("", reloaded->GetUserFileError());
    auto const presets = reloaded->GetPresets();
    EXPECT_EQ(1, std::count_if(presets.begin(), presets.end(),
                               [](boost::intrusive_ptr<Conf::IPreset const> const& p) { return p->GetId() == "new"; }));

    // A second damaged file keeps the first copy too.
    std::ofstream(userFile) << "garbage";
    reloaded->LoadPresets(kStandard, userFile);
    reloaded->SavePresets("", userFile);
    EXPECT_EQ(damaged, ReadAll(userFile + ".unreadable"));
    // The name ".unreadable" is already taken by the first copy, so the next one gets "-2" instead
    // of replacing it.
    EXPECT_EQ("garbage", ReadAll(userFile + ".unreadable-2"));
}

TEST_F(PresetStorageTest, UnreadableStandardFileThrowsAndChangesNothing)
{
    auto storage = PresetStorage::Create();
    storage->LoadPresets(kStandard, userFile);
    size_t const count = storage->GetPresets().size();
    std::string const bad = folder + "/bad.json";
    // Valid JSON, but its preset has no id. The load must fail on content as well as on syntax,
    // and on a missing file.
    std::ofstream(bad) << "{\"presets\": [{\"name\": \"no id\"}]}";
    EXPECT_THROW(storage->LoadPresets(bad, userFile), Tolbek::Exception);
    EXPECT_THROW(storage->LoadPresets(folder + "/missing.json", userFile), Tolbek::Exception);
    EXPECT_EQ(count, storage->GetPresets().size());

    // A missing order file keeps the storage's order.
    std::vector<std::string> const loaded = Ids(PresetStorage::ReadFile(kStandard, false));
    storage->SetPresetOrderer(PresetOrderer::Create(folder + "/missing-order.json"));
    EXPECT_EQ(loaded, Ids(storage->GetPresets()));

    // Named presets first, in the file's order; the rest after them as they came.
    std::ofstream(folder + "/order.json") << R"({"order": ["mp3_audio", "no_such_preset", "avi_mjpeg_source"]})";
    // The unknown id is skipped without leaving a gap. A loaded order of a, avi_mjpeg_source,
    // mp3_audio becomes mp3_audio, avi_mjpeg_source, a.
    storage->SetPresetOrderer(PresetOrderer::Create(folder + "/order.json"));
    std::vector<std::string> expected = {"mp3_audio", "avi_mjpeg_source"};
    for (std::string const& id : loaded) {
        if (id != "mp3_audio" && id != "avi_mjpeg_source")
            expected.push_back(id);
    }
    EXPECT_EQ(expected, Ids(storage->GetPresets()));
}

TEST(PresetTest, TreesThatAreNoPresetAreRefused)
{
    // In order: no id, no format, a format without a container, a stream without a kind, a stream
    // of kind 3, a stream of kind 1 with only an audio codec, and an id that is a number.
    char const* const cases[] = {
        R"({"name": "x", "format": {"container": "mp4"}})",
        R"({"id": "x"})",
        R"({"id": "x", "format": {"extension": "mp4"}})",
        R"({"id": "x", "format": {"container": "mp4"}, "streams": [{"video_codec": {"codec_id": "h264"}}]})",
        R"({"id": "x", "format": {"container": "mp4"}, "streams": [{"kind": 3, "video_codec": {"codec_id": "h264"}}]})",
        R"({"id": "x", "format": {"container": "mp4"}, "streams": [{"kind": 1, "audio_codec": {"codec_id": "aac"}}]})",
        R"({"id": 5, "format": {"container": "mp4"}})",
    };
    for (char const* text : cases) {
        Core::Property tree("preset");
        // Outside EXPECT_THROW on purpose: each text is well-formed JSON, so the refusal has to
        // come from Preset::Create and not from the parser.
        Core::PropertySerializer::FromString(tree, text, true);
        EXPECT_THROW(Conf::Preset::Create(tree), Tolbek::Exception) << text;
    }
}

}  // namespace
