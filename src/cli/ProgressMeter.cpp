/*
 * Turns transfer counts into a one-line progress display on the console. Updates store the latest
 * counts and redraw at intervals, using a clock started at construction. Finishing draws the
 * stored state a last time and closes the line, which the destructor does without redrawing if
 * finishing was skipped.
 */
#include "ProgressMeter.h"

#include "Console.h"
#include "TransferProgress.h"

#include <algorithm>

ProgressMeter::ProgressMeter(Console &console, const QString &label, bool byteUnits)
    : m_console(console)
    , m_label(label)
    , m_byteUnits(byteUnits)
{
    m_clock.start();
}

ProgressMeter::~ProgressMeter()
{
    if (!m_finished)
        m_console.endProgress();
}

void ProgressMeter::update(int64_t done, int64_t total)
{
    // Stored even when nothing is drawn, so that finish() shows the newest counts rather than the
    // last drawn ones.
    m_done = done;
    m_total = total;
    if (!m_console.progressEnabled())
        return;
    const int64_t now = m_clock.elapsed();
    // m_lastShownMs starts at -1000, so the first update is drawn at once.
    if (now - m_lastShownMs < 100)
        return;
    m_lastShownMs = now;
    m_console.progress(formatLine(m_label, done, total, now, m_byteUnits));
}

void ProgressMeter::finish(bool completed)
{
    if (m_finished)
        return;
    m_finished = true;
    if (completed) {
        // A total still at 0 would be formatted as 0%, even for a completed run.
        m_total = std::max<int64_t>(m_total, 1);
        m_done = m_total;
    }
    if (m_console.progressEnabled())
        m_console.progress(formatLine(m_label, m_done, m_total, m_clock.elapsed(), m_byteUnits));
    m_console.endProgress();
}

QString ProgressMeter::formatBytes(int64_t bytes)
{
    return TransferProgress::sizeText(double(bytes));
}

QString ProgressMeter::formatDuration(int64_t seconds)
{
    seconds = std::max<int64_t>(0, seconds);
    // 3725 seconds give 1:02:05; 65 give 1:05.
    const int64_t h = seconds / 3600;
    const int64_t m = (seconds / 60) % 60;
    const int64_t s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString ProgressMeter::formatLine(
    const QString &label, int64_t done, int64_t total, int64_t elapsedMs, bool byteUnits)
{
    const double fraction = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
    // The percentage is cut, not rounded: 0.996 shows as 99%.
    QString line = QStringLiteral("%1 %2%").arg(label).arg(int(fraction * 100.0), 3);
    const double seconds = elapsedMs / 1000.0;
    if (byteUnits) {
        line += QStringLiteral("  %1 of %2").arg(formatBytes(done), formatBytes(total));
        if (seconds > 0.0)
            line += QStringLiteral("  %1/s").arg(formatBytes(int64_t(done / seconds)));
    }
    if (fraction > 0.0 && fraction < 1.0 && seconds > 0.0) {
        // Assumes the average rate so far holds: 25% after 10 s leaves 10 * 0.75 / 0.25 = 30 s.
        const double left = seconds * (1.0 - fraction) / fraction;
        line += QStringLiteral("  %1 left").arg(formatDuration(int64_t(left + 0.5)));
    }
    return line;
}
