// The text exports of PulseLog: metadata, revolutions, environment and grouped CSV, and the RK210
// layout. Lines end in "\r\n" on every platform; text is in the platform's local 8-bit encoding.

#include "ExportFile.h"
#include "FileNames.h"
#include "PulseLog.h"
#include "XlsxExport.h"

#include <QRegularExpression>
#include <QTextStream>
#include <cmath>

namespace {

const QString kEol = QStringLiteral("\r\n");

// Text that is not row data (headers, metadata, the RK210 preamble) goes through a text stream in the
// platform's local 8-bit encoding, as a text file would.
class TextBlock {
public:
    // The stream writes straight into m_bytes, so the two share one buffer and text needs no extra
    // copy.
    TextBlock()
        : m_stream(&m_bytes, QIODevice::WriteOnly)
    {
    }
    template <typename T> TextBlock &operator<<(const T &v)
    {
        m_stream << v;
        return *this;
    }
    const QByteArray &bytes()
    {
        // QTextStream holds text in a buffer of its own; without the flush the end of the text
        // could be missing from the bytes returned.
        m_stream.flush();
        return m_bytes;
    }

private:
    // Declared before the stream because members are constructed in this order and destroyed in
    // reverse: the stream's target exists for the stream's whole life.
    QByteArray m_bytes;
    QTextStream m_stream;
};

// A spreadsheet reads a cell that starts with one of these as a formula ("-" unless the cell is a
// number): such a text is written after a single quote, which spreadsheets show as text.
QString asSpreadsheetText(const QString &s)
{
    static const QRegularExpression negativeNumber(
        QStringLiteral("^-(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?$"));
    if (s.isEmpty())
        return s;
    const QChar c = s.front();
    const bool formula = c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('@')
        || c == QLatin1Char('\t') || c == QLatin1Char('\r')
        || (c == QLatin1Char('-') && !negativeNumber.match(s).hasMatch());
    return formula ? QLatin1Char('\'') + s : s;
}

// A unit as one field of one line: control characters (line breaks too) and the layouts'
// separators (comma, double quote) become spaces, runs of white space one.
QString oneLineUnit(QString unit)
{
    for (QChar &c : unit) {
        if (FileNames::isControlCharacter(c) || c == QLatin1Char(',') || c == QLatin1Char('"'))
            c = QLatin1Char(' ');
    }
    return unit.simplified();
}

QString doubledQuotes(QString s)
{
    return s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
}
// A text of the RK210 layout, whose reader takes each line by its place: double quotes made single,
// control characters (a line break would shift every later line) made spaces.
QString singleQuotes(QString s)
{
    for (QChar &c : s) {
        if (c == QLatin1Char('"'))
            c = QLatin1Char('\'');
        else if (FileNames::isControlCharacter(c))
            c = QLatin1Char(' ');
    }
    return s;
}

// A metadata field of the RK210 layout: quoted, as singleQuotes makes it; nothing when empty.
QString rkField(const QVariantMap &meta, const QString &name)
{
    // A missing key yields an invalid variant, whose text is empty, so a missing field and an
    // empty one give the same result.
    const QString value = meta.value(name).toString();
    if (value.isEmpty())
        return QString();
    return QLatin1Char('"') + singleQuotes(value) + QLatin1Char('"');
}

// The note line: the notes, then in braces every key that no other line of the layout shows (the
// logger's own fixed fields and any key beyond the fixed names).
QString rkNoteLine(const QVariantMap &meta, const QStringList &fixedNames)
{
    // These count as fixed names but have no line of their own in the layout, so the loop below
    // must let them through.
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
    // The map iterates in ascending key order, so the pairs come out in the same order for the
    // same metadata.
    for (auto it = meta.cbegin(); it != meta.cend(); ++it) {
        if (fixedNames.contains(it.key()) && !loggerFields.contains(it.key()))
            continue;
        const QString value = it.value().toString();
        if (value.isEmpty())
            continue;
        // The first pair opens the brace and later ones add a comma. Notes n with keys A=1 and B=2
        // give n {'A':'1','B':'2'}; skipped keys do not raise the count, so no stray comma
        // appears.
        body += pairs++ == 0 ? QStringLiteral(" {") : QStringLiteral(",");
        // The two-argument arg() replaces both markers in one pass, so a "%2" inside a key is kept
        // as text and not filled with the value.
        body += QStringLiteral("'%1':'%2'").arg(singleQuotes(it.key()), singleQuotes(value));
    }
    if (pairs > 0)
        body += QLatin1Char('}');
    if (notes.isEmpty() && pairs == 0)
        return QStringLiteral("Note,");
    return QStringLiteral("Note,\"") + body + QLatin1Char('"');
}

} // namespace

PulseLog::RangeCounts PulseLog::rangeCounts(qint64 lowMs, qint64 highMs) const
{
    RangeCounts c;
    entries().walkFrom(0, [&](const TimestampedEntry &e) {
        const qint64 ms = e.timestamp.toMSecsSinceEpoch();
        if (ms < lowMs)
            c.before += e.count;
        else if (ms <= highMs)
            c.inside += e.count;
        c.all += e.count;
        return true;
    });
    return c;
}

std::pair<double, double> PulseLog::spreadReadings(
    const RangeCounts &counts, double initialReading, double endReading)
{
    if (counts.all == 0)
        return {initialReading, endReading};
    const double volume = endReading - initialReading;
    const double begin = initialReading + volume * (double(counts.before) / double(counts.all));
    return {begin, begin + volume * (double(counts.inside) / double(counts.all))};
}

std::pair<double, double> PulseLog::rangeReadings(
    qint64 lowMs, qint64 highMs, double initialReading, double endReading) const
{
    return spreadReadings(rangeCounts(lowMs, highMs), initialReading, endReading);
}

