#include "StoreReport.h"

#include "PulseLog.h"

#include <cmath>
#include <limits>

namespace Store {

namespace {

constexpr qint64 kNanosPerMs = 1000000;

qint64 floorMod(qint64 a, qint64 m)
{
    const qint64 r = a % m;
    return r < 0 ? r + m : r;
}

} // namespace

std::pair<qint64, qint64> nanosOfMilliseconds(qint64 lowMs, qint64 highMs)
{
    // Truncation toward zero: the millisecond -1 holds (-2 ms, -1 ms], 0 holds (-1 ms, 1 ms).
    const qint64 low = lowMs > 0 ? lowMs * kNanosPerMs : (lowMs - 1) * kNanosPerMs + 1;
    const qint64 high = highMs >= 0 ? (highMs + 1) * kNanosPerMs : highMs * kNanosPerMs + 1;
    return {low, high};
}

Report Reporter::fail(Report report, const QString &error)
{
    report.ok = false;
    report.error = error.isEmpty() ? m_connection.errorText() : error;
    report.failure = error.isEmpty() ? m_connection.failure() : Failure::Other;
    return report;
}

Report Reporter::run(const ReportRequest &request)
{
    Report report;
    report.millisecondsPerBin = request.millisecondsPerBin;
    if (request.millisecondsPerBin == 0)
        return fail(report, QStringLiteral("the interval must be at least one millisecond"));

    Result logger = m_connection.exec(
        "SELECT id FROM vantrel.loggers WHERE serial_number = $1", {Param(request.serial)});
    if (!logger)
        return fail(report);
    if (rows(logger) == 0)
        return fail(report, QStringLiteral("no logger %1 in the store").arg(request.serial));
    const qint64 loggerId = integer(logger, 0, 0);

    // The logger's first and last entries are its sessions' ends (every stored entry belongs to a
    // stored session).
    Result span = m_connection.exec(
        "SELECT min(start_ns), max(end_ns) FROM vantrel.sessions WHERE logger_id = $1", {Param(loggerId)});
    if (!span)
        return fail(report);
    if (isNull(span, 0, 0))
        return fail(report, QStringLiteral("the store holds no revolutions of logger %1").arg(request.serial));
    const qint64 firstNs = integer(span, 0, 0);
    const qint64 lastNs = integer(span, 0, 1);

    // The export's clamping, over the logger's entries.
    const qint64 a = request.from.toMSecsSinceEpoch();
    const qint64 b = request.to.toMSecsSinceEpoch();
    qint64 low = std::min(a, b);
    qint64 high = std::max(a, b);
    low = std::max(low, firstNs / kNanosPerMs);
    high = std::max(low, std::min(lastNs / kNanosPerMs, high));
    report.lowMs = low;
    report.highMs = high;

    const qint64 w = qint64(request.millisecondsPerBin) * kNanosPerMs;
    const qint64 lo = low * kNanosPerMs;
    const qint64 hi = high * kNanosPerMs;
    const qint64 first = lo - floorMod(lo, w);
    const qint64 last = hi - floorMod(hi, w);
    const qint64 bins = (last - first) / w + 1;
    report.firstBinMs = first / kNanosPerMs;
    report.counts.assign(size_t(bins), 0);

    const auto [fromNs, toNs] = nanosOfMilliseconds(low, high);
    // The server cannot tell how few intervals there are; with room for them in memory it adds up
    // in a hash table instead of sorting a month of entries on disk.
    if (!m_connection.command("BEGIN") || !m_connection.command("SET LOCAL work_mem = '64MB'"))
        return fail(report);
    // An entry in the range's last millisecond may lie a little past hi, never past its interval.
    Result sums = m_connection.exec(
        "SELECT least(greatest((at_ns - $2::bigint) / $3::bigint, 0), $4::bigint) AS k, sum(count) "
        "FROM vantrel.revolution_entries "
        "WHERE logger_id = $1 AND at_ns >= $5::bigint AND at_ns < $6::bigint "
        "GROUP BY k ORDER BY k",
        {Param(loggerId), Param(first), Param(w), Param(bins - 1), Param(fromNs), Param(toNs)});
    if (!sums || !m_connection.command("COMMIT")) {
        m_connection.command("ROLLBACK");
        return fail(report);
    }
    for (int r = 0; r < rows(sums); ++r) {
        const qint64 k = integer(sums, r, 0);
        const qint64 n = integer(sums, r, 1);
        report.counts[size_t(k)] = n;
        report.total += n;
    }

    // The unit and the volume per revolution, as the export takes them from one log.
    Result newest = m_connection.exec(
        "SELECT metadata->>'Meter Reading Unit', metadata->>'Meter Reading Start', "
        "metadata->>'Meter Reading End', revolutions FROM vantrel.sessions "
        "WHERE logger_id = $1 AND start_ns < $3::bigint AND end_ns >= $2::bigint "
        "ORDER BY start_ns DESC LIMIT 1",
        {Param(loggerId), Param(fromNs), Param(toNs)});
    if (!newest)
        return fail(report);
    const bool found = rows(newest) > 0;
    report.unit = request.unit;
    if (report.unit.isEmpty() && found)
        report.unit = text(newest, 0, 0);
    if (report.unit.isEmpty())
        report.unit = QStringLiteral("Gallons");
    if (request.unitsPerPulse) {
        report.unitsPerPulse = *request.unitsPerPulse;
    } else {
        bool ok = false;
        const double start = found ? text(newest, 0, 1).toDouble(&ok) : 0.0;
        const double initial = ok ? start : 0.0;
        const double end = found ? text(newest, 0, 2).toDouble(&ok) : 0.0;
        const double final = ok ? end : 100.0;
        const double revolutions = found ? double(integer(newest, 0, 3)) : 0.0;
        report.unitsPerPulse = (final - initial) / revolutions;
        if (!std::isfinite(report.unitsPerPulse) || report.unitsPerPulse <= 0.0) {
            return fail(report,
                QStringLiteral("the volume per revolution is invalid (%1 from readings %2 to %3 over %4 "
                               "revolutions); give --units-per-pulse")
                    .arg(report.unitsPerPulse)
                    .arg(initial)
                    .arg(final)
                    .arg(revolutions));
        }
    }
    report.ok = true;
    return report;
}

bool writeGroupedCsv(const Report &report, const QString &file)
{
    // A log of one entry per interval, framed by empty entries at the range's ends, gives the
    // export the same range and intervals; its writer then lays out the rows.
    PulseLog log;
    log.addPulsesNoSignal(TimeTypes::Epoch1970::NanosI64(report.lowMs * kNanosPerMs), 0);
    for (size_t k = 0; k < report.counts.size(); ++k) {
        qint64 n = report.counts[k];
        if (n == 0)
            continue;
        const qint64 ms = k == 0 ? report.lowMs : report.firstBinMs + qint64(k) * report.millisecondsPerBin;
        while (n > 0) {
            const quint32 part = quint32(std::min<qint64>(n, std::numeric_limits<quint32>::max()));
            log.addPulsesNoSignal(TimeTypes::Epoch1970::NanosI64(ms * kNanosPerMs), part);
            n -= part;
        }
    }
    log.addPulsesNoSignal(TimeTypes::Epoch1970::NanosI64(report.highMs * kNanosPerMs), 0);
    return log.exportGroupedCsv(file, report.millisecondsPerBin, report.unit, report.unitsPerPulse, 0.0, 0.0,
        QDateTime::fromMSecsSinceEpoch(report.lowMs, Qt::UTC),
        QDateTime::fromMSecsSinceEpoch(report.highMs, Qt::UTC));
}

} // namespace Store
