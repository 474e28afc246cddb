#pragma once

#include <QObject>
#include <QString>

class QWidget;

// What the player needs of the media framework: one recording's picture and sound played in step,
// its position, its length, the sound volume and the picture's widget. The player's logic runs on this
// seam; PhononPlayback is the real one.
class IPlaybackMedia : public QObject
{
    Q_OBJECT
public:
    enum State { STATE_STOPPED, STATE_LOADING, STATE_BUFFERING, STATE_PLAYING, STATE_PAUSED, STATE_ERROR };

    explicit IPlaybackMedia(QObject* parent = nullptr) : QObject(parent) {}
    ~IPlaybackMedia() override {}

    // Replaces both sources (an empty path is an empty source). Playback does not start.
    virtual void SetSources(QString const& videoPath, QString const& audioPath) = 0;
    // Empties both sources.
    virtual void Clear() = 0;
    virtual QString VideoFileName() const = 0;
    virtual QString AudioFileName() const = 0;

    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual void Seek(qint64 milliseconds) = 0;
    // How often Tick is asked for while playing; 0 asks for none. Back ends may tick less often.
    virtual void SetTickInterval(int milliseconds) = 0;

    virtual State GetState() const = 0;
    // The length in ms; 0 or negative while unknown.
    virtual qint64 TotalTime() const = 0;
    virtual qint64 CurrentTime() const = 0;

    // 0.0 to 1.0.
    virtual qreal Volume() const = 0;
    virtual void SetVolume(qreal volume) = 0;
    virtual bool IsMuted() const = 0;
    virtual void SetMuted(bool muted) = 0;

    // The widget showing the picture (a child of the widget given to the back end).
    virtual QWidget* VideoWidget() const = 0;

signals:
    void Tick(qint64 milliseconds);
    void Finished();
    void StateChanged(int state);
};
