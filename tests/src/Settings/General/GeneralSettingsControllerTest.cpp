/*
 * Checks how GeneralSettingsController turns a key-value store into typed settings and back, and
 * how it builds the property tree that describes a capture. The fixture keeps one SettingsManager
 * over an ini file in a temporary directory, and controllers share it through a pointer. A test
 * writes keys into the store first and builds the controller afterwards, because values other than
 * the shortcuts are read at construction. Tree tests also put a capture source into a
 * CaptureSourceSettingsProvider, from which the controller works out the output frame size.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <limits>

#include <boost/make_shared.hpp>

#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "Settings/CaptureSourceSettingsProvider.h"
#include "Settings/GeneralSettingsController.h"
#include "sdk/gui/SettingsManager.h"

using namespace Tolbek::Vistrel;
using Tolbek::Core::Property;

namespace {

class GeneralSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on a store
        // without a directory.
        ASSERT_TRUE(m_dir.isValid());
        m_store = boost::make_shared<Tolbek::Gui::SettingsManager>(m_dir.filePath("settings.ini"));
    }

    // Every call gives a new controller over the same store, so two calls in one test show what
    // passed through the store.
    boost::shared_ptr<GeneralSettingsController> Make()
    {
        return boost::make_shared<GeneralSettingsController>(m_store);
    }

    // Describes a custom screen area at offset 10, 20 with the given size. The offset is not zero,
    // so a mix-up of position and size would show in the expected frame size.
    static Property DisplayArea(long long width, long long height)
    {
        Property area(Keys::ROOT_ID);
        area.SetChildT<long long>(Keys::DEVICE_TYPE, SCREEN);
        area.SetChildT<long long>(Keys::DEVICE_ID, 0);
        area.SetChildT<long long>(Keys::SCREEN_TYPE, SCREEN_TYPE_CUSTOM);
        // Both area keys get the same rectangle, so the expected frame size holds whichever of the
        // two is read.
        for (std::string const& name : {Keys::CAPTURE_AREA, Keys::CAPTURE_AREA_GLOBAL}) {
            Property& rect = area.SetChild(name);
            rect.SetChild(Keys::LEFT_TOP).SetChildT<long long>(Keys::X, 10);
            // SetChild hands back the new child for the first coordinate; the second looks the
            // same child up by name, which keeps X and Y side by side.
            rect[Keys::LEFT_TOP].SetChildT<long long>(Keys::Y, 20);
            rect.SetChild(Keys::SIZE).SetChildT<long long>(Keys::WIDTH, width);
            rect[Keys::SIZE].SetChildT<long long>(Keys::HEIGHT, height);
        }
        return area;
    }

    // Declared before the store and so destroyed after it: the directory still exists while the
    // store goes away.
    QTemporaryDir m_dir;
    boost::shared_ptr<Tolbek::Gui::SettingsManager> m_store;
};

TEST_F(GeneralSettingsTest, EmptyStoreGivesEveryDefault)
{
    auto settings = Make();
    // The folder is checked against the controller's own default and by its ending alone, which
    // keeps the test independent of the machine. The closing slash is part of the expected value.
    EXPECT_EQ(settings->GetProjectsFolderPath(), settings->GetDefaultProjectsFolderPath());
    EXPECT_TRUE(settings->GetDefaultProjectsFolderPath().endsWith("/Tolbek Vistrel/"));
    EXPECT_EQ(settings->GetVideoCodecId(), VIDEO_CODEC_H264);
    EXPECT_TRUE(settings->IsUseYUV());
    EXPECT_DOUBLE_EQ(settings->GetFrameRate(), 30.0);
    EXPECT_EQ(settings->GetFrameSizeId(), FRAME_SIZE_FULL);
    // 720 x 576 is reported although the default id is FRAME_SIZE_FULL: the stored width and
    // height are kept apart from the id and enter the tree for ids such as FRAME_SIZE_CUSTOM.
    EXPECT_EQ(settings->GetFrameWidth(), 720);
    EXPECT_EQ(settings->GetFrameHeight(), 576);
    EXPECT_EQ(settings->GetAudioQualityId(), AUDIO_QUALITY_44100_STEREO);
    EXPECT_FALSE(settings->IsUseClickSounds());
    EXPECT_FALSE(settings->IsHideCursor());
    EXPECT_FALSE(settings->IsHighlightCursor());
    EXPECT_EQ(settings->GetHighlightCursorColor(), QColor("#9ABDDE"));
    EXPECT_FALSE(settings->IsHighlightClicks());
    EXPECT_TRUE(settings->IsAutoUpdateCheckEnabled());
    EXPECT_TRUE(settings->IsAllowSendStatistics());
    EXPECT_EQ(settings->GetGlobalHotkeyStartStopCapture(), QString("Ctrl+Alt+2"));
    EXPECT_EQ(settings->GetGlobalHotkeyPauseResumeCapture(), QString("Ctrl+Alt+1"));
}

// Values outside their set, as an older version or a hand-edited store may hold them.
TEST_F(GeneralSettingsTest, StoredValuesOutsideTheirSetReadAsDefaults)
{
    // Each case spoils one key, then all seven values are checked, so a bad key must fall back to
    // its own default without disturbing its neighbours.
    struct Case {
        char const* what;
        // A lambda without captures converts to a plain function pointer, which lets the cases
        // stay a simple constant table.
        void (*store)(Tolbek::Gui::ISettingsManager&);
    };
    // Several cases sit just past an accepted value: codec 2 after 1, frame size 10 after 9, width
    // 15 before 16. A rate of 12.5 is a plausible number and still reads as 30, so rates are
    // matched against a list and not a range.
    Case const cases[] = {
        {"codec 2", [](Tolbek::Gui::ISettingsManager& s) { s.SetInt("video_codec_id", 2); }},
        {"codec -1", [](Tolbek::Gui::ISettingsManager& s) { s.SetInt("video_codec_id", -1); }},
        {"rate 0", [](Tolbek::Gui::ISettingsManager& s) { s.SetDouble("frame_rate", 0.0); }},
        {"rate -5", [](Tolbek::Gui::ISettingsManager& s) { s.SetDouble("frame_rate", -5.0); }},
        {"rate nan", [](Tolbek::Gui::ISettingsManager& s) {
             // NaN compares false with everything, so a check written as "below the minimum or
             // above the maximum" would let it through.
             s.SetDouble("frame_rate", std::numeric_limits<double>::quiet_NaN());
         }},
        {"rate 1000000", [](Tolbek::Gui::ISettingsManager& s) { s.SetDouble("frame_rate", 1000000.0); }},
        {"rate 12.5, which the dialog does not offer", [](Tolbek::Gui::ISettingsManager& s) { s.SetDouble("frame_rate", 12.5); }},
        {"width -5", [](Tolbek::Gui::ISettingsManager& s) { s.SetInt("output_frame_width", -5); }},
        {"width 15", [](Tolbek::Gui::ISettingsManager& s) { s.SetInt("output_frame_width", 15); }},
        {"height 100000", [](Tolbek::Gui::ISettingsManager& s) { s.SetInt("output_frame_height", 100000); }},
        {"frame size 10", [](Tolbek::Gui::ISettingsManager& s) { s.SetInt("frame_size_id", 10); }},
        {"frame size -1", [](Tolbek::Gui::ISettingsManager& s) { s.SetInt("frame_size_id", -1); }},
        {"quality 6", [](Tolbek::Gui::ISettingsManager& s) { s.SetInt("audio_quality_id", 6); }},
        {"quality -1", [](Tolbek::Gui::ISettingsManager& s) { s.SetInt("audio_quality_id", -1); }},
        {"colour", [](Tolbek::Gui::ISettingsManager& s) { s.SetString("highlight_cursor_color", "no colour"); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A directory and store for each case keep the bad value of one case out of the next. The
        // fixture's own store is not touched here.
        QTemporaryDir dir;
        auto store = boost::make_shared<Tolbek::Gui::SettingsManager>(dir.filePath("settings.ini"));
        c.store(*store);
        GeneralSettingsController settings(store);
        EXPECT_EQ(settings.GetVideoCodecId(), VIDEO_CODEC_H264);
        EXPECT_DOUBLE_EQ(settings.GetFrameRate(), 30.0);
        EXPECT_EQ(settings.GetFrameSizeId(), FRAME_SIZE_FULL);
        EXPECT_EQ(settings.GetAudioQualityId(), AUDIO_QUALITY_44100_STEREO);
        // QColor reads hexadecimal digits in either case, so this is the same colour as the
        // "#9ABDDE" of the empty-store test.
        EXPECT_EQ(settings.GetHighlightCursorColor(), QColor("#9abdde"));
        EXPECT_EQ(settings.GetFrameWidth(), 720);
        EXPECT_EQ(settings.GetFrameHeight(), 576);
    }
}

// Takes the ends of the accepted sets: width 16 is kept where 15 is refused, and height 9999 is
// kept where 100000 is refused. The ids 1, 9 and 0 must map to the enumerators checked below.
TEST_F(GeneralSettingsTest, ValuesInsideTheirSetAreKept)
{
    m_store->SetInt("video_codec_id", 1);
    m_store->SetDouble("frame_rate", 25.0);
    m_store->SetInt("frame_size_id", 9);
    m_store->SetInt("output_frame_width", 16);
    m_store->SetInt("output_frame_height", 9999);
    m_store->SetInt("audio_quality_id", 0);
    // Colour names are accepted as well as "#rrggbb", since QColor parses both.
    m_store->SetString("highlight_cursor_color", "red");
    auto settings = Make();
    EXPECT_EQ(settings->GetVideoCodecId(), VIDEO_CODEC_MJPEG);
    EXPECT_DOUBLE_EQ(settings->GetFrameRate(), 25.0);
    EXPECT_EQ(settings->GetFrameSizeId(), FRAME_SIZE_CUSTOM);
    EXPECT_EQ(settings->GetFrameWidth(), 16);
    EXPECT_EQ(settings->GetFrameHeight(), 9999);
    EXPECT_EQ(settings->GetAudioQualityId(), AUDIO_QUALITY_22050_MONO);
    EXPECT_EQ(settings->GetHighlightCursorColor(), QColor(Qt::red));
}

TEST_F(GeneralSettingsTest, SettersWriteAtOnceAndTheNextControllerReadsThem)
{
    {
        // The inner scope ends this controller before the next one is built, so the values read
        // later can only have come through the store. Apart from the highlight colour, each value
        // set here differs from its default; otherwise a lost write would go unnoticed.
        auto settings = Make();
        settings->SetProjectsFolderPath(QString::fromUtf8("/tmp/Fïlms/"));
        settings->SetVideoCodecId(VIDEO_CODEC_MJPEG);
        settings->SetUseYUV(false);
        settings->SetFrameRate(15.0);
        settings->SetFrameSizeId(FRAME_SIZE_QUARTER);
        settings->SetFrameWidth(640);
        settings->SetFrameHeight(360);
        settings->SetAudioQualityId(AUDIO_QUALITY_48000_MONO);
        settings->SetUseClickSounds(true);
        settings->SetHideCursor(true);
        settings->SetHighlightCursor(true);
        settings->SetHighlightCursorColor(QColor("#9ABDDE"));
        settings->SetHighlightClicks(true);
        settings->SetAutoUpdateCheckEnabled(false);
        settings->SetAllowSendStatistics(false);
        // A setter must refresh the controller's own copy too, as the getter does not go back to
        // the store for the rate.
        EXPECT_EQ(settings->GetFrameRate(), 15.0);
    }
    // The colour set above equals the default, so reading it through a controller would prove
    // nothing. The raw key with an empty fallback shows that it was written, and in lower case.
    EXPECT_EQ(m_store->GetString("highlight_cursor_color", ""), "#9abdde");
    // Paths are stored as UTF-8: the letter ï becomes the two bytes C3 AF. The hexadecimal escape
    // ends at the "l", which is not a hexadecimal digit.
    EXPECT_EQ(m_store->GetString("project_path", ""), "/tmp/F\xc3\xaflms/");
    auto settings = Make();
    EXPECT_EQ(settings->GetProjectsFolderPath(), QString::fromUtf8("/tmp/Fïlms/"));
    EXPECT_EQ(settings->GetVideoCodecId(), VIDEO_CODEC_MJPEG);
    EXPECT_FALSE(settings->IsUseYUV());
    EXPECT_DOUBLE_EQ(settings->GetFrameRate(), 15.0);
    EXPECT_EQ(settings->GetFrameSizeId(), FRAME_SIZE_QUARTER);
    EXPECT_EQ(settings->GetFrameWidth(), 640);
    EXPECT_EQ(settings->GetFrameHeight(), 360);
    EXPECT_EQ(settings->GetAudioQualityId(), AUDIO_QUALITY_48000_MONO);
    EXPECT_TRUE(settings->IsUseClickSounds());
    EXPECT_TRUE(settings->IsHideCursor());
    EXPECT_TRUE(settings->IsHighlightCursor());
    EXPECT_TRUE(settings->IsHighlightClicks());
    EXPECT_FALSE(settings->IsAutoUpdateCheckEnabled());
    EXPECT_FALSE(settings->IsAllowSendStatistics());
}

// Notes the key of each change in the order of arrival, whatever the value type. The typed
// callbacks share one list, so a test can compare the whole sequence of writes at once.
class WriteCounter : public Tolbek::Gui::ISettingsManagerObserver
{
public:
    void SettingChangedBool(std::string const& key, bool, boost::optional<bool> const&) override { keys.push_back(key); }
    void SettingChangedInt(std::string const& key, int, boost::optional<int> const&) override { keys.push_back(key); }
    void SettingChangedString(std::string const& key, std::string const&, boost::optional<std::string> const&) override
    {
        keys.push_back(key);
    }
    void SettingChangedByteArray(std::string const& key, std::vector<unsigned char> const&,
                                 boost::optional<std::vector<unsigned char>> const&) override
    {
        keys.push_back(key);
    }
    void SettingChangedInt64(std::string const& key, long long, boost::optional<long long> const&) override
    {
        keys.push_back(key);
    }
    void SettingChangedDouble(std::string const& key, double, boost::optional<double> const&) override
    {
        keys.push_back(key);
    }
    std::vector<std::string> keys;
};

// Observers (the preference statistics) hear every write, also of an unchanged value.
TEST_F(GeneralSettingsTest, EverySetterWritesEvenAnUnchangedValue)
{
    auto settings = Make();
    WriteCounter counter;
    // The store gets the address of a local object and outlives it, so the observer has to be
    // removed before the test ends.
    m_store->AddObserver(&counter);
    settings->SetFrameRate(settings->GetFrameRate());
    settings->SetVideoCodecId(settings->GetVideoCodecId());
    settings->SetHideCursor(settings->IsHideCursor());
    settings->SetHighlightCursorColor(settings->GetHighlightCursorColor());
    settings->SetGlobalHotkeyStartStopCapture(settings->GetGlobalHotkeyStartStopCapture());
    m_store->RemoveObserver(&counter);
    // Comparing the full list proves the order and also that each setter wrote exactly once; a
    // second write or a skipped one would change it.
    EXPECT_EQ(counter.keys, std::vector<std::string>({"frame_rate", "video_codec_id", "hide_cursor",
                                                      "highlight_cursor_color", "globalhotkey_start_stop_capture"}));
}

// Both keys change behind the controller's back. The shortcut shows the new text at once, while
// the rate stays at the 30.0 of construction although the store now holds 10.0. Caching the
// shortcuts or rereading the rate would break this.
TEST_F(GeneralSettingsTest, HotKeysAreReadAtEveryCallOtherValuesAtConstruction)
{
    auto settings = Make();
    m_store->SetString("globalhotkey_start_stop_capture", "Ctrl+Shift+F9");
    m_store->SetDouble("frame_rate", 10.0);
    EXPECT_EQ(settings->GetGlobalHotkeyStartStopCapture(), QString("Ctrl+Shift+F9"));
    EXPECT_DOUBLE_EQ(settings->GetFrameRate(), 30.0);
    // The other direction: a shortcut set through the controller reaches the store under its own
    // key and comes back from the getter.
    settings->SetGlobalHotkeyPauseResumeCapture("Alt+P");
    EXPECT_EQ(m_store->GetString("globalhotkey_pause_resume_capture", ""), "Alt+P");
    EXPECT_EQ(settings->GetGlobalHotkeyPauseResumeCapture(), QString("Alt+P"));
}

TEST_F(GeneralSettingsTest, SettingsTreeCarriesEverySection)
{
    auto settings = Make();
    settings->SetHighlightCursorColor(QColor("#9ABDDE"));
    settings->SetFrameRate(25.0);
    settings->SetUseClickSounds(true);
    auto providers = boost::make_shared<CaptureSourceSettingsProvider>();
    providers->SetProvider(DisplayArea(800, 600));
    Property const tree = settings->GetGeneralSettings(providers);

    EXPECT_EQ(tree.GetName(), "root_id");
    // Fatal on purpose, since the lookups by index below need all four children. Their order is
    // part of what is checked.
    ASSERT_EQ(tree.Count(), 4u);
    EXPECT_EQ(tree[0].GetName(), "general");
    EXPECT_EQ(tree[1].GetName(), "video");
    EXPECT_EQ(tree[2].GetName(), "audio");
    EXPECT_EQ(tree[3].GetName(), "cursor");
    EXPECT_EQ(tree["general"]["project_path"].GetString(), settings->GetProjectsFolderPath().toStdString());
    Property const& video = tree["video"];
    // Enumerators enter the tree as 64-bit integers: 0 is the default codec VIDEO_CODEC_H264, and
    // the quality 3 below is AUDIO_QUALITY_44100_STEREO.
    EXPECT_EQ(video["codec_id"].GetInt64(), 0);
    EXPECT_TRUE(video["use_yuv"].GetBool());
    EXPECT_DOUBLE_EQ(video["frame_rate"].GetDouble(), 25.0);
    EXPECT_EQ(video["frame_size_id"].GetInt64(), 0);
    // The size comes from the 800 x 600 capture area, not from the stored 720 x 576, because the
    // size id is still the default FRAME_SIZE_FULL.
    EXPECT_EQ(video["frame_size"]["width"].GetInt64(), 800);
    EXPECT_EQ(video["frame_size"]["height"].GetInt64(), 600);
    EXPECT_EQ(tree["audio"]["quality_id"].GetInt64(), 3);
    Property const& cursor = tree["cursor"];
    EXPECT_TRUE(cursor["use_click_sounds"].GetBool());
    EXPECT_FALSE(cursor["hide_cursor"].GetBool());
    EXPECT_EQ(cursor["highlight_cursor_color"].GetString(), "#9abdde");
    // The rate is set once and has to appear in both the video and the cursor section with the
    // same value.
    EXPECT_DOUBLE_EQ(cursor["frame_rate"].GetDouble(), 25.0);
}

TEST_F(GeneralSettingsTest, OutputFrameSizeFollowsTheFrameSizeId)
{
    // Pairs a size id with a source area and a stored width and height, then names the size
    // expected in the tree. For a given id only one of the two pairs matters; the other holds
    // different numbers where a mix-up should show.
    struct Case {
        FrameSizeId id;
        long long areaWidth, areaHeight;
        int customWidth, customHeight;
        long long width, height;
    };
    // Results are rounded down to even numbers. Half of 1366 is 683 and gives 682; a quarter is
    // 341.5 and gives 340; a full 801 x 601 gives 800 x 600. Ids with a fixed size in their name
    // still use the stored width and height: FRAME_SIZE_852X480 with 721 x 577 gives 720 x 576.
    Case const cases[] = {
        {FRAME_SIZE_FULL, 1366, 768, 720, 576, 1366, 768},
        {FRAME_SIZE_HALF, 1366, 768, 720, 576, 682, 384},
        {FRAME_SIZE_QUARTER, 1366, 768, 720, 576, 340, 192},
        {FRAME_SIZE_FULL, 801, 601, 720, 576, 800, 600},
        {FRAME_SIZE_CUSTOM, 1366, 768, 721, 577, 720, 576},
        {FRAME_SIZE_852X480, 1366, 768, 721, 577, 720, 576},
        {FRAME_SIZE_320X240, 1366, 768, 320, 240, 320, 240},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " area " << c.areaWidth << "x" << c.areaHeight);
        auto settings = Make();
        settings->SetFrameSizeId(c.id);
        settings->SetFrameWidth(c.customWidth);
        settings->SetFrameHeight(c.customHeight);
        auto providers = boost::make_shared<CaptureSourceSettingsProvider>();
        providers->SetProvider(DisplayArea(c.areaWidth, c.areaHeight));
        Property const tree = settings->GetGeneralSettings(providers);
        EXPECT_EQ(tree["video"]["frame_size"]["width"].GetInt64(), c.width);
        EXPECT_EQ(tree["video"]["frame_size"]["height"].GetInt64(), c.height);
    }
}

TEST_F(GeneralSettingsTest, VanishedWindowGivesAnEmptyFrameSize)
{
    // Looking a window up needs a display connection, so the test is skipped where the environment
    // names none.
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X server";
    auto settings = Make();
    auto providers = boost::make_shared<CaptureSourceSettingsProvider>();
    Property window(Keys::ROOT_ID);
    window.SetChildT<long long>(Keys::DEVICE_TYPE, WINDOW);
    // An id that no live window is expected to have, so the lookup of its size fails.
    window.SetChildT<long long>(Keys::DEVICE_ID, 0x7ffffff0LL);
    providers->SetProvider(window);
    // These three ids derive the frame from the source. When the source is gone, both size nodes
    // must still be present and hold 0, so a reader of the tree has to cope with an empty frame.
    for (FrameSizeId id : {FRAME_SIZE_FULL, FRAME_SIZE_HALF, FRAME_SIZE_QUARTER}) {
        settings->SetFrameSizeId(id);
        Property const tree = settings->GetGeneralSettings(providers);
        EXPECT_EQ(tree["video"]["frame_size"]["width"].GetInt64(), 0);
        EXPECT_EQ(tree["video"]["frame_size"]["height"].GetInt64(), 0);
    }
}

} // namespace
