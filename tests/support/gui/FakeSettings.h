/*
 * Lets code that expects the settings interfaces run on values held in memory.
 * FakeUserSettingsController is the entry point: it creates the general and the conversion fakes
 * and hands them out through the interface, while its public members give a test the same objects
 * with their concrete types. A test prepares fields, runs the code and then compares `calls` or
 * the fields. Each object has its own `calls`, so the order of calls made on two different objects
 * can't be read from them. Writing a field directly leaves no record.
 */
#pragma once

// Recording stand-ins for the settings controllers and the capture-source settings provider. Each
// records every setter call in order as a text ("SetFrameRate(25)", "SetProvider(8)") in `calls`;
// getters answer what the public fields hold, and setters change the fields, as the real ones do.

#include <QColor>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <map>
#include <string>
#include <vector>

#include "Settings/CaptureSourceSettingsProvider.h"
#include "Settings/ICaptureSourceSettingsProvider.h"
#include "Settings/IConvertationSettingsController.h"
#include "Settings/IGeneralSettingsController.h"
#include "Settings/IUserSettingsController.h"

namespace Tolbek {
namespace Vistrel {
namespace Testing {

// Holds one field for each setting. The fields are independent: a setter changes its own and
// adjusts no other, so a test must set up a consistent combination itself.
class FakeGeneralSettingsController : public IGeneralSettingsController
{
public:
    // Has no setter in the interface part shown here; SetProjectsFolderPath changes only
    // projectsFolder, so the two differ after that call.
    QString defaultProjectsFolder = "/tmp/Vistrel Projects";
    QString projectsFolder = "/tmp/Vistrel Projects";
    VideoCodecId videoCodec = VIDEO_CODEC_H264;
    bool useYUV = false;
    // Starts from the interface's constant, as do the two hotkeys below, so these defaults follow
    // it if it changes.
    double frameRate = defaultFrameRate;
    FrameSizeId frameSize = FRAME_SIZE_FULL;
    // Used as they stand whatever frameSize says; 640 by 480 is not derived from FRAME_SIZE_FULL.
    int frameWidth = 640;
    int frameHeight = 480;
    AudioQualityId audioQuality = AUDIO_QUALITY_44100_STEREO;
    bool useClickSounds = false;
    bool hideCursor = false;
    bool highlightCursor = false;
    // Yellow with alpha 128 of 255, about half transparent.
    QColor highlightCursorColor = QColor(255, 255, 0, 128);
    bool highlightClicks = false;
    bool autoUpdateCheck = true;
    bool allowSendStatistics = true;
    QString hotkeyStartStop = defaultHotkeyStartStop;
    QString hotkeyPauseResume = defaultHotkeyPauseResume;
    // What GetGeneralSettings answers.
    Tolbek::Core::Property generalSettings = Tolbek::Core::Property("root_id");

    // Grows until the test clears it; clearing it after the setup leaves only the calls under
    // test.
    std::vector<std::string> calls;

    QString GetDefaultProjectsFolderPath() const override { return defaultProjectsFolder; }
    QString GetProjectsFolderPath() const override { return projectsFolder; }
    VideoCodecId GetVideoCodecId() const override { return videoCodec; }
    bool IsUseYUV() const override { return useYUV; }
    double GetFrameRate() const override { return frameRate; }
    FrameSizeId GetFrameSizeId() const override { return frameSize; }
    int GetFrameWidth() const override { return frameWidth; }
    int GetFrameHeight() const override { return frameHeight; }
    AudioQualityId GetAudioQualityId() const override { return audioQuality; }
    bool IsUseClickSounds() const override { return useClickSounds; }
    bool IsHideCursor() const override { return hideCursor; }
    bool IsHighlightCursor() const override { return highlightCursor; }
    QColor GetHighlightCursorColor() const override { return highlightCursorColor; }
    bool IsHighlightClicks() const override { return highlightClicks; }
    bool IsAutoUpdateCheckEnabled() const override { return autoUpdateCheck; }
    bool IsAllowSendStatistics() const override { return allowSendStatistics; }
    Tolbek::Core::Property GetGeneralSettings(
        boost::shared_ptr<ICaptureSourceSettingsProvider> providers) const override;
    QString GetGlobalHotkeyStartStopCapture() const override { return hotkeyStartStop; }
    QString GetGlobalHotkeyPauseResumeCapture() const override { return hotkeyPauseResume; }

