/*
 * Drives StatisticsHandler and checks which events reach the tracker, with what names and
 * parameter texts. The fixture puts a recording tracker into the global ApplicationTrackerFactory
 * and gives each handler fake settings, which decide whether sending is allowed, and a scope whose
 * entry starts the tracker. An allowed event enters the scope once and then lands in the
 * recorder's list, which the tests read by index. Preference changes take another path: a store
 * installed in the application notifies the handler of writes, so that store has to be in place
 * before the handler is made.
 */
#include "Tracking/StatisticsHandler.h"

#include "CaptureProject/IProject.h"
#include "FakeGeneralSettings.h"
#include "Utils/ScopedFunctionCall.h"
#include "sdk/clientapi/Preset.h"
#include "sdk/gui/Application.h"
#include "sdk/gui/SettingsManager.h"
#include "sdk/tracking/ApplicationTracker.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <unistd.h>

using namespace Tolbek;
using namespace Tolbek::Vistrel;
typedef StatisticsHandler::Parameters Parameters;

namespace {

// Holds copies, so an event can be examined after the call that reported it has returned.
struct Event
{
    std::string name;
    Parameters parameters;
};

// Keeps everything it is told in the order of arrival. Exceptions go to a list of their own and do
// not count among the events.
class RecordingTracker : public Tracking::IApplicationTracker
{
public:
    // Counts instead of setting a flag, so a second start would show as 2. Stop does not reset it,
    // and IsStarted stays true from the first start on.
    void Start(std::string const&, int, int, int, int) override { ++starts; }
    void Stop() override {}
    bool IsStarted() const override { return starts > 0; }
    void TrackEvent(std::string const& name, Tracking::EventParameters const& parameters) override
    {
        events.push_back(Event{name, parameters});
    }
    void TrackException(std::string const& name, std::string const& text, std::string const& details) override
    {
        // Joins the three parts with bars so that one string comparison covers them all.
        exceptions.push_back(name + "|" + text + "|" + details);
    }

    int starts = 0;
    std::vector<Event> events;
    std::vector<std::string> exceptions;
};

// A project with one video file, split into folder and file name. The handler has to join
// GetProjectPath, which ends in a slash, with the name from GetVideoSources to find the file on
// disk.
class FakeProject : public IProject
{
public:
    FakeProject(std::string const& folder, std::string const& file) : m_folder(folder), m_file(file) {}
    Core::Property GetVideoSources() const override
    {
        Core::Property sources("video_sources");
        // The source is an unnamed child whose value is the bare file name, without the folder.
        sources.Add(Core::Property("", m_file));
        return sources;
    }
    Core::Property GetAudioSources() const override { return Core::Property("audio_sources"); }
    Core::Property GetProjectInfo() const override { return Core::Property("project"); }
    std::string GetProjectPath() const override { return m_folder + "/"; }
    std::string GenerateVideoSourcePath(std::string const&) const override { return m_file; }
    std::string GenerateAudioSourcePath() const override { return std::string(); }
    void AddVideoSourcePath(std::string const&) override {}
    void AddAudioSourcePath(std::string const&) override {}
    std::string GetMetaDataFilePath() const override { return std::string(); }
    void DeleteProject() override {}

private:
    std::string m_folder;
    std::string m_file;
};

// Creates the application at the first call and hands out the same object afterwards, since Qt
// allows one application object in a process. It is never deleted and so is shared by all tests
// here.
Gui::Application& App()
{
    // Qt keeps referring to argc and argv while the application lives, so they are static. The
    // name is a writable array because argv takes char pointers that are not const.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static Gui::Application* app = nullptr;
    if (!app) {
        // Must come before the constructor, which picks the platform plugin. With "offscreen" no
        // display is needed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new Gui::Application(argc, argv);
    }
    return *app;
}

class StatisticsHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App();
        tracker.reset(new RecordingTracker);
        Tracking::ApplicationTrackerFactory::SetApplicationTracker(tracker);
        settings.reset(new FakeGeneralSettings);
        // Entering the scope counts the entry and starts the tracker; leaving it does nothing.
        // With false as the last argument the scope is not entered yet, which lets the tests see
        // who enters it first.
        scope.reset(new ScopedFunctionCall(
            [this]() {
                ++entered;
                // One test installs a null tracker and still expects the scope to be entered, so
                // the pointer is checked.
                if (auto t = Tracking::ApplicationTrackerFactory::GetApplicationTracker())
                    t->Start("", 1, 0, 0, 0);
            },
            []() {}, false));
    }
    // The factory is global, so without this the next test could meet the tracker of this one.
    void TearDown() override { Tracking::ApplicationTrackerFactory::ResetApplicationTracker(); }

    // A handler with the settings and the tracker scope set.
    std::unique_ptr<StatisticsHandler> Handler()
    {
        std::unique_ptr<StatisticsHandler> handler(new StatisticsHandler);
        handler->SetGeneralSettingsController(settings);
        handler->SetTrackerInitializer(scope);
        return handler;
    }

    // Duration and ratio are chosen to need rounding: 65400 ms is reported as "70" and 0.931 as
    // "94".
    static StatisticsHandler::ExtendCaptureInfo Info()
    {
        StatisticsHandler::ExtendCaptureInfo info;
        info.screenTypeId = SCREEN_TYPE_STANDARD;
        info.width = 640;
        info.height = 480;
        info.soundDeviceTypeId = SYSTEM_SOUND;
        info.durationMs = 65400;
        info.frameRateRatio = 0.931;
        info.actionSender = IVistrelAppController::HOTKEY;
        return info;
    }

    // Lists the names alone, for cases where the presence or absence of a parameter matters more
    // than its text.
    static std::vector<std::string> Keys(Parameters const& parameters)
    {
        std::vector<std::string> keys;
        for (auto const& p : parameters)
            keys.push_back(p.first);
        return keys;
    }

    // The factory shares this object. The fixture keeps the concrete type to read the records.
    boost::shared_ptr<RecordingTracker> tracker;
    boost::shared_ptr<FakeGeneralSettings> settings;
    boost::shared_ptr<ScopedFunctionCall> scope;
    int entered = 0;
};

