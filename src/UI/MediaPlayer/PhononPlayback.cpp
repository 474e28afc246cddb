#include "UI/MediaPlayer/PhononPlayback.h"

#include <algorithm>

#include <QFileInfo>
#include <QUrl>

#include <phonon/BackendCapabilities>
#include <phonon/MediaSource>

#include <glog/logging.h>

namespace {

// Reports of the reopened file behind the position it goes on from by more than this are not passed on
// (the back end reports in steps of about 300 ms)...
qint64 const HELD_SLACK_MS = 500;
// ...and never more of them than this, in case the seek never lands.
int const MAX_HELD_REPORTS = 20;

// The video back end reports on stderr, at its error level, what it meets while it plays: decoders and
// video outputs it tries and drops, fragments of a recording it reads on. Those are no faults of the
// playback (a file that does not play is reported by the player): they show only at this program's debug
// verbosity (GLOG_v=1 or more), or at the level the user asks of the back end itself (VLC_VERBOSE). Set
// before the back end starts, with the first media object.
void KeepBackEndMessagesForDebugging()
{
    if (VLOG_IS_ON(1) || qEnvironmentVariableIsSet("VLC_VERBOSE"))
        return;
    qputenv("VLC_VERBOSE", "-1");
}

IPlaybackMedia::State FromPhonon(Phonon::State state)
{
    switch (state) {
    case Phonon::LoadingState:
        return IPlaybackMedia::STATE_LOADING;
    case Phonon::BufferingState:
        return IPlaybackMedia::STATE_BUFFERING;
    case Phonon::PlayingState:
        return IPlaybackMedia::STATE_PLAYING;
    case Phonon::PausedState:
        return IPlaybackMedia::STATE_PAUSED;
    case Phonon::ErrorState:
        return IPlaybackMedia::STATE_ERROR;
    case Phonon::StoppedState:
    default:
        return IPlaybackMedia::STATE_STOPPED;
    }
}

Phonon::MediaSource SourceFor(QString const& path)
{
    if (path.isEmpty())
        return Phonon::MediaSource();
    // Relative paths fail silently in the back ends: always hand over an absolute file URL.
    return Phonon::MediaSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

}  // namespace

void PhononPlayback::LoadBackend()
{
    Phonon::BackendCapabilities::availableMimeTypes();
}

PhononPlayback::PhononPlayback(QWidget* videoParent) : IPlaybackMedia(videoParent)
{
    KeepBackEndMessagesForDebugging();
    m_audioMediaObject.reset(new Phonon::MediaObject(this));
    m_audioOutput.reset(new Phonon::AudioOutput(Phonon::MusicCategory, this));
    m_videoMediaObject.reset(new Phonon::MediaObject(this));
    m_videoWidget.reset(new Phonon::VideoWidget(videoParent));
    m_videoPath_ = Phonon::createPath(m_videoMediaObject.get(), m_videoWidget.get());
    m_audioPath_ = Phonon::createPath(m_videoMediaObject.get(), m_audioOutput.get());
    m_videoMediaObject->setTickInterval(0);
    m_volume = m_audioOutput->volume();

    connect(m_videoMediaObject.get(), &Phonon::MediaObject::tick, this, &PhononPlayback::OnBackEndTick);
    connect(m_videoMediaObject.get(), &Phonon::MediaObject::finished, this, &IPlaybackMedia::Finished);
    connect(m_videoMediaObject.get(), &Phonon::MediaObject::stateChanged, this,
            [this](Phonon::State state, Phonon::State) { OnBackEndState(state); });
}

PhononPlayback::~PhononPlayback()
{
    m_videoMediaObject->stop();
    m_audioMediaObject->stop();
    m_audioPath_.disconnect();
    m_videoPath_.disconnect();
}

void PhononPlayback::ForgetPosition()
{
    m_playAsked = false;
    m_goOnFrom = 0;
    m_pendingSeek = -1;
    m_heldPosition = -1;
    m_heldReports = 0;
}

void PhononPlayback::OnBackEndState(Phonon::State state)
{
    if (m_pendingSeek >= 0 && (state == Phonon::PlayingState || state == Phonon::PausedState)) {
        qint64 const to = m_pendingSeek;
        m_pendingSeek = -1;
        m_videoMediaObject->seek(to);
        if (SeparateSound())
            m_audioMediaObject->seek(to);
    }
    emit StateChanged(FromPhonon(state));
}

bool PhononPlayback::BehindHeldPosition(qint64 milliseconds) const
{
    return m_heldPosition >= 0 && milliseconds < m_heldPosition - HELD_SLACK_MS;
}

void PhononPlayback::OnBackEndTick(qint64 milliseconds)
{
    if (m_pendingSeek >= 0)
        return;
    if (BehindHeldPosition(milliseconds) && ++m_heldReports <= MAX_HELD_REPORTS)
        return;
    m_heldPosition = -1;
    m_heldReports = 0;
    emit Tick(milliseconds);
}

void PhononPlayback::SetSources(QString const& videoPath, QString const& audioPath)
{
    ForgetPosition();
    m_videoMediaObject->stop();
    m_audioMediaObject->stop();
    m_videoMediaObject->clear();
    m_audioMediaObject->clear();
    m_videoPath = videoPath;
    m_audioPath = audioPath;
    // The sound comes from the object that holds it.
    Phonon::MediaObject* soundSource = SeparateSound() ? m_audioMediaObject.get() : m_videoMediaObject.get();
    if (m_audioPath_.source() != soundSource)
        m_audioPath_.reconnect(soundSource, m_audioOutput.get());
    m_videoMediaObject->setCurrentSource(SourceFor(videoPath));
    if (SeparateSound())
        m_audioMediaObject->setCurrentSource(SourceFor(audioPath));
}

void PhononPlayback::Clear()
{
    ForgetPosition();
    m_videoMediaObject->clear();
    m_audioMediaObject->clear();
    m_videoPath.clear();
    m_audioPath.clear();
}

void PhononPlayback::Play()
{
    Phonon::State const state = m_videoMediaObject->state();
    // Playing already, or buffering on the way to it: another play() would reopen the file.
    if (m_playAsked && (state == Phonon::PlayingState || state == Phonon::BufferingState))
        return;
    m_playAsked = true;
    if (state != Phonon::PausedState && m_goOnFrom > 0) {
        m_pendingSeek = m_goOnFrom;
        m_heldPosition = m_goOnFrom;
        m_heldReports = 0;
    }
    m_videoMediaObject->play();
    if (SeparateSound())
        m_audioMediaObject->play();
}

void PhononPlayback::Pause()
{
    m_playAsked = false;
    m_goOnFrom = std::max<qint64>(CurrentTime(), 0);
    m_videoMediaObject->pause();
    if (SeparateSound())
        m_audioMediaObject->pause();
}

void PhononPlayback::Stop()
{
    ForgetPosition();
    m_videoMediaObject->stop();
    if (SeparateSound())
        m_audioMediaObject->stop();
}

void PhononPlayback::Seek(qint64 milliseconds)
{
    m_goOnFrom = std::max<qint64>(milliseconds, 0);
    if (m_pendingSeek >= 0) {
        // The reopened file does not play yet: this is where it goes on from.
        m_pendingSeek = m_goOnFrom;
        m_heldPosition = m_goOnFrom;
        return;
    }
    if (m_heldPosition >= 0)
        m_heldPosition = m_goOnFrom;
    m_videoMediaObject->seek(milliseconds);
    if (SeparateSound())
        m_audioMediaObject->seek(milliseconds);
}

void PhononPlayback::SetTickInterval(int milliseconds)
{
    m_videoMediaObject->setTickInterval(qint32(milliseconds));
}

IPlaybackMedia::State PhononPlayback::GetState() const
{
    return FromPhonon(m_videoMediaObject->state());
}

qint64 PhononPlayback::TotalTime() const
{
    return m_videoMediaObject->totalTime();
}

qint64 PhononPlayback::CurrentTime() const
{
    if (m_pendingSeek >= 0)
        return m_pendingSeek;
    qint64 const position = m_videoMediaObject->currentTime();
    return BehindHeldPosition(position) ? m_heldPosition : position;
}

qreal PhononPlayback::Volume() const
{
    // The VLC back end reads 0 while muted: the volume set last is the one to come back to.
    return m_audioOutput->isMuted() ? m_volume : m_audioOutput->volume();
}

void PhononPlayback::SetVolume(qreal volume)
{
    m_volume = volume;
    m_audioOutput->setVolume(volume);
}

bool PhononPlayback::IsMuted() const
{
    return m_audioOutput->isMuted();
}

void PhononPlayback::SetMuted(bool muted)
{
    m_audioOutput->setMuted(muted);
}

QWidget* PhononPlayback::VideoWidget() const
{
    return m_videoWidget.get();
}
