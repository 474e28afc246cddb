#include "UI/MediaPlayer/PhononPlayback.h"

#include <QFileInfo>
#include <QUrl>

#include <phonon/BackendCapabilities>
#include <phonon/MediaSource>

#include <glog/logging.h>

namespace {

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

    connect(m_videoMediaObject.get(), &Phonon::MediaObject::tick, this, &IPlaybackMedia::Tick);
    connect(m_videoMediaObject.get(), &Phonon::MediaObject::finished, this, &IPlaybackMedia::Finished);
    connect(m_videoMediaObject.get(), &Phonon::MediaObject::stateChanged, this,
            [this](Phonon::State state, Phonon::State) { emit StateChanged(FromPhonon(state)); });
}

PhononPlayback::~PhononPlayback()
{
    m_videoMediaObject->stop();
    m_audioMediaObject->stop();
    m_audioPath_.disconnect();
    m_videoPath_.disconnect();
}

void PhononPlayback::SetSources(QString const& videoPath, QString const& audioPath)
{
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
    m_videoMediaObject->clear();
    m_audioMediaObject->clear();
    m_videoPath.clear();
    m_audioPath.clear();
}

void PhononPlayback::Play()
{
    m_videoMediaObject->play();
    if (SeparateSound())
        m_audioMediaObject->play();
}

void PhononPlayback::Pause()
{
    m_videoMediaObject->pause();
    if (SeparateSound())
        m_audioMediaObject->pause();
}

void PhononPlayback::Stop()
{
    m_videoMediaObject->stop();
    if (SeparateSound())
        m_audioMediaObject->stop();
}

void PhononPlayback::Seek(qint64 milliseconds)
{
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
    return m_videoMediaObject->currentTime();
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
