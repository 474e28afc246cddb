/*
 * Declares the reporter that turns launches, recordings, transcodings and preference changes into
 * named events with text parameters. The application calls the Track methods directly, while the
 * SettingChanged overrides are called by the settings manager the object observes. What an event
 * says comes from three sources: the settings controller passed with the call, an
 * ExtendCaptureInfo record, and the static functions that turn enums and numbers into text. The
 * permission check depends on the controller stored through SetGeneralSettingsController, so that
 * setter belongs before any tracking.
 */
#pragma once

#include <QVariant>

#include <boost/container/flat_map.hpp>
#include <boost/intrusive_ptr.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <string>
#include <utility>
#include <vector>

#include "ApplicationController/IVistrelAppController.h"
#include "Core/Base/DeviceTypeId.h"
#include "Settings/IGeneralSettingsController.h"
#include "sdk/clientapi/Preset.h"
#include "sdk/gui/ISettingsManager.h"

// A forward declaration is enough here, because boost::shared_ptr can be declared, copied and
// destroyed with an incomplete type.
class ScopedFunctionCall;

namespace Tolbek {
namespace Gui {
class ISettingsManager;
}
namespace Vistrel {

class IProject;

// Anonymous usage statistics: the notable moments of a run become tracker events while the user
// allows statistics. Also watches eight preferences and reports their changes.
class StatisticsHandler : public virtual Tolbek::Gui::ISettingsManagerObserver
{
public:
    // The facts of one recording that the settings do not hold.
    struct ExtendCaptureInfo
    {
        // An untouched record describes a custom area of 0 by 0 with an UNKNOWN sender, so a field
        // the caller forgets yields a plausible value instead of an error.
        ScreenTypeId screenTypeId = SCREEN_TYPE_CUSTOM;
        // A ratio, not a percentage: GetFramePercent takes such a ratio and makes the text.
        double frameRateRatio = 0.0;
        // Belongs with height and screenTypeId: GetCaptureAreaName takes a type, a width and a
        // height together.
        int width = 0;
        int height = 0;
        DeviceTypeId soundDeviceTypeId = DeviceTypeId(0);
        // Milliseconds in 64 bits; a 32-bit int would overflow after 2,147,483,647 ms, a little
        // under 25 days.
        long long durationMs = 0;
        IVistrelAppController::ActionSender actionSender = IVistrelAppController::UNKNOWN;
    };

    // A sorted vector underneath: keys are unique and iteration follows key order, not insertion
    // order. An insertion can move the elements, so don't keep references or iterators across one.
    typedef boost::container::flat_map<std::string, std::string> Parameters;
    // QVariant lets one table hold defaults of different types, such as a bool beside a string.
    typedef boost::container::flat_map<std::string, std::pair<QVariant, std::string>> WatchTable;

    // These strings are constructed at run time, before main. Static initialisers in other source
    // files must not read them, since the order between source files is unspecified.
    static const std::string NAME_APP_FIRST_START;
    static const std::string NAME_APP_EVERY_START;
    static const std::string NAME_CAPTURE_START;
    static const std::string NAME_CAPTURE_FINISH;
    static const std::string NAME_CAPTURE_FAILED;
    static const std::string NAME_CAPTURE_PAUSED;
    static const std::string NAME_CAPTURE_CANCELED;
    static const std::string NAME_TRANSCODING_SUCCESS;
    static const std::string NAME_TRANSCODING_ERROR;
    static const std::string NAME_PREF_CHANGE;
    static const std::string KEY_APP_LANGUAGE;
    static const std::string KEY_CODECID;
    static const std::string KEY_FPS;
    static const std::string KEY_FRAME_SIZE;
    static const std::string KEY_CAPTURE_AREA;
    static const std::string KEY_AUDIO_SOURCE;
    static const std::string KEY_AUDIO_QUALITY;
    static const std::string KEY_CURSOR;
    static const std::string KEY_CLICK_SOUND;
    static const std::string KEY_CURSOR_EFFECTS;
    static const std::string KEY_DURATION;
    static const std::string KEY_FILE_SIZE;
    static const std::string KEY_FRAME_PERCENT;
    static const std::string KEY_ERROR;
    static const std::string KEY_ACTION_SENDER;
    static const std::string KEY_PRESET_ID;
    static const std::string KEY_OUTPUT_VIDEO_CODEC;
    static const std::string KEY_OUTPUT_AUDIO_CODEC;
    static const std::string KEY_OUTPUT_FORMAT;
    static const std::string KEY_UPDATE_CHECKING;
    static const std::string KEY_HOTKEY_START_STOP;
    static const std::string KEY_HOTKEY_PAUSE_RESUME;
    // From here on the constants are parameter values, whereas the KEY_ ones above name the
    // parameters and the NAME_ ones name the events.
    static const std::string VAR_YES;
    static const std::string VAR_NO;
    static const std::string VAR_HIDE;
    static const std::string VAR_SHOW;
    static const std::string VAR_UNKNOWN;
    static const std::string VAR_CAPTURE_AREA_CUSTOM;
    static const std::string VAR_USER_PRESET;

    // The watched preferences: settings key -> (default value, statistics key).
    static const WatchTable s_watchingPreferences;

