// The text exports of PulseLog: metadata, revolutions, environment and grouped CSV, and the RK210
// layout. Lines end in "\r\n" on every platform; text is in the platform's local 8-bit encoding.

#include "PulseLog.h"
#include "XlsxExport.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cmath>

namespace {

const QString kEol = QStringLiteral("\r\n");

// Creates the file's folder and opens it truncated, logging the failure.
bool openForExport(QFile &file, const QString &filename)
{
    QDir().mkpath(QFileInfo(filename).absolutePath());
    file.setFileName(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning().noquote() << "Failed to open" << filename << "for output";
        return false;
    }
    return true;
}

// Flushes and closes; a full disk or any other write error makes the export fail.
bool finishExport(QTextStream &out, QFile &file)
{
    out.flush();
    bool ok = out.status() == QTextStream::Ok;
    file.close();
    ok = ok && file.error() == QFileDevice::NoError;
    if (!ok)
        qWarning().noquote() << "Failed to write" << file.fileName() << file.errorString();
    return ok;
}

QDateTime localFromMs(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms);
}

QString dateAndTime(const QDateTime &dt)
{
    return dt.date().toString(Qt::ISODate) + QLatin1Char(',') + dt.time().toString(Qt::ISODate);
}

QString doubledQuotes(QString s)
{
    return s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
}
QString singleQuotes(QString s)
{
    return s.replace(QLatin1Char('"'), QLatin1Char('\''));
}

// A metadata field of the RK210 layout: quoted, its double quotes made single; nothing when empty.
QString rkField(const QVariantMap &meta, const QString &name)
{
    const QString value = meta.value(name).toString();
    if (value.isEmpty())
        return QString();
    return QLatin1Char('"') + singleQuotes(value) + QLatin1Char('"');
}

// The note line: the notes, then in braces every key that no other line of the layout shows (the
// logger's own fixed fields and any key beyond the fixed names).
QString rkNoteLine(const QVariantMap &meta, const QStringList &fixedNames)
{
    static const QStringList loggerFields {
        QStringLiteral("Logger Serial"),
        QStringLiteral("Logger Device Name"),
        QStringLiteral("Logger Job Name"),
    };
    QString body;
    const QString notes = meta.value(QStringLiteral("Notes")).toString();
    if (!notes.isEmpty())
        body += singleQuotes(notes);
    int pairs = 0;
    for (auto it = meta.cbegin(); it != meta.cend(); ++it) {
        if (fixedNames.contains(it.key()) && !loggerFields.contains(it.key()))
            continue;
        const QString value = it.value().toString();
        if (value.isEmpty())
            continue;
        body += pairs++ == 0 ? QStringLiteral(" {") : QStringLiteral(",");
        body += QStringLiteral("'%1':'%2'").arg(singleQuotes(it.key()), singleQuotes(value));
    }
    if (pairs > 0)
        body += QLatin1Char('}');
    if (notes.isEmpty() && pairs == 0)
        return QStringLiteral("Note,");
    return QStringLiteral("Note,\"") + body + QLatin1Char('"');
}

} // namespace

bool PulseLog::exportMetaDataCsv(const QString &filename)
{
    QFile file;
    if (!openForExport(file, filename))
        return false;
    QTextStream out(&file);
    const auto row = [&](const QString &name, const QString &value) {
        out << '"' << doubledQuotes(name) << "\",\"" << doubledQuotes(value) << '"' << kEol;
    };
    out << "Name,Value" << kEol;
    const QStringList fixed = fixedFieldNames();
    for (const QString &name : fixed)
        row(name, m_metaData.value(name).toString());
    for (auto it = m_metaData.cbegin(); it != m_metaData.cend(); ++it)
        if (!fixed.contains(it.key()))
            row(it.key(), it.value().toString());
    return finishExport(out, file);
}

bool PulseLog::exportPulsesCsv(
    const QString &filename, const QDateTime &rangeStart, const QDateTime &rangeEnd)
{
    const auto range = clampRange(rangeStart, rangeEnd);
    QFile file;
    if (!openForExport(file, filename))
        return false;
    QTextStream out(&file);
    out << "Date,Time,Subseconds,Revolutions" << kEol;
    forEachPulseInRange(range.first, range.second, [&](const TimestampedEntry &e) {
        const QDateTime dt = e.timestamp.toLocalDateTime();
        out << dateAndTime(dt) << ',' << QString::number(dt.time().msec() / 1000.0, 'f', 1) << ',' << e.count
            << kEol;
    });
    return finishExport(out, file);
}

bool PulseLog::exportEnvironmentCsv(
    const QString &filename, const QDateTime &rangeStart, const QDateTime &rangeEnd)
{
    const auto range = clampRange(rangeStart, rangeEnd);
    QFile file;
    if (!openForExport(file, filename))
        return false;
    QTextStream out(&file);
    out << QStringLiteral("Date,Time,Input Voltage,Temperature \u00b0C") << kEol;
    forEachEnvironmentReadingInRange(
        range.first, range.second, [&](TimeTypes::Epoch1970::NanosI64 t, const EnvironmentReading &r) {
            out << dateAndTime(t.toLocalDateTime()) << ',' << QString::number(double(r.voltage), 'f', 6)
                << ',' << QString::number(double(r.temperature), 'f', 6) << kEol;
        });
    return finishExport(out, file);
}

