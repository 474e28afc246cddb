/*
 * Plays a recorded project and then either saves a copy of it or converts it with a chosen preset.
 * SetMediaProject ends whatever ran before, reads the new recording's length and hands the files
 * to the playback back end, which answers through ticks, state changes and a finish signal. Those
 * reports correct a steady clock, and a timer shows the clock's position between them on the seek
 * bar and the time label. The flags for play requested, play started, conversion running and
 * conversion cancelled decide what a late signal may still do. Saving and converting share one
 * output path and end in the same success and failure steps.
 */
#include "UI/MediaPlayer/MediaPlayer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QStyle>
#include <QTimer>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/weak_ptr.hpp>

#include <glog/logging.h>

#include <cstring>
#include <stdexcept>

#include "ApplicationController/IVistrelAppController.h"
#include "CaptureProject/IProject.h"
#include "Conversion/ConversionController.h"
#include "UI/MediaPlayer/OutputFailure.h"
#include "Settings/IConvertationSettingsController.h"
#include "Tracking/StatisticsHandler.h"
#include "UI/MediaPlayer/PhononPlayback.h"
#include "UI/MediaPlayer/PlayerFiles.h"
#include "Utils/CommonUtils.h"
#include "sdk/core/Exception.h"
#include "sdk/gui/DialogPresenter.h"
#include "sdk/gui/LookAndFeelManager.h"
#include "sdk/gui/PresetDialog.h"
#include "sdk/gui/PresetNames.h"
#include "sdk/gui/PresetTreeWidget.h"
#include "sdk/gui/Utils.h"
#include "sdk/gui/WindowHelpers.h"
#include "ui_MediaPlayer.h"

using Tolbek::Gui::QStringToUtf8;
using Tolbek::Gui::Utf8ToQString;
using Tolbek::Vistrel::CommonUtils::msecsToString;