bool PulseLog::exportMetaDataCsv(const QString &filename)
{
    ExportFile file;
    if (!file.open(filename))
        return false;
    TextBlock out;
    const auto row = [&](const QString &name, const QString &value) {
        out << '"' << doubledQuotes(asSpreadsheetText(name)) << "\",\""
            << doubledQuotes(asSpreadsheetText(value)) << '"' << kEol;
    };
    out << "Name,Value" << kEol;
    const QStringList fixed = fixedFieldNames();
    for (const QString &name : fixed)
        row(name, m_metaData.value(name).toString());
    for (auto it = m_metaData.cbegin(); it != m_metaData.cend(); ++it)
        if (!fixed.contains(it.key()))
            row(it.key(), it.value().toString());
    file.append(out.bytes());
    return file.commit();
}

bool PulseLog::exportPulsesCsv(
    const QString &filename, const QDateTime &rangeStart, const QDateTime &rangeEnd)
{
    const auto range = clampRange(rangeStart, rangeEnd);
    ExportFile file;
    if (!file.open(filename))
        return false;
    file.appendLiteral("Date,Time,Subseconds,Revolutions\r\n");
    forEachPulseInRange(range.first, range.second, [&](const TimestampedEntry &e) {
        // The row is put together here and appended at once: this is the longest export.
        const int64_t ms = e.timestamp.toMSecsSinceEpoch();
        char row[ExportFile::DateTimeMax + 32];
        char *p = file.putIsoDateAndTime(row, ms);
        *p++ = ',';
        p = ExportFile::putTenthsOfSecond(p, ms);
        *p++ = ',';
        p = ExportFile::putUInt(p, e.count);
        *p++ = '\r';
        *p++ = '\n';
        file.append(row, size_t(p - row));
    });
    return file.commit();
}

bool PulseLog::exportEnvironmentCsv(
    const QString &filename, const QDateTime &rangeStart, const QDateTime &rangeEnd)
{
    const auto range = clampRange(rangeStart, rangeEnd);
    ExportFile file;
    if (!file.open(filename))
        return false;
    TextBlock header;
    header << QStringLiteral("Date,Time,Input Voltage,Temperature \u00b0C") << kEol;
    file.append(header.bytes());
    forEachEnvironmentReadingInRange(
        range.first, range.second, [&](TimeTypes::Epoch1970::NanosI64 t, const EnvironmentReading &r) {
            const int64_t ms = t.toMSecsSinceEpoch();
            file.appendIsoDateAndTime(ms);
            file.append(',');
            file.appendFixed(double(r.voltage), 6);
            file.append(',');
            file.appendFixed(double(r.temperature), 6);
            file.endLine();
        });
    return file.commit();
}

bool PulseLog::exportGroupedCsv(const QString &filename, quint32 millisecondsPerBin, const QString &unit,
    double unitsPerPulse, double initialReading, double endReading, const QDateTime &rangeStart,
    const QDateTime &rangeEnd)
{
    Q_UNUSED(initialReading)
    Q_UNUSED(endReading)
    const auto range = clampRange(rangeStart, rangeEnd);
    if (entries().empty() || millisecondsPerBin == 0)
        return false; // nothing is written, an existing file stays as it was
    ExportFile file;
    if (!file.open(filename))
        return false;
    TextBlock header;
    header << "Date,Time,Revolutions," << asSpreadsheetText(oneLineUnit(unit)) << kEol;
    file.append(header.bytes());
    const std::vector<uint32_t> counts = binCounts(millisecondsPerBin, range.first, range.second);
    const qint64 start = binStartMs(range.first, millisecondsPerBin);
    for (size_t k = 0; k < counts.size(); ++k) {
        const uint32_t n = counts[k];
        const int64_t ms = start + qint64(k) * millisecondsPerBin;
        file.appendIsoDateAndTime(ms);
        file.append(',');
        file.appendUInt(n);
        file.append(',');
        file.appendFixed(double(n) * unitsPerPulse, 6);
        file.endLine();
    }
    return file.commit();
}

bool PulseLog::exportRK210(const QString &filename, quint32 millisecondsPerBin, const QString &unit,
    double unitsPerPulse, double initialReading, double endReading, const QDateTime &rangeStart,
    const QDateTime &rangeEnd)
{
    const auto range = clampRange(rangeStart, rangeEnd);
    if (millisecondsPerBin == 0)
        return false; // nothing is written, an existing file stays as it was
    ExportFile file;
    if (!file.open(filename))
        return false;

    const std::vector<uint32_t> counts = binCounts(millisecondsPerBin, range.first, range.second);
    const qint64 start = binStartMs(range.first, millisecondsPerBin);
    uint64_t total = 0;
    for (uint32_t n : counts)
        total += n;
    const auto readings = rangeReadings(range.first, range.second, initialReading, endReading);
    // Halves away from zero; llround stays defined for readings no integer can hold.
    const qint64 rb = std::llround(readings.first);
    const qint64 re = std::llround(readings.second);

    TextBlock out;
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
    out << "Unit," << oneLineUnit(unit) << kEol;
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
    file.append(out.bytes());
    const double perMinute = 60000.0 / double(millisecondsPerBin);
    for (size_t k = 0; k < counts.size(); ++k) {
        const int64_t ms = start + qint64(k) * millisecondsPerBin;
        file.appendUsDateTime(ms);
        file.append(',');
        file.appendFixed(double(counts[k]) * perMinute * unitsPerPulse, 5);
        file.endLine();
    }
    return file.commit();
}

// Passes the arguments on as they are: the range is not clamped and the bin width not checked at
// this point, unlike in the text exports. The result is that of XlsxExport::write().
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
