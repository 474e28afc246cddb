/*
 * Turns application events and preference changes into named events with text parameters for the
 * application tracker. Each Track method first asks allowSendStatistics, which also starts the
 * tracker on first use, then fills a parameter map and hands it to Send. Static helpers turn ids
 * and measurements into fixed or coarsely rounded texts. The handler also observes the settings
 * manager: the typed SettingChanged callbacks meet in one filter, which lets only watched keys
 * through. A general settings controller must be set before the first event, or the permission
 * check throws.
 */
#include "Tracking/StatisticsHandler.h"

#include <QFileInfo>
#include <QString>

#include <boost/format.hpp>
#include <boost/throw_exception.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "CaptureProject/IProject.h"
#include "Utils/ScopedFunctionCall.h"
#include "sdk/conf/FormatCodec.h"
#include "sdk/conf/FormatFile.h"
#include "sdk/core/Exception.h"
#include "sdk/gui/Application.h"
#include "sdk/gui/LookAndFeelManager.h"
#include "sdk/gui/Utils.h"
#include "sdk/tracking/ApplicationTracker.h"

namespace Tolbek {
namespace Vistrel {

// These texts reach the tracker as they stand, so changing one starts a new event or parameter
// there. They must also stay above the watch table, which copies some of them while this file's
// statics are initialised in order of definition.
const std::string StatisticsHandler::NAME_APP_FIRST_START = "APP_FIRST_START";
const std::string StatisticsHandler::NAME_APP_EVERY_START = "APP_EVERY_START";
const std::string StatisticsHandler::NAME_CAPTURE_START = "CAPTURE_START";
const std::string StatisticsHandler::NAME_CAPTURE_FINISH = "CAPTURE_FINISH";
const std::string StatisticsHandler::NAME_CAPTURE_FAILED = "CAPTURE_FAILED";
const std::string StatisticsHandler::NAME_CAPTURE_PAUSED = "CAPTURE_PAUSED";
// The text sent is shorter than the constant's name suggests.
const std::string StatisticsHandler::NAME_CAPTURE_CANCELED = "CAPTURE_CANCEL";
const std::string StatisticsHandler::NAME_TRANSCODING_SUCCESS = "TRANSCODING_SUCCESS";
const std::string StatisticsHandler::NAME_TRANSCODING_ERROR = "TRANSCODING_ERROR";
const std::string StatisticsHandler::NAME_PREF_CHANGE = "PREF_CHANGE";
const std::string StatisticsHandler::KEY_APP_LANGUAGE = "APP_LANGUAGE";
const std::string StatisticsHandler::KEY_CODECID = "CODEC";
const std::string StatisticsHandler::KEY_FPS = "FPS";
const std::string StatisticsHandler::KEY_FRAME_SIZE = "FRAME_SIZE";
const std::string StatisticsHandler::KEY_CAPTURE_AREA = "CAPTURE_AREA";
const std::string StatisticsHandler::KEY_AUDIO_SOURCE = "AUDIO_SOURCE";
const std::string StatisticsHandler::KEY_AUDIO_QUALITY = "AUDIO_QUALITY";
const std::string StatisticsHandler::KEY_CURSOR = "CURSOR";
const std::string StatisticsHandler::KEY_CLICK_SOUND = "CLICK_SOUND";
const std::string StatisticsHandler::KEY_CURSOR_EFFECTS = "CURSOR_EFFECTS";
const std::string StatisticsHandler::KEY_DURATION = "DURATION";
const std::string StatisticsHandler::KEY_FILE_SIZE = "FILE_SIZE";
const std::string StatisticsHandler::KEY_FRAME_PERCENT = "FRAME_PERCENT";
const std::string StatisticsHandler::KEY_ERROR = "ERROR";
// Sent as "METHOD": the way the user triggered the action.
const std::string StatisticsHandler::KEY_ACTION_SENDER = "METHOD";
const std::string StatisticsHandler::KEY_PRESET_ID = "PRESET_ID";
const std::string StatisticsHandler::KEY_OUTPUT_VIDEO_CODEC = "OUTPUT_VIDEO_CODEC";
const std::string StatisticsHandler::KEY_OUTPUT_AUDIO_CODEC = "OUTPUT_AUDIO_CODEC";
const std::string StatisticsHandler::KEY_OUTPUT_FORMAT = "OUTPUT_FORMAT";
const std::string StatisticsHandler::KEY_UPDATE_CHECKING = "CHECK_FOR_UPDATES";
const std::string StatisticsHandler::KEY_HOTKEY_START_STOP = "HOT_KEYS_START";
const std::string StatisticsHandler::KEY_HOTKEY_PAUSE_RESUME = "HOT_KEYS_PAUSE";
const std::string StatisticsHandler::VAR_YES = "YES";
const std::string StatisticsHandler::VAR_NO = "NO";
const std::string StatisticsHandler::VAR_HIDE = "HIDE";
const std::string StatisticsHandler::VAR_SHOW = "SHOW";
const std::string StatisticsHandler::VAR_UNKNOWN = "UNKNOWN";
const std::string StatisticsHandler::VAR_CAPTURE_AREA_CUSTOM = "CUSTOM";
const std::string StatisticsHandler::VAR_USER_PRESET = "CUSTOM";

namespace {

// Each row holds a settings key, the default that key has when nothing is stored, and the
// parameter name under which a change is reported. A default here must equal the one the setting
// is read with, or the filter in SettingChanged misjudges a first write.
StatisticsHandler::WatchTable MakeWatchTable()
{
    std::vector<std::pair<std::string, std::pair<QVariant, std::string>>> const list = {
        {Gui::ISettingsManager::KEY_AUTOUPDATE,
         {QVariant(Gui::ISettingsManager::DEFAULT_AUTOUPDATE), StatisticsHandler::KEY_UPDATE_CHECKING}},
        {Gui::LookAndFeelManager::locale,
         {QVariant(QString::fromStdString(Gui::LookAndFeelManager::localeDefault)), StatisticsHandler::KEY_APP_LANGUAGE}},
        {IGeneralSettingsController::keyVideoCodecId,
         {QVariant(IGeneralSettingsController::defaultVideoCodecId), StatisticsHandler::KEY_CODECID}},
        {IGeneralSettingsController::keyFrameRate,
         {QVariant(IGeneralSettingsController::defaultFrameRate), StatisticsHandler::KEY_FPS}},
        {IGeneralSettingsController::keyFrameSize,
         {QVariant(IGeneralSettingsController::defaultFrameSize), StatisticsHandler::KEY_FRAME_SIZE}},
        {IGeneralSettingsController::keyAudioQuality,
         {QVariant(IGeneralSettingsController::defaultAudioQuality), StatisticsHandler::KEY_AUDIO_QUALITY}},
        {IGeneralSettingsController::keyHotkeyStartStop,
         {QVariant(IGeneralSettingsController::defaultHotkeyStartStop), StatisticsHandler::KEY_HOTKEY_START_STOP}},
        {IGeneralSettingsController::keyHotkeyPauseResume,
         {QVariant(IGeneralSettingsController::defaultHotkeyPauseResume), StatisticsHandler::KEY_HOTKEY_PAUSE_RESUME}},
    };
    return StatisticsHandler::WatchTable(list.begin(), list.end());
}

}  // namespace

// Built once during static initialisation and only read afterwards.
const StatisticsHandler::WatchTable StatisticsHandler::s_watchingPreferences = MakeWatchTable();

StatisticsHandler::StatisticsHandler()
{
    if (Gui::Application* application = Gui::Application::Instance()) {
        // The manager is remembered so that the destructor unregisters from the very one that was
        // told about this object. With no application or no manager, only preference changes go
        // unobserved; the Track methods still work.
        m_observed = application->GetSettingsManager();
        if (m_observed)
            m_observed->AddObserver(this);
    }
}

StatisticsHandler::~StatisticsHandler()
{
    // The manager was given a plain pointer to this object, so it must be removed before the
    // object goes away, and before the members its callbacks use are released.
    if (m_observed)
        m_observed->RemoveObserver(this);
    m_trackerInitializer.reset();
    m_generalSettingsController.reset();
}

void StatisticsHandler::SetGeneralSettingsController(boost::shared_ptr<IGeneralSettingsController> const& controller)
{
    m_generalSettingsController = controller;
}

// Optional: without an initializer, allowSendStatistics leaves the tracker's setup alone.
void StatisticsHandler::SetTrackerInitializer(boost::shared_ptr<ScopedFunctionCall> const& initializer)
{
    m_trackerInitializer = initializer;
}

// Answers whether events may be sent and, as a side effect, enters the tracker's scope at the
// first allowed event. It must therefore run before the tracker is asked for.
bool StatisticsHandler::allowSendStatistics() const
{
    // A missing controller is treated as a programming error and not as a refusal, so it shows at
    // the first event.
    if (!m_generalSettingsController)
        BOOST_THROW_EXCEPTION(Tolbek::AddStack(std::logic_error("Not set settings controller")));
    bool const allowed = m_generalSettingsController->IsAllowSendStatistics();
    // While the user refuses, the scope is not entered; the check for an entered scope keeps later
    // events from entering it twice.
    if (allowed && m_trackerInitializer && !m_trackerInitializer->IsScopeEntered())
        m_trackerInitializer->ScopeEnter();
    return allowed;
}

void StatisticsHandler::Send(std::string const& name, Parameters const& parameters) const
{
    // Fetched anew for every event, since a tracker may exist only after the scope was entered.
    // Without one the event is dropped silently.
    boost::shared_ptr<Tracking::IApplicationTracker> tracker = Tracking::ApplicationTrackerFactory::GetApplicationTracker();
    if (!tracker)
        return;
    tracker->TrackEvent(name, parameters);
}

// Value texts.

std::string StatisticsHandler::DoubleText(double value)
{
    // Seventeen significant digits identify any double exactly, and %g drops trailing zeros: 30.0
    // gives "30", while 0.1 gives "0.10000000000000001". The longest such text is far below 64
    // characters.
    char text[64];
    std::snprintf(text, sizeof(text), "%.*g", 17, value);
    return text;
}

std::string StatisticsHandler::GetCodecIdName(VideoCodecId id)
{
    // Switching on the integer lets a number outside the enum reach the default branch.
    switch (int(id)) {
    case VIDEO_CODEC_H264: return "CODEC_ID_H264";
    case VIDEO_CODEC_MJPEG: return "CODEC_ID_MJPEG";
    default: return VAR_UNKNOWN;
    }
}

std::string StatisticsHandler::GetFrameSizeIdName(FrameSizeId id)
{
    // The position is the enum's number, so order and count must follow FrameSizeId:
    // FRAME_SIZE_QUARTER is 2 and gives "1/4_SIZE". A new size needs a text here and a higher
    // bound below.
    static char const* const names[] = {"FULL_SIZE", "1/2_SIZE", "1/4_SIZE", "1280x720", "852x480",
                                        "640x480",   "640x360",  "480x320",  "320x240",  "CUSTOM"};
    int const index = int(id);
    return index >= 0 && index < 10 ? names[index] : VAR_UNKNOWN;
}

std::string StatisticsHandler::GetAudioQualityIdName(AudioQualityId id)
{
    // Indexed by AudioQualityId in the same way; 3 gives "44.1 kHz, stereo, 16-bit".
    static char const* const names[] = {"22.05 kHz, mono, 16-bit", "22.05 kHz, stereo, 16-bit",
                                        "44.1 kHz, mono, 16-bit",  "44.1 kHz, stereo, 16-bit",
                                        "48 kHz, mono, 16-bit",    "48 kHz, stereo, 16-bit"};
    int const index = int(id);
    return index >= 0 && index < 6 ? names[index] : VAR_UNKNOWN;
}

std::string StatisticsHandler::GetActionSenderName(IVistrelAppController::ActionSender sender)
{
    static char const* const names[] = {"UNKNOWN", "BAR", "MENU", "HOTKEY", "TRAY"};
    int const index = int(sender);
    // The bound keeps a number without a text from reading past the table.
    return index >= 0 && index < 5 ? names[index] : VAR_UNKNOWN;
}

std::string StatisticsHandler::GetDeviceTypeIdName(DeviceTypeId type)
{
    // The single types are separate bits, and two sums are named as well: 33 is screen 1 plus
    // mouse movement 32, and 34 is window 2 plus 32. Any other combination, and 0, gives UNKNOWN.
    switch (int(type)) {
    case 1: return "SCREEN";
    case 2: return "WINDOW";
    case 4: return "WEB_CAMERA";
    case 8: return "MICROPHONE";
    case 16: return "SYSTEM_SOUND";
    case 32: return "MOUSE_MOVEMENT";
    case 33: return "SCREEN_WITH_CURSOR";
    case 34: return "WINDOW_WITH_CURSOR";
    case 64: return "SOUNDFLOWER";
    default: return VAR_UNKNOWN;
    }
}

std::string StatisticsHandler::GetCaptureAreaName(ScreenTypeId type, int width, int height)
{
    char const* kind = nullptr;
    switch (int(type)) {
    case SCREEN_TYPE_FULLSCREEN: kind = "FULLSCREEN"; break;
    case SCREEN_TYPE_STANDARD: kind = "STANDARD"; break;
    case SCREEN_TYPE_WIDE: kind = "WIDE"; break;
    // A custom area is reported without its size, unlike the three kinds above.
    case SCREEN_TYPE_CUSTOM: return VAR_CAPTURE_AREA_CUSTOM;
    default: return VAR_UNKNOWN;
    }
    // For a standard area of 1024 by 768 this gives "STANDARD_1024x768".
    return (boost::format("%1%_%2%x%3%") % kind % width % height).str();
}

// Rounds a length in milliseconds up to a step of ten seconds. Parts of a second are dropped
// first: 61500 ms is 61 s, remainder 1, so 61 + 10 - 1 = 70; 60999 ms is 60 s and stays 60; 999 ms
// gives 0.
std::string StatisticsHandler::GetDuration(long long durationMs)
{
    // The division is done in long long, before narrowing, so a length whose milliseconds exceed
    // an int still fits as seconds.
    int const seconds = static_cast<int>(durationMs / 1000);
    int const remainder = seconds % 10;
    int const value = remainder == 0 ? seconds : seconds + 10 - remainder;
    return std::to_string(value);
}

// Reports the size of the project's first video source, in steps of ten megabytes. The project
// must not be null, and the source's text is a path relative to the project's folder.
std::string StatisticsHandler::GetFileSize(boost::shared_ptr<IProject> const& project)
{
    Core::Property const sources = project->GetVideoSources();
    // Both parts in one pass, so that a "%2" in the folder's name stays as it is.
    QString const path = QString("%1/%2").arg(Gui::Utf8ToQString(project->GetProjectPath()),
                                              Gui::Utf8ToQString(sources[0ul].GetString()));
    // QFileInfo gives 0 for a file that does not exist, which then reads as the lowest step, "10".
    qint64 const bytes = QFileInfo(path).size();
    // 10485760 is 10 * 1024 * 1024. A file of 25000000 bytes holds 2 whole steps and gives 2 * 10
    // + 10 = 30. An exact multiple moves to the next step: 10485760 bytes give 20.
    qint64 const steps = bytes / 10485760;
    return Gui::QStringToUtf8(QString("%1").arg(steps * 10 + 10, 0, 10));
}

// Turns a ratio into whole percent, rounding a fraction up: 0.953 gives 95.3, cut to 95 and raised
// to 96, while 1.0 stays 100.
std::string StatisticsHandler::GetFramePercent(double ratio)
{
    double const product = ratio * 100.0;
    // Converting NaN, an infinity or a value beyond int's range to int is undefined in C++, so
    // these are sorted out before the cast.
    if (!std::isfinite(product) || product >= double(std::numeric_limits<int>::max()) ||
        product <= double(std::numeric_limits<int>::min()))
        return VAR_UNKNOWN;
    int const whole = static_cast<int>(product);
    int const value = double(whole) != product ? whole + 1 : whole;
    return std::to_string(value);
}

std::string StatisticsHandler::GetCodecId(IGeneralSettingsController const& settings)
{
    return GetCodecIdName(settings.GetVideoCodecId());
}

std::string StatisticsHandler::GetFPS(IGeneralSettingsController const& settings)
{
    // The rate is sent as a number and not as a name, so 30.0 becomes "30".
    return DoubleText(settings.GetFrameRate());
}

std::string StatisticsHandler::GetFrameSize(IGeneralSettingsController const& settings)
{
    return GetFrameSizeIdName(settings.GetFrameSizeId());
}

std::string StatisticsHandler::GetAudioQuality(IGeneralSettingsController const& settings)
{
    return GetAudioQualityIdName(settings.GetAudioQualityId());
}

std::string StatisticsHandler::GetCursor(IGeneralSettingsController const& settings)
{
    return settings.IsHideCursor() ? VAR_HIDE : VAR_SHOW;
}

std::string StatisticsHandler::GetClickSound(IGeneralSettingsController const& settings)
{
    return settings.IsUseClickSounds() ? VAR_YES : VAR_NO;
}

// Joins the active effects with "&": both give "HIGHLIGHT&CLICK", one gives its word alone, none
// gives an empty text.
std::string StatisticsHandler::GetCursorEffects(IGeneralSettingsController const& settings)
{
    std::string effects;
    if (settings.IsHighlightCursor())
        effects += "HIGHLIGHT";
    if (settings.IsHighlightClicks()) {
        if (!effects.empty())
            effects += "&";
        effects += "CLICK";
    }
    return effects;
}

// Fills the part shared by the start, failed, finished and canceled events. Codec, rate, size and
// cursor come from the settings; area and sound source come from the info of this capture.
void StatisticsHandler::CaptureParameters(Parameters& parameters, IGeneralSettingsController const& settings,
                                          ExtendCaptureInfo const& info) const
{
    parameters[KEY_CODECID] = GetCodecId(settings);
    parameters[KEY_FPS] = GetFPS(settings);
    parameters[KEY_FRAME_SIZE] = GetFrameSize(settings);
    parameters[KEY_CAPTURE_AREA] = GetCaptureAreaName(info.screenTypeId, info.width, info.height);
    parameters[KEY_AUDIO_SOURCE] = GetDeviceTypeIdName(info.soundDeviceTypeId);
    parameters[KEY_AUDIO_QUALITY] = GetAudioQuality(settings);
    parameters[KEY_CURSOR] = GetCursor(settings);
    // With a hidden cursor these two parameters are left out altogether, so their absence differs
    // from a click sound of NO or from empty effects.
    if (!settings.IsHideCursor()) {
        parameters[KEY_CLICK_SOUND] = GetClickSound(settings);
        parameters[KEY_CURSOR_EFFECTS] = GetCursorEffects(settings);
    }
}

// Events.

void StatisticsHandler::TrackApplicationStarted(std::string const& language, bool firstLaunch)
{
    if (!allowSendStatistics())
        return;
    Parameters parameters;
    parameters[KEY_APP_LANGUAGE] = language;
    // The first launch is sent as its own event in place of the every-start event, not in addition
    // to it.
    Send(firstLaunch ? NAME_APP_FIRST_START : NAME_APP_EVERY_START, parameters);
}

// The reported values come from the settings passed in, while permission is read from the
// controller set on this handler. The pointer must not be null once sending is allowed; the same
// holds for the failed, finished and canceled events.
void StatisticsHandler::TrackCaptureStarted(boost::shared_ptr<IGeneralSettingsController> const& settings,
                                            ExtendCaptureInfo const& info)
{
    if (!allowSendStatistics())
        return;
    Parameters parameters;
    CaptureParameters(parameters, *settings, info);
    parameters[KEY_ACTION_SENDER] = GetActionSenderName(info.actionSender);
    Send(NAME_CAPTURE_START, parameters);
}

void StatisticsHandler::TrackCaptureFailed(boost::shared_ptr<IGeneralSettingsController> const& settings,
                                           ExtendCaptureInfo const& info, std::string const& error)
{
    if (!allowSendStatistics())
        return;
    Parameters parameters;
    CaptureParameters(parameters, *settings, info);
    parameters[KEY_DURATION] = GetDuration(info.durationMs);
    // The error text is sent exactly as the caller gives it.
    parameters[KEY_ERROR] = error;
    Send(NAME_CAPTURE_FAILED, parameters);
}

void StatisticsHandler::TrackCapturePaused(IVistrelAppController::ActionSender sender)
{
    if (!allowSendStatistics())
        return;
    // A pause carries only its trigger, with no capture settings and no duration.
    Parameters parameters;
    parameters[KEY_ACTION_SENDER] = GetActionSenderName(sender);
    Send(NAME_CAPTURE_PAUSED, parameters);
}

void StatisticsHandler::TrackCaptureFinished(boost::shared_ptr<IProject> const& project,
                                             boost::shared_ptr<IGeneralSettingsController> const& settings,
                                             ExtendCaptureInfo const& info)
{
    if (!allowSendStatistics())
        return;
    Parameters parameters;
    CaptureParameters(parameters, *settings, info);
    parameters[KEY_DURATION] = GetDuration(info.durationMs);
    // Looks at the file on disk at this moment, so the size is that of whatever has been written
    // by the time of the call.
    parameters[KEY_FILE_SIZE] = GetFileSize(project);
    parameters[KEY_FRAME_PERCENT] = GetFramePercent(info.frameRateRatio);
    parameters[KEY_ACTION_SENDER] = GetActionSenderName(info.actionSender);
    Send(NAME_CAPTURE_FINISH, parameters);
}

void StatisticsHandler::TrackCaptureCanceled(boost::shared_ptr<IGeneralSettingsController> const& settings,
                                             ExtendCaptureInfo const& info)
{
    if (!allowSendStatistics())
        return;
    Parameters parameters;
    CaptureParameters(parameters, *settings, info);
    parameters[KEY_DURATION] = GetDuration(info.durationMs);
    Send(NAME_CAPTURE_CANCELED, parameters);
}

// Success and failure carry the same parameters and differ only in the event's name. The preset
// must not be null when sending is allowed and a tracker exists.
void StatisticsHandler::TrackTranscoding(bool success, boost::intrusive_ptr<Conf::IPreset const> const& preset)
{
    if (!allowSendStatistics())
        return;
    // Comes after the permission check, which may be what brings the tracker up. Leaving here
    // spares reading the preset for an event that Send would drop.
    if (!Tracking::ApplicationTrackerFactory::GetApplicationTracker())
        return;
    Parameters parameters;
    // For a user's preset the fixed text "CUSTOM" stands in for its identifier, so that identifier
    // is not sent.
    parameters[KEY_PRESET_ID] = preset->HasTag(Conf::IPreset::KEY_USER_PRESET) ? VAR_USER_PRESET : preset->GetId();
    // Streams of other kinds are skipped. With several streams of one kind the last one wins, and
    // a preset without audio or without video lacks that codec parameter.
    for (std::size_t i = 0; i < preset->GetStreamCount(); ++i) {
        Core::Property const stream = preset->GetStream(i);
        int const kind = preset->GetStreamKind(i);
        if (kind == Conf::IPreset::STREAM_VIDEO) {
            parameters[KEY_OUTPUT_VIDEO_CODEC] =
                stream[Conf::IPreset::KEY_FILTER_VIDEO_CODEC][Conf::IFormatCodec::TAG_CODEC_ID].GetString();
        } else if (kind == Conf::IPreset::STREAM_AUDIO) {
            parameters[KEY_OUTPUT_AUDIO_CODEC] =
                stream[Conf::IPreset::KEY_FILTER_AUDIO_CODEC][Conf::IFormatCodec::TAG_CODEC_ID].GetString();
        }
    }
    parameters[KEY_OUTPUT_FORMAT] = preset->GetFormat()[Conf::IFormatFile::TAG_CONTAINER].GetString();
    Send(success ? NAME_TRANSCODING_SUCCESS : NAME_TRANSCODING_ERROR, parameters);
}

// Takes the parameter name to report, not the settings key; SettingChanged does the translation
// through the watch table.
void StatisticsHandler::TrackSettingChanged(std::string const& key, std::string const& value)
{
    if (!allowSendStatistics())
        return;
    Parameters parameters;
    parameters[key] = value;
    Send(NAME_PREF_CHANGE, parameters);
}

void StatisticsHandler::TrackMainException(std::string const& what, std::string const& details)
{
    if (!allowSendStatistics())
        return;
    boost::shared_ptr<Tracking::IApplicationTracker> tracker = Tracking::ApplicationTrackerFactory::GetApplicationTracker();
    if (!tracker)
        return;
    // Goes to the tracker's exception call and not through Send, so it needs its own check for a
    // tracker.
    tracker->TrackException("MAIN_EXCEPTION", what, details);
}

// Preference changes.

void StatisticsHandler::SettingChanged(std::string const& key, QVariant const& value, bool hadPrevious,
                                       std::string const& text)
{
    auto watched = s_watchingPreferences.find(key);
    if (watched == s_watchingPreferences.end())
        return;
    // The first write of a default value is no choice of the user's.
    if (!hadPrevious && watched->second.first == value)
        return;
    TrackSettingChanged(watched->second.second, text);
}

void StatisticsHandler::SettingChangedBool(std::string const& key, bool value, boost::optional<bool> const& previous)
{
    // The conversion of the optional asks whether a previous value existed, not what it was: a
    // previous false still counts as one.
    SettingChanged(key, QVariant(value), bool(previous), value ? VAR_YES : VAR_NO);
}

void StatisticsHandler::SettingChangedInt(std::string const& key, int value, boost::optional<int> const& previous)
{
    // Ids are sent as bare numbers here: a change to MJPEG reports CODEC "1", where the capture
    // events send "CODEC_ID_MJPEG".
    SettingChanged(key, QVariant(value), bool(previous), std::to_string(value));
}

void StatisticsHandler::SettingChangedString(std::string const& key, std::string const& value,
                                             boost::optional<std::string> const& previous)
{
    // Wrapped as a QString because the text defaults in the watch table are QStrings too, so the
    // two compare as text.
    SettingChanged(key, QVariant(Gui::Utf8ToQString(value)), bool(previous), value);
}

// Byte arrays are ignored; the empty body is there because the observer interface calls for it.
void StatisticsHandler::SettingChangedByteArray(std::string const&, std::vector<unsigned char> const&,
                                                boost::optional<std::vector<unsigned char>> const&)
{
}

void StatisticsHandler::SettingChangedInt64(std::string const& key, long long value,
                                            boost::optional<long long> const& previous)
{
    SettingChanged(key, QVariant(qlonglong(value)), bool(previous), std::to_string(value));
}

void StatisticsHandler::SettingChangedDouble(std::string const& key, double value, boost::optional<double> const& previous)
{
    // DoubleText keeps the text the same as in the capture events: 25.0 is "25" in both, where
    // std::to_string would give "25.000000".
    SettingChanged(key, QVariant(value), bool(previous), DoubleText(value));
}

}  // namespace Vistrel
}  // namespace Tolbek
