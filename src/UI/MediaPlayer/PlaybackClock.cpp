/*
 * Turns coarse position reports into a smoothly advancing display. Reports move the base from
 * which Position extrapolates, and Position remembers what it returned, so the next call can hold
 * against small steps back.
 */
#include "UI/MediaPlayer/PlaybackClock.h"

#include <algorithm>

void PlaybackClock::Reset(qint64 position, qint64 nowMs)
{
    m_base = position;
    m_baseTime = nowMs;
    m_shown = position;
}

void PlaybackClock::OnReport(qint64 position, qint64 nowMs)
{
    m_base = position;
    m_baseTime = nowMs;
}

qint64 PlaybackClock::Position(qint64 nowMs, bool playing, qint64 total)
{
    qint64 position = m_base;
    if (playing) {
        qint64 const runOn = std::min(std::max<qint64>(nowMs - m_baseTime, 0), MAX_RUN_ON_MS);
        position = m_base + runOn;
        if (total > 0)
            position = std::max(m_base, std::min(position, total - 1));
    }
    // After showing 5300, a computed 5100 still returns 5300; a drop of 400 or more is followed.
    if (position < m_shown && m_shown - position < BACK_SLACK_MS)
        position = m_shown;
    m_shown = position;
    return position;
}

int PlaybackClock::Percent(qint64 position, qint64 total)
{
    if (total <= 0)
        return -1;
    double const percent = double(std::max<qint64>(position, 0)) * 100.0 / double(total);
    return percent >= 2147483647.0 ? 2147483647 : int(percent);
}
