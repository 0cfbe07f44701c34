#pragma once

// Consumption of one logger per interval, added up by the server over the stored entries and
// written in the grouped CSV layout of `vantrel log export --format grouped`: for a range inside
// one logger's logs the two files are the same, byte for byte.
//
// The range is clamped to the logger's stored entries and divided into intervals exactly as the
// export divides a log: the first interval starts at the range's low end rounded down to a whole
// interval (since 1970 UTC), and every entry within the range (both ends included, compared in
// whole milliseconds) counts in its interval.

#include "StoreConnection.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace Store {

struct ReportRequest {
    QString serial;
    QDateTime from;
    QDateTime to;
    quint32 millisecondsPerBin = 10000;
    QString unit; // empty: the newest session's "Meter Reading Unit", else "Gallons"
    // Not given: as the export takes it from a log, from the newest session in the range: its
    // "Meter Reading Start" and "Meter Reading End" (0 and 100 when missing) over its revolutions.
    std::optional<double> unitsPerPulse;
};

struct Report {
    bool ok = false;
    Failure failure = Failure::None;
    QString error;
    qint64 lowMs = 0; // the clamped range
    qint64 highMs = 0;
    qint64 firstBinMs = 0;
    std::vector<qint64> counts; // per interval
    qint64 total = 0;
    QString unit;
    double unitsPerPulse = 0.0;
    quint32 millisecondsPerBin = 0;
};

class Reporter {
public:
    explicit Reporter(Connection &connection)
        : m_connection(connection)
    {
    }
    Report run(const ReportRequest &request);

private:
    Report fail(Report report, const QString &error = QString());
    Connection &m_connection;
};

// Writes the report as the grouped CSV export writes a log (through the same writer).
bool writeGroupedCsv(const Report &report, const QString &file);

// The smallest and the one-past-largest time stamp in ns whose whole milliseconds (truncated, as
// every export compares them) lie in [lowMs, highMs].
std::pair<qint64, qint64> nanosOfMilliseconds(qint64 lowMs, qint64 highMs);

} // namespace Store