TEST_F(StatisticsHandlerTest, NothingIsSentWhileNotAllowedAndTheFirstAllowedEventStartsTheTracker)
{
    auto handler = Handler();
    settings->allowStatistics = false;
    // Preset and project are filled in properly, so silence below comes from the missing
    // permission and not from empty input.
    auto preset = Conf::Preset::Create();
    preset->SetId("p");
    Core::Property format("format");
    format.Add(Core::Property("container", "mp4"));
    preset->SetFormat(format);
    boost::shared_ptr<IProject> project(new FakeProject("/nonexistent", "video_1.mp4"));
    handler->TrackApplicationStarted("en", true);
    handler->TrackCaptureStarted(settings, Info());
    handler->TrackCaptureFailed(settings, Info(), "error");
    handler->TrackCapturePaused(IVistrelAppController::BAR);
    handler->TrackCaptureFinished(project, settings, Info());
    handler->TrackCaptureCanceled(settings, Info());
    handler->TrackTranscoding(true, preset);
    handler->TrackSettingChanged("FPS", "25");
    handler->TrackMainException("what", "details");
    EXPECT_TRUE(tracker->events.empty());
    EXPECT_TRUE(tracker->exceptions.empty());
    // Without permission not even the scope is entered, so the tracker is never started for a user
    // who has not agreed.
    EXPECT_EQ(0, entered);
    EXPECT_FALSE(scope->IsScopeEntered());

    settings->allowStatistics = true;
    handler->TrackCapturePaused(IVistrelAppController::TRAY);
    handler->TrackCapturePaused(IVistrelAppController::BAR);
    // Two events, one entry: the second finds the scope already entered and goes straight to the
    // tracker.
    EXPECT_EQ(1, entered);
    EXPECT_EQ(1, tracker->starts);
    ASSERT_EQ(2u, tracker->events.size());
    EXPECT_EQ("CAPTURE_PAUSED", tracker->events[0].name);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((Parameters{{"METHOD", "TRAY"}}), tracker->events[0].parameters);
}

