#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <vector>

#include "Core/Base/SteadyTime.h"
#include "UI/MediaPlayer/PlaybackClock.h"
#include "UI/MediaPlayer/PlaybackMedia.h"
#include "sdk/clientapi/Preset.h"

class QMenuBar;
class Ui_MediaPlayer;

namespace Tolbek {
namespace Gui {
class PresetTreeWidget;
}
namespace Vistrel {
class ConversionController;
class IConvertationSettingsController;
class IProject;
class IVistrelAppController;
}  // namespace Vistrel
}  // namespace Tolbek

// The player: plays a finished recording back (play/pause, seek, time, volume pop-up), deletes it,
// saves a copy next to its project bundle or converts it with a conversion preset while the progress
// shows. Made once by the application controller without a parent and reused for every project.
class MediaPlayer : public QWidget
{
    Q_OBJECT
public:
    // A file that has not reached the playing state with a known length this long after Play failed.
    static const int PLAY_START_TIMEOUT_MS = 5000;

    MediaPlayer(Tolbek::Vistrel::IVistrelAppController* controller, QWidget* parent = nullptr);
    // With another playback back end (tests).
    MediaPlayer(Tolbek::Vistrel::IVistrelAppController* controller, std::unique_ptr<IPlaybackMedia> media,
                QWidget* parent = nullptr);
    ~MediaPlayer() override;

    // Loads a project: a running conversion is stopped first (as closing does), playback stops and
    // rewinds, and the project's first video and sound files become the sources.
    void SetMediaProject(boost::shared_ptr<Tolbek::Vistrel::IProject> project);
    // The presets to choose from; refills the list and selects its last preset.
    void SetConvertationSettingsController(
        boost::shared_ptr<Tolbek::Vistrel::IConvertationSettingsController> controller);

    // Stops a running conversion and returns once it has ended; its partial output is removed and the
    // options panel shows again. Nothing happens while no conversion runs.
    void StopConversion();
    bool IsConverting() const { return m_conversionRunning; }

    // The player's own menu bar: the application's menus are added to it (hidden while it has none).
    QMenuBar* MenuBar() const { return m_menuBar; }

    void Play();
    void Pause();
    void Stop();
    void SeekToTime(qint64 ms);

    // How long Play waits for the playing state with a known length (PLAY_START_TIMEOUT_MS by default).
    void SetPlayStartTimeout(int milliseconds) { m_playStartTimer.setInterval(milliseconds); }

    // The loaded recording's length in ms: the one read from its file when it was loaded, else the back
    // end's once it plays the file (before that it may still hold the file before's); 0 or negative
    // while unknown.
    qint64 Length() const;

    IPlaybackMedia& Media() const { return *m_media; }
    Ui_MediaPlayer& Form() const { return *m_ui; }
    Tolbek::Gui::PresetTreeWidget& PresetTree() const { return *m_presetTree; }
    QString const& VideoLinkPath() const { return m_videoLinkPath; }
    QString const& AudioLinkPath() const { return m_audioLinkPath; }
    QString const& OutputFilePath() const { return m_outputFilePath; }

    boost::intrusive_ptr<Tolbek::Conf::IPreset const> GetCurrentPreset() const;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void OnPlayButtonClicked();
    void VideoDataTick(qint64 value);
    void OnSeekSliderMoved(int position);
    void OnSeekSliderPressed();
    void OnConvertButtonClicked();
    void OnCancelButtonClicked();
    void OnDeleteButtonClicked();
    void OnConversionStatusChanged(int status);
    void OnConversionProgressChanged(int progressPercent, int elapsedSeconds, int remainedSeconds);
    void OnVolumeSliderControlButtonClicked();
    void OnVolumeSliderMoved(int position);
    void OnVolumeSliderPressed();
    void OnSeekSliderReleased();
    void OnSeekSliderChanged(int position);
    void OnVolumeSliderReleased();
    void OnConvertToCheckBoxStateChanged(int state);
    void OnEditPresetButtonClicked();
    void OnPresetTreePopupShow();
    void OnPresetSelected(int presetIndex);
    void OnPositionTimer();
    void OnMediaFinished();
    void OnMediaStateChanged(int state);
    void OnPlayStartTimeout();

private:
    void Construct();
    void LoadVideo(QString const& path);
    void LoadAudio(QString const& path);
    void LoadSources(QString const& videoPath, QString const& audioPath, qint64 fileLength);
    void UpdateConvertButtonStyle();
    void UpdatePlayButtonLook();
    void ModifyUIFonts();
    void SetSubStyle(QWidget* widget, char const* value);
    void SetTicking(bool on);
    void ShowPosition(qint64 position);
    void OnPlaybackEnded();
    // The time label: the position and, once known, the length ("00:00:12.000 / 00:00:29.000").
    void ShowTime(qint64 position);
    void FitButtonsToTexts();
    // The time label takes the width of the longest time it can show, so the seek bar beside it keeps
    // its width whatever the label holds.
    void FitTimeLabel();
    void PlayFailed();
    void PlaceVolumePopup();
    void HideVolumePopupUnlessUnderCursor();
    void PlaceVideoWidget();

    void Save(QString const& projectPath);
    void Convert(QString const& projectPath);
    void ShowOptionsPanel();
    void CancelConversion();
    void FinishSucceeded();
    // Tells the conversion failed, with its cause as the informative text when it is known.
    void FinishFailed(QString const& cause = QString());
    void TrackTranscoding(bool success);

    void FillPresetComboBox(boost::intrusive_ptr<Tolbek::Conf::IPreset const> preset);
    void SetPresetsList(std::vector<boost::intrusive_ptr<Tolbek::Conf::IPreset const>> const& presets);
    void MovePresetTree();
    void EditCurrentPreset();

    Ui_MediaPlayer* m_ui;
    Tolbek::Vistrel::IVistrelAppController* m_appController;
    Tolbek::Vistrel::SteadyTime m_conversionStartTime;
    boost::intrusive_ptr<Tolbek::Vistrel::ConversionController> m_conversionController;
    bool m_conversionCancelled = false;
    bool m_conversionRunning = false;
    std::unique_ptr<IPlaybackMedia> m_media;
    bool m_isDestroying = true;
    qint64 m_shownTime = 0;   // the position the time label shows
    boost::shared_ptr<Tolbek::Vistrel::IConvertationSettingsController> m_convertationSettingsController;
    boost::shared_ptr<Tolbek::Vistrel::IProject> m_project;
    QString m_outputFilePath;
    QString m_videoLinkPath;
    QString m_audioLinkPath;
    int m_presetDisplayMode = 0;
    Tolbek::Gui::PresetTreeWidget* m_presetTree = nullptr;
    QMenuBar* m_menuBar = nullptr;

    PlaybackClock m_clock;
    QElapsedTimer m_steady;
    QTimer m_positionTimer;
    QTimer m_playStartTimer;
    bool m_playStarted = false;   // the current source has reached the playing state with a known length
    bool m_playRequested = false;
    qint64 m_fileLength = -1;     // read from the loaded file; -1 when it gave none
    bool m_sourceLoaded = false;  // a project was loaded: the back end's length is the file before's until it plays
};