namespace {

// A click on the seek bar's groove jumps to the point clicked, as the handle's drag does, instead of
// moving by a page.
class SeekBarStyle : public QProxyStyle
{
public:
    // Qt asks the style which mouse buttons set a slider to the clicked point. The left button is
    // the answer to that one question, and other hints go on to the wrapped style.
    int styleHint(StyleHint hint, QStyleOption const* option, QWidget const* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

namespace {

// The period in milliseconds of both the back end's ticks and the player's own position timer.
// SetTicking passes 0 instead to turn the back end's ticks off.
int const TICK_INTERVAL_MS = 10;
int const VOLUME_POPUP_HEIGHT = 80;
int const PRESET_TREE_WIDTH = 455;

// Joins the folder and the first listed name as they stand, adding no separator, so the project
// path has to end in one. An empty list, a first entry that is not a string or an empty name gives
// an empty path, which SetMediaProject still passes on to the loaders.
QString FirstFile(Tolbek::Core::Property const& list, QString const& folder)
{
    if (list.Count() == 0)
        return QString();
    Tolbek::Core::Property const& first = list[0ul];
    if (first.GetType() != Tolbek::PROPERTY_STRING || first.GetString().empty())
        return QString();
    return folder + Utf8ToQString(first.GetString());
}

}  // namespace

// Passes no back end, which makes Construct create a PhononPlayback.
MediaPlayer::MediaPlayer(Tolbek::Vistrel::IVistrelAppController* controller, QWidget* parent)
    : MediaPlayer(controller, nullptr, parent)
{
}

// Takes ownership of the given back end, so a caller can supply another IPlaybackMedia. Construct
// fills in the default when it is null.
MediaPlayer::MediaPlayer(Tolbek::Vistrel::IVistrelAppController* controller, std::unique_ptr<IPlaybackMedia> media,
                         QWidget* parent)
    : QWidget(parent), m_ui(new Ui_MediaPlayer), m_appController(controller), m_media(std::move(media))
{
    Construct();
}

// The order matters: setupUi creates the widgets that the rest touches, the back end has to exist
// before its signals are connected, and the texts and fonts are set before widths are measured
// from them.
void MediaPlayer::Construct()
{
    m_conversionController = Tolbek::Vistrel::ConversionController::Create();
    // Links a player of an earlier run left in the projects folder.
    if (m_appController) {
        QString const links = QDir(m_appController->GetProjectsDirectory()).absoluteFilePath(LINK_FOLDER_NAME);
        RemoveStaleLinks(links);
        // QDir::rmdir removes an empty folder alone, so a folder that still holds something after
        // the sweep stays.
        QDir().rmdir(links);
    }
    m_presetTree = new Tolbek::Gui::PresetTreeWidget(this);

    m_ui->setupUi(this);
    // From here events reach eventFilter while the back end is not yet there, which is why
    // PlaceVideoWidget tests m_media for null.
    installEventFilter(this);
    m_ui->videoPlaceHolder->installEventFilter(this);
    m_ui->estimatedTime->installEventFilter(this);

    // The application's menus come into a bar of the player's own; it shows once it has any.
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName("playerMenuBar");
    layout()->setMenuBar(m_menuBar);
    m_menuBar->hide();
    m_menuBar->installEventFilter(this);

    if (!m_media)
        m_media.reset(new PhononPlayback(this));
    QWidget* video = m_media->VideoWidget();
    if (video) {
        // setParent hides a widget, so show has to come after it. Mouse tracking lets moves over
        // the picture arrive with no button held, as the volume pop-up needs.
        if (video->parentWidget() != this)
            video->setParent(this);
        video->setMouseTracking(true);
        video->show();
        video->raise();
        PlaceVideoWidget();
    }

    m_ui->convertationProgress->hide();

    connect(m_conversionController.get(), &Tolbek::Vistrel::ConversionController::ConversionStatusChanged, this,
            &MediaPlayer::OnConversionStatusChanged);
    connect(m_conversionController.get(), &Tolbek::Vistrel::ConversionController::ConversionProgressChanged, this,
            &MediaPlayer::OnConversionProgressChanged);
    // No ticks until Play turns them on through SetTicking.
    m_media->SetTickInterval(0);
    connect(m_media.get(), &IPlaybackMedia::Tick, this, &MediaPlayer::VideoDataTick);
    connect(m_media.get(), &IPlaybackMedia::Finished, this, &MediaPlayer::OnMediaFinished);
    connect(m_media.get(), &IPlaybackMedia::StateChanged, this, &MediaPlayer::OnMediaStateChanged);

    ModifyUIFonts();
    FitButtonsToTexts();
    FitTimeLabel();

    // The volume slider pops up above its button as a window of its own.
    QSlider* volume = m_ui->volumeSlider;
    volume->hide();
    // The tool-tip flag makes the slider a top-level window although it has a parent. Its geometry
    // is therefore in screen coordinates, which the pop-up code below relies on. Changing the
    // parent or the flags may also change its visibility, hence the second hide at the end.
    volume->setParent(m_ui->videoPlaceHolder);
    volume->setWindowFlags(Qt::ToolTip);
    volume->setAutoFillBackground(true);
    volume->setPalette(m_ui->playerControls->palette());
    Tolbek::Gui::setHasShadow(volume->winId(), false);
    volume->hide();

    m_isDestroying = false;

    m_presetTree->setFixedWidth(PRESET_TREE_WIDTH);
    // A Popup window closes by itself when the user clicks outside it.
    m_presetTree->setWindowFlags(Qt::Popup);
    m_presetTree->hide();

    connect(m_ui->volumeSlider, &QSlider::sliderReleased, this, &MediaPlayer::OnVolumeSliderReleased);
    connect(m_ui->playButton, &QPushButton::clicked, this, &MediaPlayer::OnPlayButtonClicked);
    SeekBarStyle* seekStyle = new SeekBarStyle;
    // QWidget::setStyle does not take ownership of the style, so the slider is made its parent and
    // deletes it.
    seekStyle->setParent(m_ui->seekSlider);
    m_ui->seekSlider->setStyle(seekStyle);
    connect(m_ui->seekSlider, &QSlider::sliderMoved, this, &MediaPlayer::OnSeekSliderMoved);
    connect(m_ui->seekSlider, &QSlider::sliderPressed, this, &MediaPlayer::OnSeekSliderPressed);
    // This signal comes from setValue in code as well as from the user. Code that moves the handle
    // therefore blocks the slider's signals first, or the player would seek to its own rounded
    // position.
    connect(m_ui->seekSlider, &QSlider::valueChanged, this, &MediaPlayer::OnSeekSliderChanged);
    connect(m_ui->convertButton, &QPushButton::clicked, this, &MediaPlayer::OnConvertButtonClicked);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &MediaPlayer::OnCancelButtonClicked);
    connect(m_ui->deleteButton, &QPushButton::clicked, this, &MediaPlayer::OnDeleteButtonClicked);
    connect(m_ui->volumeSliderControlButton, &QPushButton::clicked, this, &MediaPlayer::OnVolumeSliderControlButtonClicked);
    connect(m_ui->volumeSlider, &QSlider::sliderMoved, this, &MediaPlayer::OnVolumeSliderMoved);
    connect(m_ui->volumeSlider, &QSlider::sliderPressed, this, &MediaPlayer::OnVolumeSliderPressed);
    connect(m_ui->seekSlider, &QSlider::sliderReleased, this, &MediaPlayer::OnSeekSliderReleased);
    connect(m_ui->convertToCheckBox, &QCheckBox::stateChanged, this, &MediaPlayer::OnConvertToCheckBoxStateChanged);
    connect(m_ui->editPresetButton, &QPushButton::clicked, this, &MediaPlayer::OnEditPresetButtonClicked);
    connect(m_presetTree, &Tolbek::Gui::PresetTreeWidget::PresetSelected, this, &MediaPlayer::OnPresetSelected);
    connect(m_ui->presetComboBox, &Tolbek::Gui::PresetComboBox::ShowPopupActivated, this,
            &MediaPlayer::OnPresetTreePopupShow);

    // SeekToTime and the tick handlers stamp the playback clock with this timer's elapsed time, so
    // it has to run before the first project is set.
    m_steady.start();
    m_positionTimer.setInterval(TICK_INTERVAL_MS);
    connect(&m_positionTimer, &QTimer::timeout, this, &MediaPlayer::OnPositionTimer);
    // Guards the start of playback: Play arms it once, and it is stopped as soon as the back end
    // plays with a known length.
    m_playStartTimer.setSingleShot(true);
    m_playStartTimer.setInterval(PLAY_START_TIMEOUT_MS);
    connect(&m_playStartTimer, &QTimer::timeout, this, &MediaPlayer::OnPlayStartTimeout);

    // Without the application's style sheet the image buttons still show what they do.
    m_ui->playButton->setIconSize(QSize(12, 12));
    m_ui->volumeSliderControlButton->setIconSize(QSize(13, 13));
    m_ui->volumeSliderControlButton->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
    m_ui->editPresetButton->setIconSize(QSize(14, 14));
    m_ui->editPresetButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    // UpdatePlayButtonLook reads the SubStyle property to choose the icon, so the property is set
    // first.
    SetSubStyle(m_ui->playButton, "Play");
    UpdatePlayButtonLook();
    UpdateConvertButtonStyle();
}

// The destroying flag goes up first because stopping the conversion delivers queued calls to this
// object, and the playback slots return at once when they see it. The links are removed after
// that, when no job can still read them.
MediaPlayer::~MediaPlayer()
{
    m_isDestroying = true;
    // Nothing the conversion uses may go before it has ended.
    StopConversion();
    disconnect(m_conversionController.get(), nullptr, this, nullptr);
    m_positionTimer.stop();
    m_playStartTimer.stop();
    UnlinkFilePath(m_videoLinkPath);
    UnlinkFilePath(m_audioLinkPath);
    delete m_ui;
    // eventFilter and hideEvent test this pointer, so events that arrive during the rest of the
    // destruction find null and not a deleted form.
    m_ui = nullptr;
}

// ---- loading and playback ----

void MediaPlayer::SetMediaProject(boost::shared_ptr<Tolbek::Vistrel::IProject> project)
{
    // A running job and the old playback end before anything is replaced, because both still use
    // the old project's files and output path.
    StopConversion();
    Stop();
    SeekToTime(0);
    // With signals on, setValue would emit valueChanged and run OnSeekSliderChanged, a second seek
    // made for the old source.
    bool const blocked = m_ui->seekSlider->blockSignals(true);
    m_ui->seekSlider->setValue(0);
    m_ui->seekSlider->blockSignals(blocked);
    // Nothing of the recording before stays on the label.
    m_shownTime = 0;
    m_ui->estimatedTime->setText(msecsToString(0, true));

    m_project = project;
    QString videoPath;
    QString audioPath;
    if (m_project) {
        QString const folder = Utf8ToQString(m_project->GetProjectPath());
        videoPath = FirstFile(m_project->GetVideoSources(), folder);
        audioPath = FirstFile(m_project->GetAudioSources(), folder);
    }
    // A recording that is missing, empty or damaged would show a blank player: the user is told
    // which file it is, once the player shows, and the player stays usable (Delete above all).
    // Reading it gives its length, shown and used from now on: the back end knows it only once it plays.
    qint64 length = -1;
    // The length stays -1 when it cannot be read, and LoadSources treats that as unknown.
    QString const reason = m_project ? UnplayableReason(videoPath, &length) : QString();
    LoadAudio(audioPath);
    LoadVideo(videoPath);
    // The back end gets the real paths; the links made above stay in reserve for Save and Convert.
    // ShowTime and UpdateConvertButtonStyle follow because they read the new length and the new
    // file name.
    LoadSources(videoPath, audioPath, length);
    m_clock.Reset(0, m_steady.elapsed());
    ShowTime(0);
    UpdateConvertButtonStyle();

    if (!reason.isEmpty()) {
        // With no video path at all, the message names the project folder instead.
        QString const named = QDir::toNativeSeparators(
            videoPath.isEmpty() ? QDir::cleanPath(Utf8ToQString(m_project->GetProjectPath())) : videoPath);
        LOG(ERROR) << "The recording " << QStringToUtf8(named) << " cannot be played: " << QStringToUtf8(reason);
        // A weak pointer keeps the waiting message from holding the project alive. If another
        // recording has been set by the time the event loop runs the lambda, the comparison fails
        // and the message is dropped. Passing this as the timer's context drops it too when the
        // player is gone.
        boost::weak_ptr<Tolbek::Vistrel::IProject> const shown = m_project;
        QTimer::singleShot(0, this, [this, shown, named] {
            if (m_isDestroying || shown.expired() || shown.lock() != m_project)
                return;
            Tolbek::Gui::ShowModalAlertDialog(
                tr("Error!"),
                tr("The recording \"%1\" cannot be played: the file is missing, empty or damaged.").arg(named),
                true, "OK", this);
        });
    }
}

// The old link is removed before its path is overwritten, since the member is the one record of
// it. Save and Convert read from this link when the recording can no longer be found under its own
// name.
void MediaPlayer::LoadVideo(QString const& path)
{
    UnlinkFilePath(m_videoLinkPath);
    m_videoLinkPath = CreateLinkToFile(path);
}

// The same exchange for the sound file. The last link made is removed by the destructor.
void MediaPlayer::LoadAudio(QString const& path)
{
    UnlinkFilePath(m_audioLinkPath);
    m_audioLinkPath = CreateLinkToFile(path);
}

// The started and requested flags and the start timer belong to one source, so they are reset
// before the back end gets the new one. Otherwise a start seen on the old recording would count
// for the new one. A length of 0 or less is stored as -1.
void MediaPlayer::LoadSources(QString const& videoPath, QString const& audioPath, qint64 fileLength)
{
    m_fileLength = fileLength > 0 ? fileLength : -1;
    m_sourceLoaded = true;
    m_playStarted = false;
    m_playRequested = false;
    m_playStartTimer.stop();
    m_media->SetSources(videoPath, audioPath);
}

// The length read from the file wins whenever there is one. Without it, -1 stands for unknown
// until playback has started, and after that the back end's total is used. Callers have to test
// for a positive result before they divide by it or show it.
qint64 MediaPlayer::Length() const
{
    if (m_fileLength > 0)
        return m_fileLength;
    if (m_sourceLoaded && !m_playStarted)
        return -1;
    return m_media->TotalTime();
}

void MediaPlayer::Play()
{
    SetTicking(true);
    // Set before the back end is called, because its state and finish signals may come during that
    // call and their handlers read this flag.
    m_playRequested = true;
    m_media->Play();
    // The wait is armed for a source that has not started yet, and a second Play does not prolong
    // a wait already running.
    if (!m_playStarted && !m_playStartTimer.isActive())
        m_playStartTimer.start();
    SetSubStyle(m_ui->playButton, "Pause");
    UpdatePlayButtonLook();
}

// Also drops the request and the start timer, so a recording paused before it got going is not
// reported as one that failed to play.
void MediaPlayer::Pause()
{
    SetTicking(false);
    m_playRequested = false;
    m_playStartTimer.stop();
    m_media->Pause();
    SetSubStyle(m_ui->playButton, "Play");
    UpdatePlayButtonLook();
}

// Leaves the clock and the handle where they are. Callers that want the beginning also call
// SeekToTime(0).
void MediaPlayer::Stop()
{
    SetTicking(false);
    m_playRequested = false;
    m_playStartTimer.stop();
    m_media->Stop();
    SetSubStyle(m_ui->playButton, "Play");
    UpdatePlayButtonLook();
}

void MediaPlayer::SeekToTime(qint64 ms)
{
    m_media->Seek(ms);
    // Without this the clock would go on estimating from the last report before the seek, and the
    // handle would jump back until the next tick.
    m_clock.Reset(ms, m_steady.elapsed());
}

// Turns both position sources on or off together. One left running during a drag would pull the
// handle away from the mouse.
void MediaPlayer::SetTicking(bool on)
{
    m_media->SetTickInterval(on ? TICK_INTERVAL_MS : 0);
    if (on)
        m_positionTimer.start();
    else
        m_positionTimer.stop();
}

void MediaPlayer::OnPlayButtonClicked()
{
    // The back end changes state some time after a call: what was asked for last counts.
    if (m_playRequested)
        Pause();
    else
        Play();
}

// Takes a position reported by the back end. The report corrects the clock, and what is shown is
// normally the clock's estimate, not the raw value.
void MediaPlayer::VideoDataTick(qint64 value)
{
    if (m_isDestroying)
        return;
    qint64 const now = m_steady.elapsed();
    qint64 const total = Length();
    bool const playing = m_media->GetState() == IPlaybackMedia::STATE_PLAYING;
    // Playback counts as started when the back end both says it is playing and knows a length.
    // From then on the start timer is not needed, and a finish is a real end.
    if (playing && m_media->TotalTime() > 0 && !m_playStarted) {
        m_playStarted = true;
        m_playStartTimer.stop();
    }
    m_clock.OnReport(value, now);
    // A report at or past the end is shown as it is, so that ShowPosition sees 100 percent and
    // ends the playback whatever the clock estimates.
    if (PlaybackClock::Percent(value, total) >= 100) {
        ShowPosition(value);
        return;
    }
    ShowPosition(m_clock.Position(now, playing, total));
}

// Moves the display between the back end's reports. It feeds nothing into the clock and does
// nothing unless the back end is playing.
void MediaPlayer::OnPositionTimer()
{
    if (m_isDestroying || m_media->GetState() != IPlaybackMedia::STATE_PLAYING)
        return;
    ShowPosition(m_clock.Position(m_steady.elapsed(), true, Length()));
}

// Both position sources end here. The percentage goes to the slider and the time to the label; a
// negative percentage leaves the handle where it is.
void MediaPlayer::ShowPosition(qint64 position)
{
    bool const blocked = m_ui->seekSlider->blockSignals(true);
    int const percent = PlaybackClock::Percent(position, Length());
    if (percent >= 0)
        m_ui->seekSlider->setValue(qMin(percent, m_ui->seekSlider->maximum()));
    // Comes before the end handling, which writes the full length to the label; the other way
    // round, that text would be overwritten.
    ShowTime(position);
    if (percent >= 100)
        OnPlaybackEnded();
    m_ui->seekSlider->blockSignals(blocked);
}

// Reached from ShowPosition as well as from the finish signal. ShowPosition has already blocked
// the slider's signals, so the earlier state is saved and put back here, not simply set to
// unblocked.
void MediaPlayer::OnPlaybackEnded()
{
    // The next Play starts from the beginning; until then the handle and the time show the end.
    bool const blocked = m_ui->seekSlider->blockSignals(true);
    Stop();
    SeekToTime(0);
    m_ui->seekSlider->setValue(m_ui->seekSlider->maximum());
    m_ui->seekSlider->blockSignals(blocked);
    if (Length() > 0)
        ShowTime(Length());
}

// Writes the position, followed by the length when that is known. The casts to int hold for times
// up to about 24.8 days in milliseconds.
void MediaPlayer::ShowTime(qint64 position)
{
    // Kept so that a state change or a change of language can write the label again without asking
    // the back end, whose own position is 0 after an end.
    m_shownTime = position;
    QString text = msecsToString(int(position), true);
    qint64 const total = Length();
    if (total > 0)
        text += QStringLiteral(" / ") + msecsToString(int(total), true);
    m_ui->estimatedTime->setText(text);
}

// Tells a real end from a file that could not be read: a finish while a play is requested but has
// not started is a failure.
void MediaPlayer::OnMediaFinished()
{
    if (m_isDestroying)
        return;
    // A file the back end cannot read "finishes" without ever playing.
    if (m_playRequested && !m_playStarted)
        PlayFailed();
    else
        OnPlaybackEnded();
}

void MediaPlayer::OnMediaStateChanged(int state)
{
    if (m_isDestroying)
        return;
    // The length is known once the file is loaded.
    if (state != IPlaybackMedia::STATE_PLAYING)
        ShowTime(m_shownTime);
    if (state == IPlaybackMedia::STATE_PLAYING) {
        // Gives the clock a fresh base at the moment playing begins, without waiting for the first
        // tick.
        m_clock.OnReport(m_media->CurrentTime(), m_steady.elapsed());
        if (m_media->TotalTime() > 0) {
            m_playStarted = true;
            m_playStartTimer.stop();
        }
    } else if (state == IPlaybackMedia::STATE_ERROR && m_playRequested && !m_playStarted) {
        PlayFailed();
    }
}

// Runs once when the wait is over. A back end that is playing with a known length by now is
// accepted even if no tick or state change has recorded it, and anything else is reported as a
// failure.
void MediaPlayer::OnPlayStartTimeout()
{
    if (m_isDestroying || m_playStarted || !m_playRequested)
        return;
    if (m_media->GetState() == IPlaybackMedia::STATE_PLAYING && m_media->TotalTime() > 0) {
        m_playStarted = true;
        return;
    }
    PlayFailed();
}

void MediaPlayer::PlayFailed()
{
    // Stop clears the play request before the dialog opens. The dialog runs its own event loop,
    // and a finish or error signal delivered there would otherwise report the same failure again.
    Stop();
    LOG(ERROR) << "The recording " << QStringToUtf8(m_media->VideoFileName()) << " did not start playing";
    Tolbek::Gui::ShowModalAlertDialog(tr("Error!"), tr("The recording can't be played."), true, "OK", this);
}

// Seeks at the press, before any movement. sliderPosition is where the handle is drawn, which can
// differ from value while a slider is held.
void MediaPlayer::OnSeekSliderPressed()
{
    OnSeekSliderMoved(m_ui->seekSlider->sliderPosition());
}

// The handle's position is a percentage of the length: with 20000 ms and position 25 the target is
// 20000 * 0.25 = 5000 ms. An unknown length gives 0. Ticking stops here so that reports do not
// move the handle during a drag.
void MediaPlayer::OnSeekSliderMoved(int position)
{
    SetTicking(false);
    qint64 const total = Length();
    qint64 const t = total > 0 ? qint64(double(total) * (position / 100.0)) : 0;
    SeekToTime(t);
    ShowTime(t);
}

// Sees changes made by the user, such as keys or the wheel, since the code's own setValue calls on
// this slider are made with signals blocked. OnSeekSliderMoved stops the ticking, and Play starts
// it again if playback was requested.
void MediaPlayer::OnSeekSliderChanged(int position)
{
    bool const playing = m_playRequested;
    OnSeekSliderMoved(position);
    if (playing)
        Play();
}

// Ends the pause in ticking that the drag began. When nothing is playing, OnPositionTimer returns
// early and the handle stays where it was dropped.
void MediaPlayer::OnSeekSliderReleased()
{
    SetTicking(true);
}

// ---- volume ----

void MediaPlayer::PlaceVolumePopup()
{
    // The button's place is taken within the control bar and turned into screen coordinates,
    // because the pop-up is a window of its own. For a button at left 200 and 24 wide, the pop-up
    // starts at 195 in the bar, is 34 wide, and its 80 pixels end at the bar's top edge.
    QRect const button = m_ui->volumeSliderControlButton->geometry();
    QPoint const g = m_ui->playerControls->mapToGlobal(QPoint(button.left() - 5, 0));
    m_ui->volumeSlider->setGeometry(g.x(), g.y() - VOLUME_POPUP_HEIGHT, button.width() + 10, VOLUME_POPUP_HEIGHT);
}

// Both sides of the test are in screen coordinates, as the slider is a top-level window.
void MediaPlayer::HideVolumePopupUnlessUnderCursor()
{
    if (!m_ui->volumeSlider->geometry().contains(QCursor::pos()))
        m_ui->volumeSlider->hide();
}

// Shows the volume slider when the mouse is over its button, and keeps it open while the mouse is
// on the way to it.
void MediaPlayer::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    if (m_isDestroying)
        return;
    QRect const button = m_ui->volumeSliderControlButton->geometry();
    QPoint const inControls = m_ui->playerControls->mapFrom(this, event->pos());
    QSlider* popup = m_ui->volumeSlider;
    if (button.contains(inControls)) {
        PlaceVolumePopup();
        popup->show();
        return;
    }
    if (popup->isHidden())
        return;
    // The rectangle runs from the pop-up's top left to the button's bottom right, so it covers
    // both and what lies between them. Without it the slider would vanish as soon as the mouse
    // left the button.
    QRect const way(popup->geometry().topLeft(), m_ui->playerControls->mapToGlobal(button.bottomRight()));
    if (way.contains(event->globalPos())) {
        PlaceVolumePopup();
        popup->show();
    } else {
        popup->hide();
    }
}

void MediaPlayer::enterEvent(QEvent* event)
{
    QWidget::enterEvent(event);
    HideVolumePopupUnlessUnderCursor();
}

// Moving onto the pop-up leaves the player's window, so the cursor is checked before hiding;
// otherwise the slider could not be reached.
void MediaPlayer::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    HideVolumePopupUnlessUnderCursor();
}