TEST_F(StatisticsHandlerTest, WithoutSettingsControllerEveryEventThrowsAndWithoutTrackerNothingFails)
{
    StatisticsHandler bare;
    try {
        bare.TrackCapturePaused(IVistrelAppController::BAR);
        FAIL() << "no exception";
    } catch (std::logic_error const& e) {
        // Position 0 means that the message begins with this text; whatever follows is left open.
        EXPECT_EQ(0u, std::string(e.what()).find("Not set settings controller"));
    }
    EXPECT_THROW(bare.TrackMainException("a", "b"), std::logic_error);

    // With no tracker installed events are dropped quietly. The scope is still entered, because
    // permission is given and that step does not depend on a tracker.
    Tracking::ApplicationTrackerFactory::SetApplicationTracker(nullptr);
    auto handler = Handler();
    EXPECT_NO_THROW(handler->TrackCaptureStarted(settings, Info()));
    EXPECT_NO_THROW(handler->TrackMainException("a", "b"));
    EXPECT_TRUE(scope->IsScopeEntered());
}

TEST_F(StatisticsHandlerTest, CaptureEventsCarryTheirParameters)
{
    auto handler = Handler();
    settings->codec = VIDEO_CODEC_MJPEG;
    // Not exactly representable in binary, so with 17 significant digits it becomes
    // "29.969999999999999", while 30.0 gives plain "30".
    settings->frameRate = 29.97;
    settings->frameSize = FRAME_SIZE_852X480;
    settings->audioQuality = AUDIO_QUALITY_48000_MONO;
    settings->highlightCursor = true;
    settings->highlightClicks = true;
    settings->clickSounds = true;

    handler->TrackCaptureStarted(settings, Info());
    ASSERT_EQ(1u, tracker->events.size());
    EXPECT_EQ("CAPTURE_START", tracker->events[0].name);
    EXPECT_EQ((Parameters{{"AUDIO_QUALITY", "48 kHz, mono, 16-bit"},
                          {"AUDIO_SOURCE", "SYSTEM_SOUND"},
                          {"CAPTURE_AREA", "STANDARD_640x480"},
                          {"CLICK_SOUND", "YES"},
                          {"CODEC", "CODEC_ID_MJPEG"},
                          {"CURSOR", "SHOW"},
                          {"CURSOR_EFFECTS", "HIGHLIGHT&CLICK"},
                          {"FPS", "29.969999999999999"},
                          {"FRAME_SIZE", "852x480"},
                          {"METHOD", "HOTKEY"}}),
              tracker->events[0].parameters);

    // A hidden cursor has neither click sounds nor effects.
    settings->hideCursor = true;
    // Cancelling reports a duration but no METHOD, although the info names a sender. CLICK_SOUND
    // and CURSOR_EFFECTS are left out entirely, even with all three options still switched on.
    handler->TrackCaptureCanceled(settings, Info());
    EXPECT_EQ("CAPTURE_CANCEL", tracker->events[1].name);
    EXPECT_EQ((std::vector<std::string>{"AUDIO_QUALITY", "AUDIO_SOURCE", "CAPTURE_AREA", "CODEC", "CURSOR", "DURATION",
                                        "FPS", "FRAME_SIZE"}),
              Keys(tracker->events[1].parameters));
    EXPECT_EQ("HIDE", tracker->events[1].parameters.at("CURSOR"));
    // 65400 ms is 65 whole seconds, which goes up to the next multiple of ten.
    EXPECT_EQ("70", tracker->events[1].parameters.at("DURATION"));

    settings->hideCursor = false;
    settings->highlightCursor = settings->highlightClicks = false;
    handler->TrackCaptureFailed(settings, Info(), "no display");
    // Refers into the recorder's vector, which may move its elements when the next event arrives,
    // so it must be read before the next call to the handler.
    Parameters const& failed = tracker->events[2].parameters;
    EXPECT_EQ("CAPTURE_FAILED", tracker->events[2].name);
    EXPECT_EQ("no display", failed.at("ERROR"));
    // A visible cursor without effects sends the parameter with an empty text, unlike a hidden
    // cursor, which sends no such parameter.
    EXPECT_EQ("", failed.at("CURSOR_EFFECTS"));
    EXPECT_EQ(0u, failed.count("METHOD"));
    EXPECT_EQ(0u, failed.count("FILE_SIZE"));

    QTemporaryDir folder;
    // The temporary stream closes at the end of this statement, so the one byte is on disk before
    // the handler measures the file. Any size below ten mebibytes gives "10".
    std::ofstream(folder.path().toStdString() + "/video_1.mp4") << "x";
    boost::shared_ptr<IProject> project(new FakeProject(folder.path().toStdString(), "video_1.mp4"));
    handler->TrackCaptureFinished(project, settings, Info());
    Parameters const& finished = tracker->events[3].parameters;
    EXPECT_EQ("CAPTURE_FINISH", tracker->events[3].name);
    EXPECT_EQ("70", finished.at("DURATION"));
    EXPECT_EQ("10", finished.at("FILE_SIZE"));
    EXPECT_EQ("94", finished.at("FRAME_PERCENT"));
    EXPECT_EQ("HOTKEY", finished.at("METHOD"));
}

