/*
 * Keeps the general recording settings in memory and in step with a settings manager. Construction
 * runs Load, which fills the members and swaps out-of-range numbers for defaults. From then on a
 * setter changes its member and the stored value together, while the two hotkey texts have no
 * member and are read from the store on request. GetGeneralSettings combines the members with the
 * selected screen area or window into one property tree for a capture. Store access goes through
 * Settings(), so a manager must exist before a controller is built.
 */
#include "Settings/GeneralSettingsController.h"

#include <cmath>
#include <stdexcept>

#include <boost/throw_exception.hpp>
#include <glog/logging.h>

#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "Platforms/MacOS/Utils/CaptureWindowRectProvider.h"
#include "Settings/ICaptureSourceSettingsProvider.h"
#include "Settings/OfferedValues.h"
#include "Utils/CommonUtils.h"
#include "sdk/gui/Application.h"
#include "sdk/gui/ISettingsManager.h"

using namespace Tolbek::Vistrel;

namespace {

// Values are stored under these texts, so changing one makes Load miss what was saved before and
// take the default.
const std::string KEY_PROJECT_PATH = "project_path";
const std::string KEY_USE_YUV = "use_yuv";
const std::string KEY_OUTPUT_FRAME_WIDTH = "output_frame_width";
const std::string KEY_OUTPUT_FRAME_HEIGHT = "output_frame_height";
const std::string KEY_AUTO_UPDATE = "auto_update_check_enabled";
const std::string KEY_ALLOW_STATISTICS = "allow_send_statistics";
const QString PROJECTS_FOLDER_NAME = QStringLiteral("Tolbek Vistrel");

std::string ToUtf8(QString const& text)
{
    return text.toUtf8().toStdString();
}

// The length is passed explicitly, so a zero byte inside the text does not cut it short. Bytes
// that are not valid UTF-8 become replacement characters, so such a text does not return unchanged
// through ToUtf8.
QString FromUtf8(std::string const& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The settings file is the user's to edit: a stored number outside what the settings dialog lets
// the user choose reads as the default, and the log says so.
template <class T>
T Checked(std::string const& key, T value, bool valid, T defaultValue)
{
    // The caller judges the raw number, so the enum casts in Load receive either an accepted value
    // or the default. Nothing is written back: the rejected number stays stored and is judged
    // again at the next load.
    if (valid)
        return value;
    LOG(WARNING) << "Settings: the stored " << key << " " << value << " is out of range; the default " << defaultValue
                 << " is used";
    return defaultValue;
}

} // namespace

bool GeneralSettingsController::IsOfferedFrameRate(double rate)
{
    for (int const offered : OFFERED_FRAME_RATES) {
        // Exact comparison works because these integers convert to double without loss. A stored
        // 29.97 equals no integer and is refused, as is NaN.
        if (rate == offered)
            return true;
    }
    return false;
}

bool GeneralSettingsController::IsOfferedFrameSize(int id)
{
    for (OfferedFrameSize const& offered : OFFERED_FRAME_SIZES) {
        if (id == offered.id)
            return true;
    }
    return false;
}

// Both limits are accepted. Odd sides pass too, since GetGeneralSettings rounds them down to even.
bool GeneralSettingsController::IsOfferedFrameSide(int side)
{
    return side >= MIN_FRAME_SIDE && side <= MAX_FRAME_SIDE;
}

GeneralSettingsController::GeneralSettingsController()
{
    Load();
}

GeneralSettingsController::GeneralSettingsController(
    boost::shared_ptr<Tolbek::Gui::ISettingsManager> const& settingsManager)
    : m_settingsManager(settingsManager)
{
    // A null pointer is refused here because Settings() would otherwise quietly fall back to the
    // application's manager.
    if (!m_settingsManager)
        BOOST_THROW_EXCEPTION(std::logic_error("GeneralSettingsController needs a settings manager"));
    Load();
}

GeneralSettingsController::~GeneralSettingsController() {}

// A manager given to the constructor wins; otherwise the application's is looked up afresh at each
// call and not cached. The method is const so that the hotkey getters can use it, yet the manager
// it returns can be written to. Its logic_error passes through the constructors and setters.
Tolbek::Gui::ISettingsManager& GeneralSettingsController::Settings() const
{
    if (m_settingsManager)
        return *m_settingsManager;
    Tolbek::Gui::Application* application = Tolbek::Gui::Application::Instance();
    if (!application || !application->GetSettingsManager())
        BOOST_THROW_EXCEPTION(std::logic_error("The settings manager has not been created"));
    return *application->GetSettingsManager();
}

void GeneralSettingsController::Load()
{
    Tolbek::Gui::ISettingsManager& settings = Settings();
    m_defaultProjectsFolderPath = CommonUtils::GetDefaultPathForProjects(PROJECTS_FOLDER_NAME);
    m_projectsFolderPath = FromUtf8(settings.GetString(KEY_PROJECT_PATH, ToUtf8(m_defaultProjectsFolderPath)));

    int const codec = settings.GetInt(keyVideoCodecId, defaultVideoCodecId);
    // Codecs are compared one by one, so a new codec must be added to this condition or its stored
    // choice will read back as the default.
    m_videoCodecId = static_cast<VideoCodecId>(Checked(
        keyVideoCodecId, codec, codec == VIDEO_CODEC_H264 || codec == VIDEO_CODEC_MJPEG, defaultVideoCodecId));
    m_useYUV = settings.GetBool(KEY_USE_YUV, true);
    double const rate = settings.GetDouble(keyFrameRate, defaultFrameRate);
    m_frameRate = Checked(keyFrameRate, rate, IsOfferedFrameRate(rate), defaultFrameRate);
    int const frameSize = settings.GetInt(keyFrameSize, defaultFrameSize);
    m_frameSizeId =
        static_cast<FrameSizeId>(Checked(keyFrameSize, frameSize, IsOfferedFrameSize(frameSize), defaultFrameSize));
    // Width and height are checked separately: a bad width falls back alone while a good height is
    // kept.
    int const width = settings.GetInt(KEY_OUTPUT_FRAME_WIDTH, defaultFrameWidth);
    m_frameWidth = Checked(KEY_OUTPUT_FRAME_WIDTH, width, IsOfferedFrameSide(width), defaultFrameWidth);
    int const height = settings.GetInt(KEY_OUTPUT_FRAME_HEIGHT, defaultFrameHeight);
    m_frameHeight = Checked(KEY_OUTPUT_FRAME_HEIGHT, height, IsOfferedFrameSide(height), defaultFrameHeight);
    int const quality = settings.GetInt(keyAudioQuality, defaultAudioQuality);
    // This is a range check, so it relies on the ids between the two ends all being real
    // qualities.
    m_audioQualityId = static_cast<AudioQualityId>(
        Checked(keyAudioQuality, quality, quality >= AUDIO_QUALITY_22050_MONO && quality <= AUDIO_QUALITY_48000_STEREO,
                defaultAudioQuality));
    // These Keys names serve both as storage keys here and as child names in GetGeneralSettings,
    // so renaming one affects both.
    m_useClickSounds = settings.GetBool(Keys::USE_CLICK_SOUNDS, false);
    m_hideCursor = settings.GetBool(Keys::HIDE_CURSOR, false);
    m_highlightCursor = settings.GetBool(Keys::HIGHLIGHT_CURSOR, false);
    m_highlightCursorColor =
        QColor(FromUtf8(settings.GetString(Keys::HIGHLIGHT_CURSOR_COLOR, ToUtf8(defaultHighlightCursorColor))));
    // Text that QColor cannot parse gives an invalid colour, which is replaced without a log
    // entry.
    if (!m_highlightCursorColor.isValid())
        m_highlightCursorColor = QColor(defaultHighlightCursorColor);
    m_highlightClicks = settings.GetBool(Keys::HIGHLIGHT_CLICKS, false);
    m_autoUpdateCheckEnabled = settings.GetBool(KEY_AUTO_UPDATE, true);
    m_allowSendStatistics = settings.GetBool(KEY_ALLOW_STATISTICS, true);
}

// The providers are used only for the full, half and quarter sizes, where the pointer must not be
// null. Other sizes come from the stored width and height.
Tolbek::Core::Property GeneralSettingsController::GetGeneralSettings(
    boost::shared_ptr<ICaptureSourceSettingsProvider> providers) const
{
    Tolbek::Core::Property root(Keys::ROOT_ID);
    root.SetChild(Keys::GENERAL).SetChildT<std::string>(Keys::PROJECT_PATH, ToUtf8(m_projectsFolderPath));

    Tolbek::Core::Property& video = root.SetChild(Keys::VIDEO);
    video.SetChildT<long long>(Keys::CODEC_ID, m_videoCodecId);
    video.SetChildT<bool>(Keys::USE_YUV, m_useYUV);
    video.SetChildT<double>(Keys::FRAME_RATE, m_frameRate);
    video.SetChildT<long long>(Keys::FRAME_SIZE_ID, m_frameSizeId);

    long long width = 0;
    long long height = 0;
    if (m_frameSizeId == FRAME_SIZE_FULL || m_frameSizeId == FRAME_SIZE_HALF || m_frameSizeId == FRAME_SIZE_QUARTER) {
        // A screen area takes precedence; the window is consulted only when there is none, and its
        // rectangle is measured during this call.
        Tolbek::Core::Property area = providers->providerByType(SCREEN);
        if (area.IsEmpty()) {
            Tolbek::Core::Property const window = providers->providerByType(WINDOW);
            CaptureWindowRectProvider const rectProvider(window[Keys::DEVICE_ID].GetInt64());
            area = rectProvider.GetCaptureRect();
        }
        Tolbek::Core::Property const& size = area[Keys::CAPTURE_AREA][Keys::SIZE];
        width = size[Keys::WIDTH].GetInt64();
        height = size[Keys::HEIGHT].GetInt64();
        if (m_frameSizeId == FRAME_SIZE_HALF) {
            width /= 2;
            height /= 2;
        } else if (m_frameSizeId == FRAME_SIZE_QUARTER) {
            width /= 4;
            height /= 4;
        }
    } else {
        width = m_frameWidth;
        height = m_frameHeight;
    }
    // Clearing the lowest bit makes both sides even, after the scaling. For a 1366x768 source,
    // half gives 683x384 and then 682x384; quarter gives 341x192 and then 340x192.
    width &= ~1LL;
    height &= ~1LL;
    Tolbek::Core::Property& frameSize = video.SetChild(Keys::FRAME_SIZE);
    frameSize.SetChildT<long long>(Keys::WIDTH, width);
    frameSize.SetChildT<long long>(Keys::HEIGHT, height);

    root.SetChild(Keys::AUDIO).SetChildT<long long>(Keys::QUALITY_ID, m_audioQualityId);

    Tolbek::Core::Property& cursor = root.SetChild(Keys::CURSOR);
    cursor.SetChildT<bool>(Keys::USE_CLICK_SOUNDS, m_useClickSounds);
    cursor.SetChildT<bool>(Keys::HIDE_CURSOR, m_hideCursor);
    cursor.SetChildT<bool>(Keys::HIGHLIGHT_CURSOR, m_highlightCursor);
    cursor.SetChildT<bool>(Keys::HIGHLIGHT_CLICKS, m_highlightClicks);
    // The name has the form #RRGGBB, without alpha, which Load can parse again.
    cursor.SetChildT<std::string>(Keys::HIGHLIGHT_CURSOR_COLOR, ToUtf8(m_highlightCursorColor.name()));
    // The cursor branch repeats the video frame rate, so both must come from the same member.
    cursor.SetChildT<double>(Keys::FRAME_RATE, m_frameRate);
    return root;
}

// The member is assigned before the store is reached, so if Settings() throws, the new value is
// already in memory. The other setters with a member work in the same order.
void GeneralSettingsController::SetProjectsFolderPath(QString const& path)
{
    m_projectsFolderPath = path;
    Settings().SetString(KEY_PROJECT_PATH, ToUtf8(path));
}

void GeneralSettingsController::SetVideoCodecId(VideoCodecId id)
{
    m_videoCodecId = id;
    Settings().SetInt(keyVideoCodecId, id);
}

void GeneralSettingsController::SetUseYUV(bool use)
{
    m_useYUV = use;
    Settings().SetBool(KEY_USE_YUV, use);
}

// The rate is not checked here. One that is not offered stays in use until the next Load, which
// replaces it with the default.
void GeneralSettingsController::SetFrameRate(double rate)
{
    m_frameRate = rate;
    Settings().SetDouble(keyFrameRate, rate);
}

// The stored width and height are left alone, so they apply again once a size not derived from the
// source is selected.
void GeneralSettingsController::SetFrameSizeId(FrameSizeId id)
{
    m_frameSizeId = id;
    Settings().SetInt(keyFrameSize, id);
}

void GeneralSettingsController::SetFrameWidth(int width)
{
    m_frameWidth = width;
    Settings().SetInt(KEY_OUTPUT_FRAME_WIDTH, width);
}

void GeneralSettingsController::SetFrameHeight(int height)
{
    m_frameHeight = height;
    Settings().SetInt(KEY_OUTPUT_FRAME_HEIGHT, height);
}

void GeneralSettingsController::SetAudioQualityId(AudioQualityId id)
{
    m_audioQualityId = id;
    Settings().SetInt(keyAudioQuality, id);
}

void GeneralSettingsController::SetUseClickSounds(bool use)
{
    m_useClickSounds = use;
    Settings().SetBool(Keys::USE_CLICK_SOUNDS, use);
}

void GeneralSettingsController::SetHideCursor(bool hide)
{
    m_hideCursor = hide;
    Settings().SetBool(Keys::HIDE_CURSOR, hide);
}

void GeneralSettingsController::SetHighlightCursor(bool highlight)
{
    m_highlightCursor = highlight;
    Settings().SetBool(Keys::HIGHLIGHT_CURSOR, highlight);
}

void GeneralSettingsController::SetHighlightCursorColor(QColor const& color)
{
    m_highlightCursorColor = color;
    Settings().SetString(Keys::HIGHLIGHT_CURSOR_COLOR, ToUtf8(color.name()));
}

void GeneralSettingsController::SetHighlightClicks(bool highlight)
{
    m_highlightClicks = highlight;
    Settings().SetBool(Keys::HIGHLIGHT_CLICKS, highlight);
}

void GeneralSettingsController::SetAutoUpdateCheckEnabled(bool enabled)
{
    m_autoUpdateCheckEnabled = enabled;
    Settings().SetBool(KEY_AUTO_UPDATE, enabled);
}

void GeneralSettingsController::SetAllowSendStatistics(bool allow)
{
    m_allowSendStatistics = allow;
    Settings().SetBool(KEY_ALLOW_STATISTICS, allow);
}

// With no cached copy, a changed hotkey is seen at the next call, and Load plays no part.
QString GeneralSettingsController::GetGlobalHotkeyStartStopCapture() const
{
    return FromUtf8(Settings().GetString(keyHotkeyStartStop, ToUtf8(defaultHotkeyStartStop)));
}

// The text is stored as given, without checking that it names a key combination.
void GeneralSettingsController::SetGlobalHotkeyStartStopCapture(QString const& text)
{
    Settings().SetString(keyHotkeyStartStop, ToUtf8(text));
}

QString GeneralSettingsController::GetGlobalHotkeyPauseResumeCapture() const
{
    return FromUtf8(Settings().GetString(keyHotkeyPauseResume, ToUtf8(defaultHotkeyPauseResume)));
}

void GeneralSettingsController::SetGlobalHotkeyPauseResumeCapture(QString const& text)
{
    Settings().SetString(keyHotkeyPauseResume, ToUtf8(text));
}