bool PulseLog::exportGroupedCsv(const QString &filename, quint32 millisecondsPerBin, const QString &unit,
    double unitsPerPulse, double initialReading, double endReading, const QDateTime &rangeStart,
    const QDateTime &rangeEnd)
{
    Q_UNUSED(initialReading)
    Q_UNUSED(endReading)
    const auto range = clampRange(rangeStart, rangeEnd);
    QFile file;
    if (!openForExport(file, filename))
        return false;
    if (m_entries.empty() || millisecondsPerBin == 0)
        return false; // the file stays empty
    QTextStream out(&file);
    out << "Date,Time,Revolutions," << unit << kEol;
    const std::vector<uint32_t> counts = binCounts(millisecondsPerBin, range.first, range.second);
    const qint64 start = binStartMs(range.first, millisecondsPerBin);
    for (size_t k = 0; k < counts.size(); ++k) {
        const uint32_t n = counts[k];
        out << dateAndTime(localFromMs(start + qint64(k) * millisecondsPerBin)) << ',' << n << ','
            << QString::number(double(n) * unitsPerPulse, 'f', 6) << kEol;
    }
    return finishExport(out, file);
}

bool PulseLog::exportRK210(const QString &filename, quint32 millisecondsPerBin, const QString &unit,
    double unitsPerPulse, double initialReading, double endReading, const QDateTime &rangeStart,
    const QDateTime &rangeEnd)
{
    const auto range = clampRange(rangeStart, rangeEnd);
    QFile file;
    if (!openForExport(file, filename))
        return false;
    if (millisecondsPerBin == 0)
        return false; // the file stays empty

    const std::vector<uint32_t> counts = binCounts(millisecondsPerBin, range.first, range.second);
    const qint64 start = binStartMs(range.first, millisecondsPerBin);
    uint64_t total = 0;
    for (uint32_t n : counts)
        total += n;
    const auto readings = interpolatedReadings(range.first, range.second, initialReading, endReading);
    // Halves away from zero; llround stays defined for readings no integer can hold.
    const qint64 rb = std::llround(readings.first);
    const qint64 re = std::llround(readings.second);

    QTextStream out(&file);
    const QVariantMap &m = m_metaData;
    out << "RK210 Data Export,V4.5.0.174" << kEol;
    out << "," << kEol;
    out << "CustomerID," << rkField(m, QStringLiteral("Customer ID")) << kEol;
    out << "CustomerName," << rkField(m, QStringLiteral("Customer Name")) << kEol;
    out << "Address," << rkField(m, QStringLiteral("Customer Address")) << kEol;
    out << "City," << rkField(m, QStringLiteral("Customer City")) << kEol;
    out << "State," << rkField(m, QStringLiteral("Customer State")) << kEol;
    out << "PostalCode," << rkField(m, QStringLiteral("Customer Postal Code")) << kEol;
    out << "PhoneNumber," << rkField(m, QStringLiteral("Customer Phone Number")) << kEol;
    out << rkNoteLine(m, fixedFieldNames()) << kEol;
    out << "," << kEol;
    out << "Make," << rkField(m, QStringLiteral("Meter Make")) << kEol;
    out << "Model," << rkField(m, QStringLiteral("Meter Model")) << kEol;
    out << "Size," << rkField(m, QStringLiteral("Meter Size")) << kEol;
    out << "Unit," << unit << kEol;
    out << "StorageInterval," << millisecondsPerBin / 1000 << kEol;
    out << "NumberOfIntervals," << quint64(counts.size()) << kEol;
    out << "TotalTime," << kEol;
    out << "BeginReading,\"" << rb << '"' << kEol;
    out << "EndReading,\"" << re << '"' << kEol;
    out << "RegVolume," << (re - rb) << kEol;
    out << "RKVolume," << double(total) * unitsPerPulse << kEol; // the stream's default: 6 significant digits
    out << "ConvFactor,1" << kEol;
    out << "," << kEol;
    out << "DateTimeStamp,RateData" << kEol;
    const double perMinute = 60000.0 / double(millisecondsPerBin);
    for (size_t k = 0; k < counts.size(); ++k) {
        out << localFromMs(start + qint64(k) * millisecondsPerBin)
                   .toString(QStringLiteral("M/d/yyyy h:mm:ss"))
            << ',' << QString::number(double(counts[k]) * perMinute * unitsPerPulse, 'f', 5) << kEol;
    }
    return finishExport(out, file);
}

bool PulseLog::exportXLSX(const QString &filename, quint32 millisecondsPerBin, const QString &unit,
    double unitsPerPulse, double initialReading, double endReading, const QDateTime &rangeStart,
    const QDateTime &rangeEnd)
{
    XlsxExport::Parameters p;
    p.filename = filename;
    p.millisecondsPerBin = millisecondsPerBin;
    p.unit = unit;
    p.unitsPerPulse = unitsPerPulse;
    p.initialReading = initialReading;
    p.endReading = endReading;
    p.rangeStart = rangeStart;
    p.rangeEnd = rangeEnd;
    return XlsxExport::write(*this, p);
}