TEST_F(StatisticsHandlerTest, ValueRules)
{
    // Milliseconds are first cut to whole seconds, then raised to a multiple of ten. So 999 is 0
    // seconds and gives "0", 1000 gives "10", 10999 is still 10 seconds and gives "10", and 11000
    // gives "20".
    struct { long long ms; char const* text; } const durations[] = {
        {0, "0"}, {999, "0"}, {1000, "10"}, {10000, "10"}, {10999, "10"}, {11000, "20"}, {65400, "70"}};
    for (auto const& d : durations)
        EXPECT_EQ(d.text, StatisticsHandler::GetDuration(d.ms)) << d.ms;

    // The ratio times 100 is rounded up: 93.1 becomes 94 and 99.5 becomes 100. Infinity has no
    // integer form and gives "UNKNOWN".
    struct { double ratio; char const* text; } const percents[] = {
        {-1.0, "-100"}, {0.5, "50"}, {0.931, "94"}, {0.995, "100"}, {1.0, "100"}};
    for (auto const& p : percents)
        EXPECT_EQ(p.text, StatisticsHandler::GetFramePercent(p.ratio)) << p.ratio;
    EXPECT_EQ("UNKNOWN", StatisticsHandler::GetFramePercent(std::numeric_limits<double>::infinity()));

    EXPECT_EQ("STANDARD_640x480", StatisticsHandler::GetCaptureAreaName(SCREEN_TYPE_STANDARD, 640, 480));
    EXPECT_EQ("FULLSCREEN_1920x1080", StatisticsHandler::GetCaptureAreaName(SCREEN_TYPE_FULLSCREEN, 1920, 1080));
    // Sizes are printed as they come, negative ones included. The custom type below drops the size
    // and sends its name alone.
    EXPECT_EQ("WIDE_-4x2", StatisticsHandler::GetCaptureAreaName(SCREEN_TYPE_WIDE, -4, 2));
    EXPECT_EQ("CUSTOM", StatisticsHandler::GetCaptureAreaName(SCREEN_TYPE_CUSTOM, 10, 10));
    // Values cast from outside the enumeration must give a text and not fail, as here and in the
    // other "UNKNOWN" cases.
    EXPECT_EQ("UNKNOWN", StatisticsHandler::GetCaptureAreaName(ScreenTypeId(7), 10, 10));
    EXPECT_EQ("SYSTEM_SOUND", StatisticsHandler::GetDeviceTypeIdName(SYSTEM_SOUND));
    EXPECT_EQ("SOUNDFLOWER", StatisticsHandler::GetDeviceTypeIdName(SOUNDFLOWER));
    EXPECT_EQ("UNKNOWN", StatisticsHandler::GetDeviceTypeIdName(DeviceTypeId(3)));
    EXPECT_EQ("UNKNOWN", StatisticsHandler::GetActionSenderName(IVistrelAppController::ActionSender(-1)));
    EXPECT_EQ("UNKNOWN", StatisticsHandler::GetFrameSizeIdName(FrameSizeId(10)));
    EXPECT_EQ("CUSTOM", StatisticsHandler::GetFrameSizeIdName(FRAME_SIZE_CUSTOM));
    EXPECT_EQ("UNKNOWN", StatisticsHandler::GetAudioQualityIdName(AudioQualityId(-1)));
    EXPECT_EQ("UNKNOWN", StatisticsHandler::GetCodecIdName(VideoCodecId(2)));

    EXPECT_EQ("30", StatisticsHandler::DoubleText(30.0));
    EXPECT_EQ("25", StatisticsHandler::DoubleText(25.0));
    // Values that are not finite get fixed words, so the text does not depend on how a number
    // formatter spells them.
    EXPECT_EQ("nan", StatisticsHandler::DoubleText(std::nan("")));
    EXPECT_EQ("-inf", StatisticsHandler::DoubleText(-std::numeric_limits<double>::infinity()));
}

