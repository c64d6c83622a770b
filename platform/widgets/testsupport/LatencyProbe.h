#pragma once
// Measures how long the event loop of the calling thread goes without
// running: a timer asks to run every millisecond (or every intervalMs), and the longest time
// between two of its runs is the longest the windows could not react (to a
// Cancel button, to painting). For tests and benchmarks of work that must
// keep the windows alive.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class TLatencyProbe : public QObject {
public:
    explicit TLatencyProbe(QObject* parent = nullptr, int intervalMs = 1);

    // Starts measuring afresh (the gap before the first run counts too).
    void Start();
    void Stop();
    // The longest gap so far, in milliseconds.
    double LongestGapMs() const;
    // How often the timer ran.
    int Ticks() const { return m_ticks; }

private:
    void Tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0; // nanoseconds
    int m_ticks = 0;
    bool m_running = false;
};
