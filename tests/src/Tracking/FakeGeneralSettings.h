/*
 * Lets a test choose general settings freely while the code under test reads them through
 * IGeneralSettingsController. Getters and setters work straight on public members, with no store,
 * range check or notification between them, so a member changed between two calls is seen by the
 * second. The starting capture values equal the defaults that GeneralSettingsControllerTest.cpp
 * expects from an empty store.
 */
#pragma once

#include "Settings/IGeneralSettingsController.h"

// General settings held in plain members, for tests.
class FakeGeneralSettings : public IGeneralSettingsController
{
public:
    // A constant, so it stays the same after SetProjectsFolderPath changes the folder in use.
    QString GetDefaultProjectsFolderPath() const override { return "/tmp/"; }
    QString GetProjectsFolderPath() const override { return projectsFolder; }
    Tolbek::Vistrel::VideoCodecId GetVideoCodecId() const override { return codec; }
    bool IsUseYUV() const override { return useYuv; }
    double GetFrameRate() const override { return frameRate; }
    Tolbek::Vistrel::FrameSizeId GetFrameSizeId() const override { return frameSize; }
    int GetFrameWidth() const override { return width; }
    int GetFrameHeight() const override { return height; }
    Tolbek::Vistrel::AudioQualityId GetAudioQualityId() const override { return audioQuality; }
    bool IsUseClickSounds() const override { return clickSounds; }
    bool IsHideCursor() const override { return hideCursor; }
    bool IsHighlightCursor() const override { return highlightCursor; }
    QColor GetHighlightCursorColor() const override { return highlightColor; }
    bool IsHighlightClicks() const override { return highlightClicks; }
    bool IsAutoUpdateCheckEnabled() const override { return autoUpdate; }
    bool IsAllowSendStatistics() const override { return allowStatistics; }
    // Ignores the provider, so a null pointer will do, and returns a bare root without the "video"
    // or "cursor" sections of a real tree.
    Tolbek::Core::Property GetGeneralSettings(boost::shared_ptr<Tolbek::Vistrel::ICaptureSourceSettingsProvider>) const override
    {
        return Tolbek::Core::Property("root_id");
    }
    void SetProjectsFolderPath(QString const& path) override { projectsFolder = path; }
    void SetVideoCodecId(Tolbek::Vistrel::VideoCodecId id) override { codec = id; }
    void SetUseYUV(bool use) override { useYuv = use; }
    // Takes the number as it is. StatisticsHandlerTest needs that for 29.97, whose long decimal
    // text it checks.
    void SetFrameRate(double rate) override { frameRate = rate; }
    void SetFrameSizeId(Tolbek::Vistrel::FrameSizeId id) override { frameSize = id; }
    void SetFrameWidth(int w) override { width = w; }
    void SetFrameHeight(int h) override { height = h; }
    void SetAudioQualityId(Tolbek::Vistrel::AudioQualityId id) override { audioQuality = id; }
    void SetUseClickSounds(bool use) override { clickSounds = use; }
    void SetHideCursor(bool hide) override { hideCursor = hide; }
    void SetHighlightCursor(bool highlight) override { highlightCursor = highlight; }
    void SetHighlightCursorColor(QColor const& color) override { highlightColor = color; }
    void SetHighlightClicks(bool highlight) override { highlightClicks = highlight; }
    void SetAutoUpdateCheckEnabled(bool enabled) override { autoUpdate = enabled; }
    void SetAllowSendStatistics(bool allow) override { allowStatistics = allow; }
    QString GetGlobalHotkeyStartStopCapture() const override { return hotkeyStartStop; }
    void SetGlobalHotkeyStartStopCapture(QString const& text) override { hotkeyStartStop = text; }
    QString GetGlobalHotkeyPauseResumeCapture() const override { return hotkeyPauseResume; }
    void SetGlobalHotkeyPauseResumeCapture(QString const& text) override { hotkeyPauseResume = text; }

    QString projectsFolder = "/tmp/";
    Tolbek::Vistrel::VideoCodecId codec = Tolbek::Vistrel::VIDEO_CODEC_H264;
    bool useYuv = true;
    double frameRate = 30.0;
    Tolbek::Vistrel::FrameSizeId frameSize = Tolbek::Vistrel::FRAME_SIZE_FULL;
    // Independent of frameSize: choosing FRAME_SIZE_852X480 leaves these at 720 x 576.
    int width = 720;
    int height = 576;
    Tolbek::Vistrel::AudioQualityId audioQuality = Tolbek::Vistrel::AUDIO_QUALITY_44100_STEREO;
    bool clickSounds = false;
    bool hideCursor = false;
    bool highlightCursor = false;
    QColor highlightColor = QColor("#9ABDDE");
    bool highlightClicks = false;
    bool autoUpdate = true;
    // Allowed from the start, so events flow unless a test turns them off.
    bool allowStatistics = true;
    // Start and stop use 2, pause and resume use 1; the order is easily swapped by mistake.
    QString hotkeyStartStop = "Ctrl+Alt+2";
    QString hotkeyPauseResume = "Ctrl+Alt+1";
};
