#pragma once

#include <QColor>
#include <QString>

#include <boost/shared_ptr.hpp>

#include "Settings/IGeneralSettingsController.h"

namespace Tolbek {
namespace Gui {
class ISettingsManager;
}
}

// The general settings over the settings manager. Every preference is read once, here, and
// written at once by its setter. A stored value outside its set of values (a frame rate of 0 or
// below, an unknown codec, frame size or audio quality, a text that names no colour) is read as the
// default.
class GeneralSettingsController : public IGeneralSettingsController
{
public:
    // Reads and writes through the application object's settings manager, taken anew each time.
    GeneralSettingsController();
    // Reads and writes through the given settings manager (tools and tests).
    explicit GeneralSettingsController(boost::shared_ptr<Tolbek::Gui::ISettingsManager> const& settingsManager);
    ~GeneralSettingsController() override;

    static inline const QString defaultHighlightCursorColor = QStringLiteral("#9ABDDE");
    static inline const int defaultFrameWidth = 720;
    static inline const int defaultFrameHeight = 576;
    // Whether the settings dialog offers the value (Settings/OfferedValues.h); a stored value it
    // does not offer reads as the default.
    static bool IsOfferedFrameRate(double rate);
    static bool IsOfferedFrameSize(int id);
    static bool IsOfferedFrameSide(int side);

    QString GetDefaultProjectsFolderPath() const override { return m_defaultProjectsFolderPath; }
    QString GetProjectsFolderPath() const override { return m_projectsFolderPath; }
    Tolbek::Vistrel::VideoCodecId GetVideoCodecId() const override { return m_videoCodecId; }
    bool IsUseYUV() const override { return m_useYUV; }
    double GetFrameRate() const override { return m_frameRate; }
    Tolbek::Vistrel::FrameSizeId GetFrameSizeId() const override { return m_frameSizeId; }
    int GetFrameWidth() const override { return m_frameWidth; }
    int GetFrameHeight() const override { return m_frameHeight; }
    Tolbek::Vistrel::AudioQualityId GetAudioQualityId() const override { return m_audioQualityId; }
    bool IsUseClickSounds() const override { return m_useClickSounds; }
    bool IsHideCursor() const override { return m_hideCursor; }
    bool IsHighlightCursor() const override { return m_highlightCursor; }
    QColor GetHighlightCursorColor() const override { return m_highlightCursorColor; }
    bool IsHighlightClicks() const override { return m_highlightClicks; }
    bool IsAutoUpdateCheckEnabled() const override { return m_autoUpdateCheckEnabled; }
    bool IsAllowSendStatistics() const override { return m_allowSendStatistics; }
    Tolbek::Core::Property GetGeneralSettings(
        boost::shared_ptr<Tolbek::Vistrel::ICaptureSourceSettingsProvider> providers) const override;
    void SetProjectsFolderPath(QString const& path) override;
    void SetVideoCodecId(Tolbek::Vistrel::VideoCodecId id) override;
    void SetUseYUV(bool use) override;
    void SetFrameRate(double rate) override;
    void SetFrameSizeId(Tolbek::Vistrel::FrameSizeId id) override;
    void SetFrameWidth(int width) override;
    void SetFrameHeight(int height) override;
    void SetAudioQualityId(Tolbek::Vistrel::AudioQualityId id) override;
    void SetUseClickSounds(bool use) override;
    void SetHideCursor(bool hide) override;
    void SetHighlightCursor(bool highlight) override;
    void SetHighlightCursorColor(QColor const& color) override;
    void SetHighlightClicks(bool highlight) override;
    void SetAutoUpdateCheckEnabled(bool enabled) override;
    void SetAllowSendStatistics(bool allow) override;
    QString GetGlobalHotkeyStartStopCapture() const override;
    void SetGlobalHotkeyStartStopCapture(QString const& text) override;
    QString GetGlobalHotkeyPauseResumeCapture() const override;
    void SetGlobalHotkeyPauseResumeCapture(QString const& text) override;

private:
    void Load();
    Tolbek::Gui::ISettingsManager& Settings() const;

    boost::shared_ptr<Tolbek::Gui::ISettingsManager> m_settingsManager; // empty: the application's
    QString m_defaultProjectsFolderPath;
    QString m_projectsFolderPath;
    Tolbek::Vistrel::VideoCodecId m_videoCodecId;
    bool m_useYUV;
    double m_frameRate;
    Tolbek::Vistrel::FrameSizeId m_frameSizeId;
    int m_frameWidth;
    int m_frameHeight;
    Tolbek::Vistrel::AudioQualityId m_audioQualityId;
    bool m_useClickSounds;
    bool m_hideCursor;
    bool m_highlightCursor;
    QColor m_highlightCursorColor;
    bool m_highlightClicks;
    bool m_autoUpdateCheckEnabled;
    bool m_allowSendStatistics;
};