void MediaPlayer::OnVolumeSliderReleased()
{
    HideVolumePopupUnlessUnderCursor();
}

// Mutes without touching the stored volume. setValue on a slider that is not held does not emit
// sliderMoved, so the 0 shown while muted is not sent to the back end. A volume of 0.8 comes back
// as 80 when the sound is turned on again.
void MediaPlayer::OnVolumeSliderControlButtonClicked()
{
    if (m_media->IsMuted()) {
        m_ui->volumeSlider->setValue(qRound(m_media->Volume() * 100.0));
        m_media->SetMuted(false);
    } else {
        m_ui->volumeSlider->setValue(0);
        m_media->SetMuted(true);
    }
    m_ui->volumeSliderControlButton->setIcon(
        style()->standardIcon(m_media->IsMuted() ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

void MediaPlayer::OnVolumeSliderMoved(int position)
{
    // Dividing by 100.0 keeps the fraction: 35 becomes 0.35, where integer division would give 0.
    m_media->SetVolume(position / 100.0);
}

void MediaPlayer::OnVolumeSliderPressed()
{
    OnVolumeSliderMoved(m_ui->volumeSlider->value());
}

// ---- looks and window events ----

void MediaPlayer::SetSubStyle(QWidget* widget, char const* value)
{
    // Style sheets can select on this property, but Qt does not apply them again when a property
    // changes. Unpolish and polish force that, and without them the widget keeps its old look.
    widget->setProperty("SubStyle", QString::fromLatin1(value));
    style()->unpolish(widget);
    style()->polish(widget);
}

void MediaPlayer::UpdatePlayButtonLook()
{
    bool const pause = m_ui->playButton->property("SubStyle").toString() == QLatin1String("Pause");
    m_ui->playButton->setIcon(style()->standardIcon(pause ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

// Has to run after either the check box or the source has changed. With the box unticked the file
// name decides, in any letter case: clip.MP4 gives SaveMP4, and a name with another ending, or
// none, gives SaveUnknown.
void MediaPlayer::UpdateConvertButtonStyle()
{
    char const* value = "SaveUnknown";
    if (m_ui->convertToCheckBox->isChecked()) {
        value = "Convert";
    } else {
        QString const name = m_media->VideoFileName();
        if (name.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive))
            value = "SaveMP4";
        else if (name.endsWith(QLatin1String(".avi"), Qt::CaseInsensitive))
            value = "SaveAVI";
    }
    SetSubStyle(m_ui->convertButton, value);
}

// Puts the current locale on the three buttons as a property for style sheets to select on, then
// polishes them again so that it takes effect. Without a controller or its look manager nothing
// changes.
void MediaPlayer::ModifyUIFonts()
{
    if (!m_appController)
        return;
    boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> const lookAndFeel = m_appController->GetLookAndFeelManager();
    if (!lookAndFeel)
        return;
    QString const locale = Utf8ToQString(lookAndFeel->GetCurrentLocale());
    for (QWidget* widget : {static_cast<QWidget*>(m_ui->cancelButton), static_cast<QWidget*>(m_ui->convertButton),
                            static_cast<QWidget*>(m_ui->deleteButton)}) {
        widget->setProperty("Locale", locale);
        style()->unpolish(widget);
        style()->polish(widget);
    }
}

// Nothing here puts the video widget into a layout, so it has to be moved by hand whenever its
// placeholder moves or changes size.
void MediaPlayer::PlaceVideoWidget()
{
    QWidget* video = m_media ? m_media->VideoWidget() : nullptr;
    if (video && m_ui)
        video->setGeometry(m_ui->videoPlaceHolder->geometry());
}

void MediaPlayer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceVideoWidget();
    // The pop-up's place was worked out for the old size. It is placed afresh the next time the
    // mouse reaches the button.
    m_ui->volumeSlider->hide();
}

// Watches the player itself, the video placeholder, the time label and the menu bar. It consumes
// nothing: each event goes on to the base class.
bool MediaPlayer::eventFilter(QObject* object, QEvent* event)
{
    if (m_ui) {
        // The preset list is placed in screen coordinates and would stay behind when the window
        // moves, so it is hidden. A press on the title bar hides it before the move begins.
        if (object == this && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                               event->type() == QEvent::NonClientAreaMouseButtonPress)) {
            m_ui->presetComboBox->hidePopup();
            if (m_presetTree)
                m_presetTree->hide();
        } else if (object == m_ui->estimatedTime &&
                   (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
            FitTimeLabel();
        } else if (object == m_ui->videoPlaceHolder &&
                   (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            PlaceVideoWidget();
        } else if (object == m_menuBar &&
                   (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved)) {
            // Asked later: the action list changes after the event.
            QMetaObject::invokeMethod(this, [this]() { m_menuBar->setVisible(!m_menuBar->actions().isEmpty()); },
                                      Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(object, event);
}

// Playback and conversion end before the sources are cleared, so no job is left reading them. A
// successful save or conversion and the Delete button also come through here.
void MediaPlayer::closeEvent(QCloseEvent* event)
{
    Stop();
    StopConversion();
    m_media->Clear();
    m_ui->volumeSlider->hide();
    m_presetTree->hide();
    if (m_appController)
        m_appController->ShowMainWindow();
    event->accept();
}

void MediaPlayer::hideEvent(QHideEvent* event)
{
    // The pop-ups are windows of their own: they go with the player.
    if (m_ui)
        m_ui->volumeSlider->hide();
    if (m_presetTree)
        m_presetTree->hide();
    QWidget::hideEvent(event);
}

// The order matters: retranslateUi writes the form's own texts back, so the convert button's text
// is set again from the check box before the widths are fitted, and the time label is filled last.
void MediaPlayer::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange && m_ui) {
        m_ui->retranslateUi(this);
        ModifyUIFonts();
        OnConvertToCheckBoxStateChanged(m_ui->convertToCheckBox->checkState());
        FitButtonsToTexts();
        FitTimeLabel();
        ShowTime(m_shownTime);
        return;
    }
    QWidget::changeEvent(event);
}

void MediaPlayer::OnDeleteButtonClicked()
{
    Stop();
    // closeEvent stops any conversion and clears the media, so this comes before the controller is
    // asked to delete the project.
    close();
    if (m_appController)
        m_appController->DeleteCurrentProject();
}

// ---- save and conversion ----

void MediaPlayer::OnConvertButtonClicked()
{
    // One job at a time: a second start would overwrite the output path that the running job's
    // clean-up depends on.
    if (m_conversionRunning)
        return;
    // CancelConversion may have set this with no job running, in which case no status came to
    // clear it. Left set, it would make the next job's success look like a cancel and delete its
    // output.
    m_conversionCancelled = false;
    if (m_media->GetState() != IPlaybackMedia::STATE_STOPPED) {
        SeekToTime(0);
        Stop();
    }
    if (!m_project) {
        Tolbek::Gui::ShowModalAlertDialog(tr("Error!"), tr("Can't open input file!"), true, "OK", this);
        return;
    }
    QString const projectPath = Utf8ToQString(m_project->GetProjectPath());
    // Convert throws on a kind of stream it does not know. Both handlers go through FinishFailed,
    // so the options panel and the button come back after an exception.
    try {
        if (m_ui->convertToCheckBox->isChecked()) {
            Convert(projectPath);
        } else {
            Save(projectPath);
        }
    } catch (Tolbek::Exception const& e) {
        FinishFailed();
        LOG(ERROR) << boost::diagnostic_information(e);
    } catch (std::exception const& e) {
        FinishFailed();
        LOG(ERROR) << boost::diagnostic_information(e);
    }
}

// Copies the recording without converting it. The suffix comes from the recording's own name even
// when the bytes are then read from the link.
void MediaPlayer::Save(QString const& projectPath)
{
    QString source = m_media->VideoFileName();
    m_outputFilePath = OutputPathBesideBundle(projectPath, QFileInfo(source).suffix());
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        if (m_videoLinkPath.isEmpty() || !QFileInfo::exists(m_videoLinkPath)) {
            // Nothing was written, so no path may remain that later steps would take for an
            // output.
            m_outputFilePath.clear();
            Tolbek::Gui::ShowModalAlertDialog(tr("Error!"), tr("Can't open input file!"), true, "OK", this);
            return;
        }
        source = m_videoLinkPath;
    }
    // The name is settled before the copy, and the member then holds the path that FinishSucceeded
    // shows to the user.
    m_outputFilePath = FreeOutputPath(m_outputFilePath);
    // The result is 0 on success and otherwise an error number, which feeds both the log and the
    // cause shown to the user.
    int const error = CopyToNewFile(source, m_outputFilePath);
    if (error != 0) {
        LOG(ERROR) << "Can't copy " << QStringToUtf8(source) << " to " << QStringToUtf8(m_outputFilePath) << ": "
                   << std::strerror(error);
        QString const folder = QDir::toNativeSeparators(QFileInfo(m_outputFilePath).absolutePath());
        Tolbek::Gui::ShowModalAlertDialog(tr("Error!"), tr("Access denied. Please choose another destination folder"),
                                          OutputFailure::Text(OutputFailure::OfErrorNumber(error), folder), true,
                                          "OK", this);
        return;
    }
    FinishSucceeded();
}

// Checks the source and the preset, trims the preset to what the recording holds, then starts the
// job. The result arrives later in OnConversionStatusChanged.
void MediaPlayer::Convert(QString const& projectPath)
{
    // FinishFailed deletes the file at this path. Without the clearing, a failure before the new
    // path is chosen would delete the output of an earlier run.
    m_outputFilePath.clear();
    QString source = m_media->VideoFileName();
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        if (m_videoLinkPath.isEmpty() || !QFileInfo::exists(m_videoLinkPath)) {
            Tolbek::Gui::ShowModalAlertDialog(tr("Error!"), tr("Can't open input file!"), true, "OK", this);
            CancelConversion();
            return;
        }
        source = m_videoLinkPath;
    }
    boost::intrusive_ptr<Tolbek::Conf::IPreset const> const preset = GetCurrentPreset();
    if (!preset) {
        LOG(ERROR) << "No conversion preset is chosen";
        FinishFailed();
        return;
    }

    m_ui->convertationOptions->hide();
    m_ui->convertationProgress->show();
    m_ui->convertationProgressBar->setValue(0);
    m_ui->elapsedTimeValue->clear();
    m_ui->remainedTimeValue->clear();
    m_ui->presetNameValue->setText(m_ui->presetComboBox->currentText());

    Tolbek::Core::Property request("ConvertationSettins");
    // Streams are removed below, so this works on a copy and leaves the stored preset whole.
    boost::intrusive_ptr<Tolbek::Conf::Preset> working = preset->Clone();
    m_presetTree->AddPresetToLastUsedHistory(working->GetId());
    m_presetDisplayMode = 0;
    m_presetTree->SelectDisplayMode(0);

    bool soundDropped = false;
    // The index moves on only when a stream is kept, because removing one shifts the next into its
    // place. For video and audio with no sound recorded, index 0 is kept, index 1 is removed, the
    // count falls to 1 and the loop ends.
    for (std::size_t i = 0; i < working->GetStreamCount();) {
        int const kind = working->GetStreamKind(i);
        if (kind == Tolbek::Conf::IPreset::STREAM_AUDIO) {
            if (m_media->AudioFileName().isEmpty()) {
                working->RemoveStream(i);
                soundDropped = true;
            } else {
                ++i;
            }
        } else if (kind == Tolbek::Conf::IPreset::STREAM_VIDEO) {
            if (m_media->VideoFileName().isEmpty())
                working->RemoveStream(i);
            else
                ++i;
        } else {
            // Caught in OnConvertButtonClicked. The output path is still empty at this point, so
            // the failure steps delete nothing.
            throw Tolbek::AddStack(std::logic_error("Unsupported input stream type"));
        }
    }

    // A preset of sound alone ends up with no streams for a silent recording. It is stopped here
    // with that cause, before a job without input is started.
    if (working->GetStreamCount() == 0 && soundDropped) {
        LOG(ERROR) << "The preset " << working->GetId() << " converts sound alone, and the recording has none";
        FinishFailed(OutputFailure::Text(OutputFailure::CAUSE_NO_SOUND, QString()));
        return;
    }

    QString const output = OutputPathBesideBundle(projectPath, Utf8ToQString(working->GetFileExtension()));
    std::string const sourceUtf8 = QStringToUtf8(source);
    request.Add(Tolbek::Core::Property("videoFileName", sourceUtf8));
    request.Add(Tolbek::Core::Property("audioFileName", sourceUtf8));
    m_outputFilePath = FreeOutputPath(output);
    request.Add(Tolbek::Core::Property("outputFilePath", QStringToUtf8(m_outputFilePath)));

    m_conversionStartTime = Tolbek::Vistrel::SteadyTime::Now();
    // Set before the job starts, because OnConversionStatusChanged ignores statuses while this is
    // false. If starting throws, FinishFailed clears it again.
    m_conversionRunning = true;
    m_conversionController->Initialize(request, working);
    m_conversionController->Start();
}

void MediaPlayer::ShowOptionsPanel()
{
    m_ui->convertationProgress->hide();
    m_ui->convertationOptions->show();
}

// Returns without waiting. The flag is set before the stop so that the status, whenever it comes,
// is handled as a cancel. With no job running, the button simply stays enabled.
void MediaPlayer::CancelConversion()
{
    m_conversionCancelled = true;
    m_conversionController->Stop();
    ShowOptionsPanel();
    // The stopped job's status is still to come: no new job until it has.
    m_ui->convertButton->setEnabled(!m_conversionRunning);
}

void MediaPlayer::OnCancelButtonClicked()
{
    CancelConversion();
}

// The waiting counterpart of CancelConversion, for when the project or the player is about to go.
// On return no job is marked as running and the options panel is back.
void MediaPlayer::StopConversion()
{
    if (!m_conversionRunning)
        return;
    m_conversionCancelled = true;
    m_conversionController->Stop();
    // The stop's status is queued by now: take it before returning.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // Normally the delivered status has already cleared the flag and removed the partial output.
    // If none came, the same clean-up is done here by hand.
    if (m_conversionRunning) {
        LOG(WARNING) << "The stopped conversion reported no status";
        m_conversionRunning = false;
        m_conversionCancelled = false;
        if (!m_outputFilePath.isEmpty())
            QFile::remove(m_outputFilePath);
    }
    if (m_ui) {
        m_ui->convertButton->setEnabled(true);
        ShowOptionsPanel();
    }
}

// Acts on the final statuses, stopped and error, and on the first one for each job.
void MediaPlayer::OnConversionStatusChanged(int status)
{
    if (!m_conversionRunning)
        return;   // a late status of a job already handled
    if (status != Tolbek::Vistrel::ConversionController::STATUS_STOPPED &&
        status != Tolbek::Vistrel::ConversionController::STATUS_ERROR)
        return;
    // Cleared before the steps below, which may open a dialog and let further signals in.
    m_conversionRunning = false;
    if (m_ui)
        m_ui->convertButton->setEnabled(true);
    // A cancelled job ends with the same stopped status as a finished one, and this flag tells
    // them apart. The partial file goes and no message is shown.
    if (m_conversionCancelled) {
        if (!m_outputFilePath.isEmpty())
            QFile::remove(m_outputFilePath);
        m_conversionCancelled = false;
        return;
    }
    if (status == Tolbek::Vistrel::ConversionController::STATUS_STOPPED) {
        FinishSucceeded();
        return;
    }
    QString const folder = QDir::toNativeSeparators(QFileInfo(m_outputFilePath).absolutePath());
    FinishFailed(OutputFailure::Text(OutputFailure::OfFailure(m_conversionController->LastFailure()), folder));
}

// Ends both a plain save and a conversion. The file is shown to the user first, then closing the
// player runs closeEvent.
void MediaPlayer::FinishSucceeded()
{
    TrackTranscoding(true);
    ShowOptionsPanel();
    Tolbek::Gui::ExploreFile(m_outputFilePath, std::vector<std::string>());
    close();
}

// The partial file is removed and the options are back before the modal dialog opens, so the
// player is in order while the message waits. With the check box unticked, no file is deleted.
void MediaPlayer::FinishFailed(QString const& cause)
{
    bool const started = m_conversionRunning || !m_outputFilePath.isEmpty();
    m_conversionRunning = false;
    m_ui->convertButton->setEnabled(true);
    TrackTranscoding(false);
    // The output of a failed conversion is no use to anybody. (Save never gets here with a path.)
    if (started && m_ui->convertToCheckBox->isChecked() && !m_outputFilePath.isEmpty())
        QFile::remove(m_outputFilePath);
    ShowOptionsPanel();
    Tolbek::Gui::ShowModalAlertDialog(tr("Error during converting"), tr("Conversion failed."), cause, true, "OK", this);
}

void MediaPlayer::TrackTranscoding(bool success)
{
    boost::intrusive_ptr<Tolbek::Conf::IPreset const> const preset = GetCurrentPreset();
    if (!preset || !m_appController)
        return;
    // Failing statistics are just logged. Save calls this inside the try block of
    // OnConvertButtonClicked, where an exception would report a finished copy as a failure.
    try {
        m_appController->GetStatisticsHandler().TrackTranscoding(success, preset);
    } catch (std::exception const& e) {
        LOG(ERROR) << "Can't report the conversion: " << e.what();
    }
}

// Progress that arrives after a cancel or the end is dropped. Elapsed time is measured here on a
// steady clock, not taken from the signal. The remaining time comes in seconds, so 90 becomes
// 90000 ms, and a negative value leaves the last text in place.
void MediaPlayer::OnConversionProgressChanged(int progressPercent, int, int remainedSeconds)
{
    if (!m_conversionRunning || m_conversionCancelled || !m_conversionStartTime)
        return;
    qint64 const elapsed = (Tolbek::Vistrel::SteadyTime::Now() - m_conversionStartTime).Milliseconds();
    m_ui->elapsedTimeValue->setText(msecsToString(int(elapsed), false));
    m_ui->convertationProgressBar->setValue(progressPercent);
    if (remainedSeconds >= 0)
        m_ui->remainedTimeValue->setText(msecsToString(remainedSeconds * 1000, false));
}

// ---- presets ----

boost::intrusive_ptr<Tolbek::Conf::IPreset const> MediaPlayer::GetCurrentPreset() const
{
    // Null when there is no settings controller or no row is chosen, so callers have to test the
    // result. Each row carries its preset's id as user data, and the id is looked up afresh on
    // each call.
    if (!m_convertationSettingsController || m_ui->presetComboBox->currentIndex() < 0)
        return nullptr;
    std::string const id = QStringToUtf8(m_ui->presetComboBox->currentData(Qt::UserRole).toString());
    return m_convertationSettingsController->GetConvertationPreset(id);
}

void MediaPlayer::SetConvertationSettingsController(
    boost::shared_ptr<Tolbek::Vistrel::IConvertationSettingsController> controller)
{
    m_convertationSettingsController = controller;
    if (!m_convertationSettingsController)
        return;
    FillPresetComboBox(nullptr);
    // Chooses the last preset at first. An empty list gives -1, which means no choice, and
    // GetCurrentPreset then returns null.
    m_ui->presetComboBox->setCurrentIndex(m_ui->presetComboBox->count() - 1);
}

// Rebuilds the list and keeps the chosen row, or chooses the given preset. The settings controller
// must be set, and both callers check that.
void MediaPlayer::FillPresetComboBox(boost::intrusive_ptr<Tolbek::Conf::IPreset const> preset)
{
    // Read before SetPresetsList clears the box, which loses the current row.
    int index = qMax(m_ui->presetComboBox->currentIndex(), 0);
    m_presetTree->Initialize(m_convertationSettingsController->GetPresetStorage());
    SetPresetsList(m_presetTree->GetPresetsSortedList());
    if (preset) {
        QString const id = Utf8ToQString(preset->GetId());
        index = m_ui->presetComboBox->findData(id, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A preset missing from the tree's list is added at the end so that it can still be
        // chosen: after five rows, 0 to 4, it becomes row 5.
        if (index < 0) {
            m_ui->presetComboBox->addItem(QIcon(),
                                          QString("%1 (*.%2)").arg(Utf8ToQString(Tolbek::Gui::LocalizedPresetName(*preset)),
                                                                   Utf8ToQString(preset->GetFileExtension())),
                                          id);
            index = m_ui->presetComboBox->count() - 1;
        }
    }
    m_ui->presetComboBox->setCurrentIndex(index);
}

// Rows follow the order of the given list, because the preset tree is asked about presets by row
// number and reports a selection in the same way.
void MediaPlayer::SetPresetsList(std::vector<boost::intrusive_ptr<Tolbek::Conf::IPreset const>> const& presets)
{
    m_ui->presetComboBox->clear();
    for (auto const& preset : presets) {
        if (!preset)
            continue;
        m_ui->presetComboBox->addItem(QIcon(),
                                      QString("%1 (*.%2)").arg(Utf8ToQString(Tolbek::Gui::LocalizedPresetName(*preset)),
                                                               Utf8ToQString(preset->GetFileExtension())),
                                      Utf8ToQString(preset->GetId()));
    }
}

// Puts the tree's bottom edge at the top of the box, in screen coordinates: a box at y 600 and a
// tree 300 high give y 300.
void MediaPlayer::MovePresetTree()
{
    QPoint const p = m_ui->presetComboBox->mapTo(this, QPoint(0, 0));
    QPoint const g = mapToGlobal(p);
    m_presetTree->move(g.x(), g.y() - m_presetTree->height());
}

void MediaPlayer::OnPresetTreePopupShow()
{
    std::string const group =
        m_presetTree->GetGroupForPreset(m_ui->presetComboBox->currentIndex(), m_presetDisplayMode);
    m_presetTree->ExpandGroup(group);
    MovePresetTree();
    m_presetTree->show();
    // Placed a second time because showing the tree can change its height, and its position is
    // worked out from that height.
    MovePresetTree();
    m_presetTree->setFocus(Qt::OtherFocusReason);
}

void MediaPlayer::OnPresetSelected(int presetIndex)
{
    // The order of the presets may have changed with the tree's display mode, so the box is
    // refilled before the index is applied. The refill also clears the current row, so the index
    // has to be set last.
    SetPresetsList(m_presetTree->GetPresetsSortedList());
    m_presetDisplayMode = m_presetTree->GetCurrentDisplayMode();
    m_ui->presetComboBox->setCurrentIndex(presetIndex);
}

void MediaPlayer::OnEditPresetButtonClicked()
{
    // A failure here must not leave the slot: it would end the program.
    try {
        EditCurrentPreset();
    } catch (std::exception const& e) {
        LOG(ERROR) << "Can't edit the preset: " << boost::diagnostic_information(e);
    }
}

// Offers the presets of the current group, or of the preset's first tag when there is no group.
// After the dialog is accepted it stores the user presets and chooses the edited one.
void MediaPlayer::EditCurrentPreset()
{
    if (!m_convertationSettingsController)
        return;
    boost::intrusive_ptr<Tolbek::ClientAPI::PresetStorage> const storage =
        m_convertationSettingsController->GetPresetStorage();
    std::string const id = QStringToUtf8(m_ui->presetComboBox->currentData(Qt::UserRole).toString());
    boost::intrusive_ptr<Tolbek::Conf::IPreset const> const preset =
        m_convertationSettingsController->GetConvertationPreset(id);
    if (!storage || !preset) {
        LOG(WARNING) << "No preset with the id \"" << id << "\" to edit";
        return;
    }
    std::string const group = m_presetTree->GetGroupForPreset(m_ui->presetComboBox->currentIndex(), m_presetDisplayMode);
    Tolbek::Gui::PresetList offered;
    if (!group.empty()) {
        Tolbek::Gui::GetPresetsByTag(*storage, group, offered);
    } else {
        std::vector<std::string> const tags = preset->GetTags();
        // With neither a group nor a tag there is no list to offer. The exception ends in
        // OnEditPresetButtonClicked, which logs it.
        if (tags.empty())
            throw Tolbek::AddStack(std::logic_error("Tags list is empty for preset with id " + id));
        Tolbek::Gui::GetPresetsByTag(*storage, tags.front(), offered);
    }

    Tolbek::Gui::PresetDialog dialog(storage, offered, preset, false, this);
    dialog.setWindowModality(Qt::WindowModal);
    if (!group.empty() && (m_presetDisplayMode == 1 || m_presetDisplayMode == 2))
        dialog.SetTagList(std::list<std::string>{group});
    if (Tolbek::Gui::ExecDialog(dialog) != QDialog::Accepted)
        return;

    boost::intrusive_ptr<Tolbek::Conf::IPreset const> const edited = dialog.GetConvertationPreset();
    if (!edited)
        return;
    Tolbek::Vistrel::PresetList users = dialog.GetUserPresets();
    // Replaces the user preset that has the edited one's id with the edited version and stops at
    // the first match. With no match the list is stored as the dialog gave it.
    for (auto& user : users) {
        if (user && user->GetId() == edited->GetId()) {
            user = Tolbek::Conf::Preset::Create(edited->ToProperty());
            break;
        }
    }
    m_convertationSettingsController->SetUserPresets(users);
    // Passing the edited preset makes the rebuilt list choose it by id, since its row may have
    // changed.
    FillPresetComboBox(edited);
}

// Also called by changeEvent, to put back the button's text after a change of language. Just the
// fully checked state counts as ticked.
void MediaPlayer::OnConvertToCheckBoxStateChanged(int state)
{
    bool const ticked = state == Qt::Checked;
    m_ui->convertationSettingsFrame->setEnabled(ticked);
    m_ui->editPresetButton->setEnabled(ticked);
    m_ui->convertButton->setText(ticked ? tr("Convert") : tr("Save"));
    UpdateConvertButtonStyle();
}

// Reserves room for the widest possible pair of times, so the label keeps its width while the
// digits run. If 8 is the widest digit, a time written 00:00 is measured as 88:88, twice, with the
// separator between.
void MediaPlayer::FitTimeLabel()
{
    QLabel* label = m_ui->estimatedTime;
    QFontMetrics const metrics(label->font());
    QChar widest('0');
    for (char digit = '1'; digit <= '9'; ++digit)
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest))
            widest = QChar(digit);
    QString const time = msecsToString(0, true).replace(QChar('0'), widest);
    // QLabel's own margin applies on each side, hence twice; the contents margins are read
    // separately for left and right.
    int const margins = label->contentsMargins().left() + label->contentsMargins().right() + 2 * label->margin();
    label->setMinimumWidth(metrics.horizontalAdvance(time + QStringLiteral(" / ") + time) + margins + 1);
}

void MediaPlayer::FitButtonsToTexts()
{
    // The form's button widths were made for shorter English texts and another font; Save becomes
    // Convert and back, in one width.
    Tolbek::Gui::FitFixedWidthsToTexts(this);
    // Comes after the general fitting, which goes by the widgets as they stand, so that the width
    // given for both texts is the one that remains.
    Tolbek::Gui::FitFixedWidthToTexts(m_ui->convertButton, {tr("Save"), tr("Convert")});
}