    // Registers with the application object's settings manager, when there is one.
    StatisticsHandler();
    // Virtual through the observer interface, so deleting by an interface pointer still runs this
    // destructor.
    ~StatisticsHandler() override;

    // Ownership is shared. Call it before anything that asks allowSendStatistics, which throws as
    // long as no controller is set.
    void SetGeneralSettingsController(boost::shared_ptr<IGeneralSettingsController> const& controller);
    // Give the initializer before the first allowed answer, because that is the moment the tracker
    // scope is entered.
    void SetTrackerInitializer(boost::shared_ptr<ScopedFunctionCall> const& initializer);

    // Throws std::logic_error "Not set settings controller" without a general settings controller.
    // Enters the tracker scope with the first allowed answer.
    bool allowSendStatistics() const;

    void TrackApplicationStarted(std::string const& language, bool firstLaunch);
    // The settings arrive with each call and need not be the same object as the stored controller,
    // which decides about permission.
    void TrackCaptureStarted(boost::shared_ptr<IGeneralSettingsController> const& settings, ExtendCaptureInfo const& info);
    void TrackCaptureFailed(boost::shared_ptr<IGeneralSettingsController> const& settings, ExtendCaptureInfo const& info,
                            std::string const& error);
    void TrackCapturePaused(IVistrelAppController::ActionSender sender);
    // The only Track method that takes a project, which is what GetFileSize works from.
    void TrackCaptureFinished(boost::shared_ptr<IProject> const& project,
                              boost::shared_ptr<IGeneralSettingsController> const& settings, ExtendCaptureInfo const& info);
    void TrackCaptureCanceled(boost::shared_ptr<IGeneralSettingsController> const& settings, ExtendCaptureInfo const& info);
    void TrackTranscoding(bool success, boost::intrusive_ptr<Tolbek::Conf::IPreset const> const& preset);
    void TrackSettingChanged(std::string const& key, std::string const& value);
    void TrackMainException(std::string const& what, std::string const& details);

    // One override per value type. An empty previous means the setting had no earlier value, which
    // differs from an earlier value of false or 0.
    void SettingChangedBool(std::string const& key, bool value, boost::optional<bool> const& previous) override;
    void SettingChangedInt(std::string const& key, int value, boost::optional<int> const& previous) override;
    void SettingChangedString(std::string const& key, std::string const& value,
                              boost::optional<std::string> const& previous) override;
    void SettingChangedByteArray(std::string const& key, std::vector<unsigned char> const& value,
                                 boost::optional<std::vector<unsigned char>> const& previous) override;
    void SettingChangedInt64(std::string const& key, long long value, boost::optional<long long> const& previous) override;
    void SettingChangedDouble(std::string const& key, double value, boost::optional<double> const& previous) override;

    // The value texts (public for the tests of their rules).
    static std::string GetCaptureAreaName(ScreenTypeId type, int width, int height);
    // Like its neighbours, static and free of handler state, so it can be called without an
    // instance or a settings manager.
    static std::string GetDeviceTypeIdName(DeviceTypeId type);
    static std::string GetActionSenderName(IVistrelAppController::ActionSender sender);
    static std::string GetDuration(long long durationMs);
    static std::string GetFileSize(boost::shared_ptr<IProject> const& project);
    static std::string GetFramePercent(double ratio);
    static std::string GetCodecIdName(VideoCodecId id);
    static std::string GetFrameSizeIdName(FrameSizeId id);
    static std::string GetAudioQualityIdName(AudioQualityId id);
    static std::string DoubleText(double value);

private:
    // The private getters take a reference, so whoever holds a settings pointer has to rule out
    // null before dereferencing it for them.
    static std::string GetCodecId(IGeneralSettingsController const& settings);
    static std::string GetFPS(IGeneralSettingsController const& settings);
    static std::string GetFrameSize(IGeneralSettingsController const& settings);
    static std::string GetAudioQuality(IGeneralSettingsController const& settings);
    static std::string GetCursor(IGeneralSettingsController const& settings);
    static std::string GetClickSound(IGeneralSettingsController const& settings);
    static std::string GetCursorEffects(IGeneralSettingsController const& settings);

    // Adds to the caller's map instead of returning a new one, so an event can combine these
    // parameters with its own.
    void CaptureParameters(Parameters& parameters, IGeneralSettingsController const& settings,
                           ExtendCaptureInfo const& info) const;
    void Send(std::string const& name, Parameters const& parameters) const;
    // Takes any value type as a QVariant, with a flag in place of the typed optional, so the typed
    // overrides can share one path.
    void SettingChanged(std::string const& key, QVariant const& value, bool hadPrevious, std::string const& text);

    boost::shared_ptr<IGeneralSettingsController> m_generalSettingsController;
    // The const allowSendStatistics can still enter the scope, because constness of a shared_ptr
    // does not extend to the object it points to.
    boost::shared_ptr<ScopedFunctionCall> m_trackerInitializer;
    // Shared, so the observed manager stays alive as long as it is held here. Being declared last,
    // it is released first, before the tracker initializer and the settings controller.
    boost::shared_ptr<Tolbek::Gui::ISettingsManager> m_observed;
};

}  // namespace Vistrel
}  // namespace Tolbek
