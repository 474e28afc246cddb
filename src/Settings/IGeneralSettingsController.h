/*
 * Defines the vocabulary of the general settings: numbered choices for codec, frame size, audio
 * quality and screen type, and an abstract controller to read and change the preferences. The keys
 * and defaults are public because two sides need them: the controller that loads the values, and
 * the statistics code that watches the same keys for changes.
 */
#pragma once

#include <QColor>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <string>

#include "sdk/core/Property.h"

namespace Tolbek {
namespace Vistrel {

// A declaration is enough here, since the interface only passes a shared pointer to it; code that
// calls it includes the full header.
class ICaptureSourceSettingsProvider;

// The numbers of this enum and the next two are what the store holds, so an existing value must
// keep its number.
enum VideoCodecId {
    VIDEO_CODEC_H264 = 0,
    VIDEO_CODEC_MJPEG = 1,
};

enum FrameSizeId {
    // The first three sizes are fractions of the captured area and are computed when the settings
    // tree is built; the others go by the stored width and height.
    FRAME_SIZE_FULL = 0,
    FRAME_SIZE_HALF = 1,
    FRAME_SIZE_QUARTER = 2,
    FRAME_SIZE_1280X720 = 3,
    FRAME_SIZE_852X480 = 4,
    FRAME_SIZE_640X480 = 5,
    FRAME_SIZE_640X360 = 6,
    FRAME_SIZE_480X320 = 7,
    FRAME_SIZE_320X240 = 8,
    // Upper end of the range accepted on loading. A size added after it needs that check and the
    // table of statistics names extended too.
    FRAME_SIZE_CUSTOM = 9,
};

enum AudioQualityId {
    AUDIO_QUALITY_22050_MONO = 0,
    AUDIO_QUALITY_22050_STEREO = 1,
    AUDIO_QUALITY_44100_MONO = 2,
    AUDIO_QUALITY_44100_STEREO = 3,
    AUDIO_QUALITY_48000_MONO = 4,
    AUDIO_QUALITY_48000_STEREO = 5,
};

// Not a stored preference here: it tells the statistics what kind of capture area was recorded.
enum ScreenTypeId {
    SCREEN_TYPE_FULLSCREEN = 0,
    SCREEN_TYPE_STANDARD = 1,
    SCREEN_TYPE_WIDE = 2,
    SCREEN_TYPE_CUSTOM = 3,
};

}  // namespace Vistrel
}  // namespace Tolbek

// The user's persistent preferences, each read once at construction and written at once by its setter;
// the two hot-key texts are read from the store at every call.
class IGeneralSettingsController
{
public:
    // Key texts are matched exactly, both in the store and in the statistics watch table.
    static inline const std::string keyVideoCodecId = "video_codec_id";
    static inline const std::string keyFrameRate = "frame_rate";
    static inline const std::string keyFrameSize = "frame_size_id";
    static inline const std::string keyAudioQuality = "audio_quality_id";
    static inline const std::string keyHotkeyStartStop = "globalhotkey_start_stop_capture";
    static inline const std::string keyHotkeyPauseResume = "globalhotkey_pause_resume_capture";
    // Defaults are plain numbers, as the store keeps them, and are not range-checked themselves: 0
    // is H.264, frame size 0 is full, audio quality 3 is 44100 stereo.
    static inline const int defaultVideoCodecId = 0;
    static inline const double defaultFrameRate = 30.0;
    static inline const int defaultFrameSize = 0;
    static inline const int defaultAudioQuality = 3;
    static inline const QString defaultHotkeyStartStop = QStringLiteral("Ctrl+Alt+2");
    static inline const QString defaultHotkeyPauseResume = QStringLiteral("Ctrl+Alt+1");

    virtual ~IGeneralSettingsController() {}

    virtual QString GetDefaultProjectsFolderPath() const = 0;
    virtual QString GetProjectsFolderPath() const = 0;
    virtual Tolbek::Vistrel::VideoCodecId GetVideoCodecId() const = 0;
    virtual bool IsUseYUV() const = 0;
    virtual double GetFrameRate() const = 0;
    virtual Tolbek::Vistrel::FrameSizeId GetFrameSizeId() const = 0;
    virtual int GetFrameWidth() const = 0;
    virtual int GetFrameHeight() const = 0;
    virtual Tolbek::Vistrel::AudioQualityId GetAudioQualityId() const = 0;
    virtual bool IsUseClickSounds() const = 0;
    virtual bool IsHideCursor() const = 0;
    virtual bool IsHighlightCursor() const = 0;
    virtual QColor GetHighlightCursorColor() const = 0;
    virtual bool IsHighlightClicks() const = 0;
    virtual bool IsAutoUpdateCheckEnabled() const = 0;
    virtual bool IsAllowSendStatistics() const = 0;
    // The providers supply the captured area's size when the frame size is a fraction of it.
    virtual Tolbek::Core::Property GetGeneralSettings(
        boost::shared_ptr<Tolbek::Vistrel::ICaptureSourceSettingsProvider> providers) const = 0;
    virtual void SetProjectsFolderPath(QString const& path) = 0;
    virtual void SetVideoCodecId(Tolbek::Vistrel::VideoCodecId id) = 0;
    virtual void SetUseYUV(bool use) = 0;
    virtual void SetFrameRate(double rate) = 0;
    virtual void SetFrameSizeId(Tolbek::Vistrel::FrameSizeId id) = 0;
    virtual void SetFrameWidth(int width) = 0;
    virtual void SetFrameHeight(int height) = 0;
    virtual void SetAudioQualityId(Tolbek::Vistrel::AudioQualityId id) = 0;
    virtual void SetUseClickSounds(bool use) = 0;
    virtual void SetHideCursor(bool hide) = 0;
    virtual void SetHighlightCursor(bool highlight) = 0;
    virtual void SetHighlightCursorColor(QColor const& color) = 0;
    virtual void SetHighlightClicks(bool highlight) = 0;
    virtual void SetAutoUpdateCheckEnabled(bool enabled) = 0;
    virtual void SetAllowSendStatistics(bool allow) = 0;
    virtual QString GetGlobalHotkeyStartStopCapture() const = 0;
    virtual void SetGlobalHotkeyStartStopCapture(QString const& text) = 0;
    virtual QString GetGlobalHotkeyPauseResumeCapture() const = 0;
    virtual void SetGlobalHotkeyPauseResumeCapture(QString const& text) = 0;
};