TEST_F(StatisticsHandlerTest, FileSizeGoesUpInStepsOfTenMebibytes)
{
    QTemporaryDir base;
    // Chained QString::arg calls would substitute inside such a folder name. The file would then
    // not be found and the larger cases would give "10" instead of "20" and "60".
    std::string const dir = base.path().toStdString() + "/Movies %2 %1";  // a folder name with place markers
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
    // One step is 10485760 bytes. The result is ten times the number of full steps plus ten: one
    // byte less than a step gives "10", exactly one gives "20", and five give "60". For -1 no file
    // is created, and a missing file gives the same "10" as an empty one.
    struct { long long bytes; char const* text; } const cases[] = {
        {-1, "10"}, {0, "10"}, {10485759, "10"}, {10485760, "20"}, {52428800, "60"}};
    for (auto const& c : cases) {
        std::string const name = "video_" + std::to_string(c.bytes) + ".mp4";
        if (c.bytes >= 0) {
            // The stream creates the empty file that truncate needs. Truncate then sets the length
            // without writing the data, so large sizes cost little.
            std::ofstream(dir + "/" + name).close();
            ASSERT_EQ(0, truncate((dir + "/" + name).c_str(), c.bytes));
        }
        boost::shared_ptr<IProject> project(new FakeProject(dir, name));
        EXPECT_EQ(c.text, StatisticsHandler::GetFileSize(project)) << c.bytes;
    }
}

TEST_F(StatisticsHandlerTest, TranscodingEventsNameThePresetAndItsCodecs)
{
    auto handler = Handler();
    // Builds the smallest stream tree that names a codec: the filter key as a child, with codec_id
    // below it.
    auto stream = [](std::string const& key, std::string const& codec) {
        Core::Property tree("stream");
        tree.SetChild(key).Add(Core::Property("codec_id", codec));
        return tree;
    };
    auto preset = Conf::Preset::Create();
    preset->SetId("mp4_h264_720p");
    Core::Property format("format");
    format.Add(Core::Property("container", "mp4"));
    preset->SetFormat(format);
    // Two video streams are added, and the event names the codec of the later one. While there is
    // no audio stream, OUTPUT_AUDIO_CODEC is absent rather than empty.
    preset->AddStream(Conf::IPreset::STREAM_VIDEO, stream(Conf::IPreset::KEY_FILTER_VIDEO_CODEC, "mpeg4"));
    preset->AddStream(Conf::IPreset::STREAM_VIDEO, stream(Conf::IPreset::KEY_FILTER_VIDEO_CODEC, "h264"));

    handler->TrackTranscoding(true, preset);
    ASSERT_EQ(1u, tracker->events.size());
    EXPECT_EQ("TRANSCODING_SUCCESS", tracker->events[0].name);
    EXPECT_EQ((Parameters{{"OUTPUT_FORMAT", "mp4"}, {"OUTPUT_VIDEO_CODEC", "h264"}, {"PRESET_ID", "mp4_h264_720p"}}),
              tracker->events[0].parameters);

    // The user tag replaces the preset's own id with "CUSTOM" in the event, though GetId would
    // still be "mp4_h264_720p".
    preset->AddTag(Conf::IPreset::KEY_USER_PRESET);
    preset->AddStream(Conf::IPreset::STREAM_AUDIO, stream(Conf::IPreset::KEY_FILTER_AUDIO_CODEC, "aac"));
    handler->TrackTranscoding(false, preset);
    EXPECT_EQ("TRANSCODING_ERROR", tracker->events[1].name);
    EXPECT_EQ("CUSTOM", tracker->events[1].parameters.at("PRESET_ID"));
    EXPECT_EQ("aac", tracker->events[1].parameters.at("OUTPUT_AUDIO_CODEC"));
}

TEST_F(StatisticsHandlerTest, ApplicationStartAndMainException)
{
    auto handler = Handler();
    // The flag selects the event name, first start or every start, and one call sends just one
    // event. The exception is therefore not part of the count of 2 below.
    handler->TrackApplicationStarted("de", true);
    handler->TrackApplicationStarted("de", false);
    handler->TrackMainException("boom", "diagnostics");
    ASSERT_EQ(2u, tracker->events.size());
    EXPECT_EQ("APP_FIRST_START", tracker->events[0].name);
    EXPECT_EQ((Parameters{{"APP_LANGUAGE", "de"}}), tracker->events[0].parameters);
    EXPECT_EQ("APP_EVERY_START", tracker->events[1].name);
    EXPECT_EQ(std::vector<std::string>{"MAIN_EXCEPTION|boom|diagnostics"}, tracker->exceptions);
}

