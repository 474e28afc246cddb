#pragma once

#include <memory>

#include <phonon/AudioOutput>
#include <phonon/MediaObject>
#include <phonon/Path>
#include <phonon/VideoWidget>

#include "UI/MediaPlayer/PlaybackMedia.h"

// Playback on Phonon. When the sound is in the video file itself (a recording), one media object
// plays the file to both outputs, so picture and sound cannot drift apart; a separate sound file gets
// a media object of its own, driven after the video object by every call.
//
// Play goes on from the last seek or pause. The VLC back end opens the file anew on a play() from any
// state but paused (stopped, before the first play, and the buffering a seek while paused leaves), and
// that forgets the position; it also drops a seek made before the first play. So a play that reopens
// the file is followed by a seek to where it is to go on from, made once the file plays, and until
// the back end reports that position its reports from the start are not passed on.
class PhononPlayback : public IPlaybackMedia
{
    Q_OBJECT
public:
    // videoParent: the widget the video widget is a child of.
    explicit PhononPlayback(QWidget* videoParent);
    ~PhononPlayback() override;

    // Loads the media backend, which waits for the sound server's answer as it loads (for as long
    // as the server's own timeout, half a minute): loaded early, while the server answers, the
    // first player made later does not wait for it.
    static void LoadBackend();

    void SetSources(QString const& videoPath, QString const& audioPath) override;
    void Clear() override;
    QString VideoFileName() const override { return m_videoPath; }
    QString AudioFileName() const override { return m_audioPath; }

    void Play() override;
    void Pause() override;
    void Stop() override;
    void Seek(qint64 milliseconds) override;
    void SetTickInterval(int milliseconds) override;

    State GetState() const override;
    qint64 TotalTime() const override;
    qint64 CurrentTime() const override;

    qreal Volume() const override;
    void SetVolume(qreal volume) override;
    bool IsMuted() const override;
    void SetMuted(bool muted) override;

    QWidget* VideoWidget() const override;

private:
    bool SeparateSound() const { return !m_audioPath.isEmpty() && m_audioPath != m_videoPath; }
    void ForgetPosition();
    void OnBackEndState(Phonon::State state);
    void OnBackEndTick(qint64 milliseconds);
    // A report this far behind the position gone on from is one of the reopened file's start.
    bool BehindHeldPosition(qint64 milliseconds) const;

    std::unique_ptr<Phonon::MediaObject> m_audioMediaObject;
    std::unique_ptr<Phonon::AudioOutput> m_audioOutput;
    std::unique_ptr<Phonon::MediaObject> m_videoMediaObject;
    std::unique_ptr<Phonon::VideoWidget> m_videoWidget;
    Phonon::Path m_audioPath_;
    Phonon::Path m_videoPath_;
    QString m_videoPath;
    QString m_audioPath;
    qreal m_volume = 1.0;

    bool m_playAsked = false;    // Play was called last (not Pause or Stop)
    qint64 m_goOnFrom = 0;       // where the next Play goes on from: the last seek or pause
    qint64 m_pendingSeek = -1;   // made once the reopened file plays or pauses
    qint64 m_heldPosition = -1;  // reported until the back end has reached it
    int m_heldReports = 0;
};
