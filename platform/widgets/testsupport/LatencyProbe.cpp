/*
 * Tick, driven by a precise timer, measures the nanoseconds since the previous tick and keeps the
 * largest. Start resets the clock and counters before the timer runs, and Stop adds the gap still
 * open before it halts.
 */
#include "LatencyProbe.h"

#include <algorithm>

TLatencyProbe::TLatencyProbe(QObject* parent, int intervalMs) : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TLatencyProbe::Tick);
}

void TLatencyProbe::Start()
{
    m_longest = 0;
    m_ticks = 0;
    m_clock.start();
    m_last = 0;
    m_running = true;
    m_timer.start();
}

void TLatencyProbe::Stop()
{
    if (!m_running)
        return;
    // The gap still open when measuring ends counts as well.
    Tick();
    m_timer.stop();
    m_running = false;
}

double TLatencyProbe::LongestGapMs() const
{
    return m_longest / 1e6;
}

void TLatencyProbe::Tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    m_longest = std::max(m_longest, now - m_last);
    m_last = now;
    ++m_ticks;
}
