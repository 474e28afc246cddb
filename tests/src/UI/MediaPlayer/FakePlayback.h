/*
 * Plays the part of a media back end without opening a file or running a clock. The player calls
 * it through IPlaybackMedia, while a test reads the calls list and sets the public fields to
 * choose the answers. State changes made through SetState emit a signal; writing the state field
 * directly does not. Time stands still until a test moves it with EmitTick or a seek, and playback
 * ends when the test says so.
 */
#pragma once

// A playback back end for the player's logic: records every call and answers from its fields. Play
// reaches the playing state at once unless neverPlays is set.

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

#include "UI/MediaPlayer/PlaybackMedia.h"

class FakePlayback : public IPlaybackMedia
{
public:
    FakePlayback() : m_widget(new QWidget) {}
    // The widget may be deleted earlier by a parent it was given. The QPointer is null then, and
    // deleting null does nothing.
    ~FakePlayback() override { delete m_widget.data(); }

    std::vector<std::string> calls;
    State state = STATE_STOPPED;
    qint64 total = 10000;
    qint64 current = 0;
    qreal volume = 1.0;
    bool muted = false;
    bool neverPlays = false;
    int tickInterval = 0;
    QString video;
    QString audio;

    void SetSources(QString const& videoPath, QString const& audioPath) override
    {
        calls.push_back("SetSources(" + videoPath.toStdString() + "," + audioPath.toStdString() + ")");
        video = videoPath;
        audio = audioPath;
        SetState(STATE_STOPPED);
    }
    void Clear() override
    {
        calls.push_back("Clear");
        video.clear();
        audio.clear();
    }
    QString VideoFileName() const override { return video; }
    QString AudioFileName() const override { return audio; }
    void Play() override
    {
        calls.push_back("Play");
        if (!neverPlays)
            SetState(STATE_PLAYING);
    }
    void Pause() override
    {
        calls.push_back("Pause");
        SetState(STATE_PAUSED);
    }
    void Stop() override
    {
        calls.push_back("Stop");
        SetState(STATE_STOPPED);
    }
    void Seek(qint64 ms) override
    {
        calls.push_back("Seek(" + std::to_string(ms) + ")");
        current = ms;
    }
    // This setter and those for volume and mute change their fields without adding to calls.
    void SetTickInterval(int ms) override { tickInterval = ms; }
    State GetState() const override { return state; }
    qint64 TotalTime() const override { return total; }
    qint64 CurrentTime() const override { return current; }
    qreal Volume() const override { return volume; }
    void SetVolume(qreal v) override { volume = v; }
    bool IsMuted() const override { return muted; }
    void SetMuted(bool m) override { muted = m; }
    QWidget* VideoWidget() const override { return m_widget.data(); }

    void SetState(State s)
    {
        // As with a repeated Stop: the call is logged, but no second signal follows.
        if (s == state)
            return;
        state = s;
        emit StateChanged(s);
    }
    void EmitTick(qint64 ms)
    {
        current = ms;
        emit Tick(ms);
    }
    // Leaves state as it is; a test that needs another one sets it separately.
    void EmitFinished() { emit Finished(); }
    void ClearCalls() { calls.clear(); }

private:
    QPointer<QWidget> m_widget;
};