TEST_F(StatisticsHandlerTest, PreferenceChangesAreReportedWithRawValuesExceptTheFirstWriteOfADefault)
{
    QTemporaryDir folder;
    boost::shared_ptr<Gui::ISettingsManager> store(new Gui::SettingsManager(folder.filePath("settings.ini")));
    // The store is installed first and the handler is made second; the fresh store further down
    // follows the same order.
    App().SetSettingsManager(store);
    auto handler = Handler();
    // Turns the recorded events into "NAME=value" texts and clears the record, so each check
    // covers the writes since the previous one. It also verifies the event name on the way.
    auto sent = [&]() {
        std::vector<std::string> texts;
        for (Event const& e : tracker->events) {
            EXPECT_EQ("PREF_CHANGE", e.name);
            for (auto const& p : e.parameters)
                texts.push_back(p.first + "=" + p.second);
        }
        tracker->events.clear();
        return texts;
    };

    store->SetDouble("frame_rate", 30.0);  // first write of the default
    EXPECT_TRUE(sent().empty());
    store->SetDouble("frame_rate", 30.0);  // a previous value: always reported
    EXPECT_EQ(std::vector<std::string>{"FPS=30"}, sent());
    store->SetInt("video_codec_id", 1);
    // 0 is the default id and this is its first write, so nothing is sent for it. The other two go
    // out as raw numbers, CODEC=1 and not the codec name used in capture events.
    store->SetInt("frame_size_id", 0);
    store->SetInt("audio_quality_id", 5);
    EXPECT_EQ((std::vector<std::string>{"CODEC=1", "AUDIO_QUALITY=5"}), sent());
    store->SetBool("auto_update_check_enabled", false);
    // The locale "unknown" is not reported, while the change to "de" after it is.
    store->SetString("locale", "unknown");
    store->SetString("locale", "de");
    EXPECT_EQ((std::vector<std::string>{"CHECK_FOR_UPDATES=NO", "APP_LANGUAGE=de"}), sent());
    store->SetString("globalhotkey_start_stop_capture", "Ctrl+Alt+2");
    store->SetString("globalhotkey_start_stop_capture", "Ctrl+Shift+5");
    EXPECT_EQ(std::vector<std::string>{"HOT_KEYS_START=Ctrl+Shift+5"}, sent());
    // False differs from the default, so the silence shows that this key is not reported at all.
    // The byte array has a reported key but a type that the handler passes over.
    store->SetBool("use_yuv", false);
    store->SetByteArray("frame_rate", {1, 2});
    EXPECT_TRUE(sent().empty());

    // Permission is checked when a write happens, not when the handler is made.
    settings->allowStatistics = false;
    store->SetDouble("frame_rate", 25.0);
    EXPECT_TRUE(sent().empty());

    // A fresh store: the first write of a value that is not the default is reported.
    settings->allowStatistics = true;
    // The old handler goes before the next store is installed, so it cannot add events to the same
    // recorder.
    handler.reset();
    QTemporaryDir other;
    boost::shared_ptr<Gui::ISettingsManager> fresh(new Gui::SettingsManager(other.filePath("settings.ini")));
    App().SetSettingsManager(fresh);
    handler = Handler();
    fresh->SetDouble("frame_rate", 25.0);
    EXPECT_EQ(std::vector<std::string>{"FPS=25"}, sent());
    store->SetDouble("frame_rate", 12.0);  // the old store no longer reaches the new handler
    EXPECT_TRUE(sent().empty());

    handler->SetGeneralSettingsController(boost::shared_ptr<IGeneralSettingsController>());
    // The store notifies its observers during the write, so the handler's exception comes out of
    // SetDouble and reaches whoever changed the setting.
    EXPECT_THROW(fresh->SetDouble("frame_rate", 24.0), std::logic_error);
    // The application outlives this test and must not hold on to a store whose temporary directory
    // is about to be removed.
    App().SetSettingsManager(boost::shared_ptr<Gui::ISettingsManager>());
}

}  // namespace
