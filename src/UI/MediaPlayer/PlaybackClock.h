#pragma once

#include <QtGlobal>

// The position shown while playing. Back ends report the position in coarse steps (a tick about every
// 300 ms whatever interval is asked for), so between two reports the position runs on with a steady
// clock: from the last report, as far as the time since it, never more than a second beyond it and
// never up to the end (the end comes from the media). A report a little behind what was shown does not
// move the display back.
class PlaybackClock
{
public:
    // A report may lie this far behind what was shown without moving the display back.
    static const qint64 BACK_SLACK_MS = 400;
    static const qint64 MAX_RUN_ON_MS = 1000;

    // The position is exactly this (after a load, a seek or a stop).
    void Reset(qint64 position, qint64 nowMs);
    // The media reported this position at nowMs.
    void OnReport(qint64 position, qint64 nowMs);
    // What to show at nowMs; total is the length (0 or negative while unknown).
    qint64 Position(qint64 nowMs, bool playing, qint64 total);

    // Whole percent of the position in the length, truncated toward zero; -1 while the length is unknown.
    static int Percent(qint64 position, qint64 total);

private:
    qint64 m_base = 0;
    qint64 m_baseTime = 0;
    qint64 m_shown = 0;
};