    void SetProjectsFolderPath(QString const& path) override;
    void SetVideoCodecId(VideoCodecId id) override;
    void SetUseYUV(bool use) override;
    void SetFrameRate(double rate) override;
    void SetFrameSizeId(FrameSizeId id) override;
    void SetFrameWidth(int width) override;
    void SetFrameHeight(int height) override;
    void SetAudioQualityId(AudioQualityId id) override;
    void SetUseClickSounds(bool use) override;
    void SetHideCursor(bool hide) override;
    void SetHighlightCursor(bool highlight) override;
    void SetHighlightCursorColor(QColor const& color) override;  // recorded as "#aarrggbb"
    void SetHighlightClicks(bool highlight) override;
    void SetAutoUpdateCheckEnabled(bool enabled) override;
    void SetAllowSendStatistics(bool allow) override;
    void SetGlobalHotkeyStartStopCapture(QString const& text) override;
    void SetGlobalHotkeyPauseResumeCapture(QString const& text) override;
};

// Keeps presets in two lists that a test fills directly; both start empty, so a lookup gives null
// until then. Saving and loading are only recorded.
class FakeConvertationSettingsController : public IConvertationSettingsController
{
public:
    PresetList standardPresets;
    PresetList userPresets;
    // Null until a test sets one, and GetPresetStorage then returns null as well.
    boost::intrusive_ptr<Tolbek::ClientAPI::PresetStorage> presetStorage;

    std::vector<std::string> calls;  // "SetUserPresets(2)", "SaveSettings()", "LoadSettings(/folder)"

    // A standard preset wins over a user preset of the same identifier.
    boost::intrusive_ptr<Tolbek::Conf::IPreset const> GetConvertationPreset(std::string const& id) override;
    // Both list getters return a reference to the field itself, so a caller that keeps it sees
    // later changes; one that needs a snapshot must copy.
    PresetList const& GetAllStandardPresets() const override { return standardPresets; }
    PresetList const& GetUserPresets() const override { return userPresets; }
    boost::intrusive_ptr<Tolbek::ClientAPI::PresetStorage> GetPresetStorage() override { return presetStorage; }
    void SetUserPresets(PresetList const& presets) override;
    void SaveSettings() override;
    void LoadSettings(std::string const& folder) override;
};

// Owns the two nested fakes jointly with whoever asked for them, so a controller handed out stays
// usable after this object is gone.
class FakeUserSettingsController : public IUserSettingsController
{
public:
    FakeUserSettingsController();

    // Typed as the fake, not the interface, so a test can reach its fields and `calls`. Must not
    // be null if the code under test uses the getter's result.
    boost::shared_ptr<FakeGeneralSettingsController> general;
    boost::shared_ptr<FakeConvertationSettingsController> convertation;
    AppMode workMode = APP_MODE_DEFAULT;

    // Holds the work mode changes only; setter calls on the nested controllers are recorded in
    // `general->calls` and `convertation->calls`.
    std::vector<std::string> calls;  // "SetWorkMode(0)"

    boost::shared_ptr<IConvertationSettingsController> GetConvertationSettingsController() override
    {
        return convertation;
    }
    boost::shared_ptr<IGeneralSettingsController> GetGeneralSettingsController() override { return general; }
    // Recorded with the mode's number, then stored for GetWorkMode.
    void SetWorkMode(AppMode mode) override;
    AppMode GetWorkMode() const override { return workMode; }
};

// Keeps the providers in a real provider (so a display excludes a window as in the program); records
// "SetProvider(<device_type>)" and "UnsetProviderByType(<type>)".
class FakeCaptureSourceSettingsProvider : public ICaptureSourceSettingsProvider
{
public:
    // A test may fill or read this directly to prepare or check providers without adding to
    // `calls`.
    CaptureSourceSettingsProvider store;
    std::vector<std::string> calls;

    // The record shows only the device type, or "?" if the provider has none; the other properties
    // have to be checked in the store.
    void SetProvider(Tolbek::Core::Property const& provider) override;
    Tolbek::Core::Property providerByType(DeviceTypeId type) override;
    void UnsetProviderByType(DeviceTypeId type) override;
    // Answered by the store, so it reflects the providers set and unset so far.
    Tolbek::Core::Property GetCaptureSettings() override;
};

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek
