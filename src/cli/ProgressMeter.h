#pragma once

// Turns "done of total" into a progress line (percent, bytes, rate, time left) and shows it on the
// console at most ten times a second.

#include <QElapsedTimer>
#include <QString>

#include <cstdint>

class Console;

class ProgressMeter {
public:
    // label: what is in progress ("Downloading 0003_site.rlog"); byteUnits: whether done and total
    // count bytes (else only the fraction is meaningful, as for an erase).
    ProgressMeter(Console &console, const QString &label, bool byteUnits = true);
    ~ProgressMeter();

    void update(int64_t done, int64_t total);
    // Shows the final state once more (all done when completed) and ends the line.
    void finish(bool completed = false);

    // The line for a state, elapsed milliseconds since the start; public for tests.
    static QString formatLine(
        const QString &label, int64_t done, int64_t total, int64_t elapsedMs, bool byteUnits);
    static QString formatBytes(int64_t bytes);
    static QString formatDuration(int64_t seconds);

private:
    Console &m_console;
    QString m_label;
    bool m_byteUnits;
    QElapsedTimer m_clock;
    int64_t m_lastShownMs = -1000;
    int64_t m_done = 0;
    int64_t m_total = 0;
    bool m_finished = false;
};
