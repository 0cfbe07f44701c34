#include "XlsxExport.h"

#include "PulseLog.h"
#include "PulseLogCategory.h"

#include "LittleEndian.h"
#include "LocalTime.h"
#include "SafeSave.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <xlsxwriter.h>
#ifdef Q_OS_WIN
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// libxlsxwriter prints its own "[ERROR]" and "[WARNING]" lines on standard error. While a workbook is
// written, standard error goes to a temporary file; afterwards everything else that arrived there
// meanwhile is passed on, and the library's lines are dropped (the export reports its failure itself).
class LibraryStderr {
public:
    LibraryStderr()
        : m_lock(mutex())
    {
        m_capture = s_capture;
        if (!m_capture)
            return;
        std::fflush(stderr);
        std::rewind(m_capture);
        // The spare descriptor holds the real standard error meanwhile (dup2 needs no free slot).
        if (s_spare < 0 || dup2(2, s_spare) < 0)
            return;
        if (dup2(fileno(m_capture), 2) >= 0)
            m_redirected = true;
    }
    ~LibraryStderr()
    {
        if (!m_redirected)
            return;
        std::fflush(stderr);
        const long end = std::ftell(m_capture);
        dup2(s_spare, 2);
        std::rewind(m_capture);
        char line[1024];
        bool dropping = false;
        for (long at = 0; at < end && std::fgets(line, sizeof line, m_capture); at = std::ftell(m_capture)) {
            if (!dropping && std::strncmp(line, "[ERROR]", 7) != 0
                && std::strncmp(line, "[WARNING]", 9) != 0) {
                std::fputs(line, stderr);
                continue;
            }
            dropping = !std::strchr(line, '\n'); // the rest of a long library line
        }
    }
    LibraryStderr(const LibraryStderr &) = delete;
    LibraryStderr &operator=(const LibraryStderr &) = delete;

private:
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    // Opened when the program starts and kept: a workbook that fails for want of file descriptors
    // must not reach the terminal either.
    static std::FILE *const s_capture;
    static const int s_spare;
    std::lock_guard<std::mutex> m_lock;
    std::FILE *m_capture = nullptr;
    bool m_redirected = false;
};

std::FILE *const LibraryStderr::s_capture = std::tmpfile();
const int LibraryStderr::s_spare = dup(2);

// A zip file ends with its end-of-central-directory record; when the disk filled up while the library
// wrote the workbook, the record is missing or does not match the file's length (the library does
// not always notice).
bool zipIsComplete(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 22 || !f.seek(f.size() - 22))
        return false;
    const QByteArray tail = f.read(22);
    if (tail.size() != 22)
        return false;
    const auto *p = reinterpret_cast<const uint8_t *>(tail.constData());
    if (LittleEndian::readU32(p) != 0x06054b50)
        return false;
    const uint32_t directorySize = LittleEndian::readU32(p + 12);
    const uint32_t directoryOffset = LittleEndian::readU32(p + 16);
    if (directoryOffset == 0xFFFFFFFFu) // zip64: the sizes are in another record
        return true;
    return LittleEndian::readU16(p + 20) == 0
        && qint64(directoryOffset) + qint64(directorySize) + 22 == f.size();
}

lxw_datetime toLxw(const LocalDateTimeFields &f)
{
    lxw_datetime out;
    out.year = f.year;
    out.month = f.month;
    out.day = f.day;
    out.hour = f.hour;
    out.min = f.minute;
    out.sec = f.second + f.msec / 1000.0;
    return out;
}

struct Column {
    double width;
    lxw_format *format;
};

// What the sheets report back: the first library error, and how many sheets the workbook holds.
struct BookState {
    lxw_error error = LXW_NO_ERROR;
    int sheets = 0;
};

// One logical sheet that spills over onto numbered sheets when it reaches the row limit. Keeps the
// first error the library reports, which then fails the export.
class SheetSeries {
public:
    SheetSeries(lxw_workbook *wb, QString name, QStringList header, std::vector<Column> columns,
        lxw_format *bold, uint32_t rowLimit, BookState &state)
        : m_wb(wb)
        , m_name(std::move(name))
        , m_header(std::move(header))
        , m_columns(std::move(columns))
        , m_bold(bold)
        , m_rowLimit(std::max<uint32_t>(rowLimit, 2))
        , m_state(state)
    {
        openSheet();
    }
    ~SheetSeries() { checkRowFiles(); }
    SheetSeries(const SheetSeries &) = delete;
    SheetSeries &operator=(const SheetSeries &) = delete;

    // The sheet and row index of the next data row. False when the library could not add the sheet
    // (in constant-memory mode each sheet needs a temporary file): the error is kept, nothing written.
    bool nextRow(lxw_worksheet *&sheet, lxw_row_t &row)
    {
        if (m_sheet && m_row >= m_rowLimit)
            openSheet();
        sheet = m_sheet;
        row = m_row++;
        return sheet != nullptr;
    }

    // In constant-memory mode the rows go to one temporary file per sheet, and the library does not
    // check those writes: a full disk there would give a workbook with rows missing.
    void checkRowFiles()
    {
        for (lxw_worksheet *ws : m_sheets)
            if (ws->optimize_tmpfile
                && (std::fflush(ws->optimize_tmpfile) != 0 || std::ferror(ws->optimize_tmpfile)))
                check(LXW_ERROR_CREATING_TMPFILE);
    }

    void check(lxw_error e)
    {
        if (e != LXW_NO_ERROR && m_state.error == LXW_NO_ERROR)
            m_state.error = e;
    }

private:
    void openSheet()
    {
        ++m_part;
        const QString name = m_part == 1 ? m_name : QStringLiteral("%1 (%2)").arg(m_name).arg(m_part);
        m_sheet = workbook_add_worksheet(m_wb, name.toUtf8().constData());
        m_row = 1;
        if (!m_sheet) {
            check(LXW_ERROR_MEMORY_MALLOC_FAILED);
            return;
        }
        ++m_state.sheets;
        m_sheets.push_back(m_sheet);
        for (size_t c = 0; c < m_columns.size(); ++c)
            check(worksheet_set_column(
                m_sheet, lxw_col_t(c), lxw_col_t(c), m_columns[c].width, m_columns[c].format));
        for (int c = 0; c < m_header.size(); ++c)
            check(worksheet_write_string(m_sheet, 0, lxw_col_t(c), m_header[c].toUtf8().constData(), m_bold));
        worksheet_freeze_panes(m_sheet, 1, 0);
    }

    lxw_workbook *m_wb;
    QString m_name;
    QStringList m_header;
    std::vector<Column> m_columns;
    lxw_format *m_bold;
    uint32_t m_rowLimit;
    BookState &m_state;
    lxw_worksheet *m_sheet = nullptr;
    std::vector<lxw_worksheet *> m_sheets;
    lxw_row_t m_row = 1;
    int m_part = 0;
};

// What every sheet of one workbook shares: the workbook, its formats, the row limit, the first
// error, and the local-time conversion of its time stamps.
struct Book {
    lxw_workbook *wb;
    lxw_format *bold;
    lxw_format *tenths; // date and time to a tenth of a second
    lxw_format *seconds; // date and time to the second
    uint32_t rowLimit;
    BookState &state;
    LocalTimeConverter &localTime;
};

using Range = std::pair<qint64, qint64>;

// The fixed fields first, then the log's other metadata; the readings are those of the range.
void writeMetaDataSheet(Book &book, const PulseLog &log, const XlsxExport::Parameters &p,
    const std::pair<double, double> &readings)
{
    const QVariantMap meta = log.metaData();
    SheetSeries sheet(book.wb, QStringLiteral("MetaData"), {QStringLiteral("Name"), QStringLiteral("Value")},
        {{24, nullptr}, {48, nullptr}}, book.bold, book.rowLimit, book.state);
    const auto row = [&](const QString &name) {
        lxw_worksheet *ws = nullptr;
        lxw_row_t r = 0;
        if (!sheet.nextRow(ws, r))
            return;
        sheet.check(worksheet_write_string(ws, r, 0, name.toUtf8().constData(), nullptr));
        if (name == QLatin1String("Meter Reading Unit"))
            sheet.check(worksheet_write_string(ws, r, 1, p.unit.toUtf8().constData(), nullptr));
        else if (name == QLatin1String("Meter Reading Start"))
            sheet.check(worksheet_write_number(ws, r, 1, std::round(readings.first), nullptr));
        else if (name == QLatin1String("Meter Reading End"))
            sheet.check(worksheet_write_number(ws, r, 1, std::round(readings.second), nullptr));
        else
            sheet.check(
                worksheet_write_string(ws, r, 1, meta.value(name).toString().toUtf8().constData(), nullptr));
    };
    const QStringList fixed = log.fixedFieldNames();
    for (const QString &name : fixed)
        row(name);
    for (auto it = meta.cbegin(); it != meta.cend(); ++it)
        if (!fixed.contains(it.key()))
            row(it.key());
}

void writeGroupedSheet(Book &book, const PulseLog &log, const XlsxExport::Parameters &p, const Range &range)
{
    // The rate per minute (what the RK210 layout holds too) and the interval's volume, so that the
    // last column adds up to the volume of the range.
    SheetSeries sheet(book.wb, QStringLiteral("Grouped Intervals"),
        {QStringLiteral("Date Time"), QStringLiteral("Revolutions"), p.unit + QStringLiteral(" per minute"),
            p.unit},
        {{20, book.seconds}, {10, nullptr}, {18, nullptr}, {10, nullptr}}, book.bold, book.rowLimit,
        book.state);
    const std::vector<uint32_t> counts = log.binCounts(p.millisecondsPerBin, range.first, range.second);
    const qint64 start = PulseLog::binStartMs(range.first, p.millisecondsPerBin);
    const double perMinute = 60000.0 / double(p.millisecondsPerBin);
    for (size_t k = 0; k < counts.size(); ++k) {
        lxw_worksheet *ws = nullptr;
        lxw_row_t r = 0;
        if (!sheet.nextRow(ws, r))
            break;
        lxw_datetime dt = toLxw(book.localTime.fields(start + qint64(k) * p.millisecondsPerBin));
        sheet.check(worksheet_write_datetime(ws, r, 0, &dt, book.seconds));
        sheet.check(worksheet_write_number(ws, r, 1, double(counts[k]), nullptr));
        sheet.check(
            worksheet_write_number(ws, r, 2, perMinute * p.unitsPerPulse * double(counts[k]), nullptr));
        sheet.check(worksheet_write_number(ws, r, 3, double(counts[k]) * p.unitsPerPulse, nullptr));
    }
}

void writeRawSheet(Book &book, const PulseLog &log, const Range &range)
{
    SheetSeries sheet(book.wb, QStringLiteral("Raw Revolution Data"),
        {QStringLiteral("Date Time"), QStringLiteral("Revolutions")}, {{24, book.tenths}, {10, nullptr}},
        book.bold, book.rowLimit, book.state);
    log.forEachPulseInRange(range.first, range.second, [&](const PulseLog::TimestampedEntry &e) {
        lxw_worksheet *ws = nullptr;
        lxw_row_t r = 0;
        if (!sheet.nextRow(ws, r))
            return;
        lxw_datetime dt = toLxw(book.localTime.fields(e.timestamp));
        sheet.check(worksheet_write_datetime(ws, r, 0, &dt, book.tenths));
        sheet.check(worksheet_write_number(ws, r, 1, double(e.count), nullptr));
    });
}

void writeEnvironmentSheet(Book &book, const PulseLog &log, const Range &range)
{
    SheetSeries sheet(book.wb, QStringLiteral("Environment Data"),
        {QStringLiteral("Date Time"), QStringLiteral("Temperature \u00b0C"), QStringLiteral("Input Voltage")},
        {{20, book.seconds}, {14, nullptr}, {14, nullptr}}, book.bold, book.rowLimit, book.state);
    log.forEachEnvironmentReadingInRange(range.first, range.second,
        [&](TimeTypes::Epoch1970::NanosI64 t, const PulseLog::EnvironmentReading &reading) {
            lxw_worksheet *ws = nullptr;
            lxw_row_t r = 0;
            if (!sheet.nextRow(ws, r))
                return;
            lxw_datetime dt = toLxw(book.localTime.fields(t));
            sheet.check(worksheet_write_datetime(ws, r, 0, &dt, book.seconds));
            sheet.check(worksheet_write_number(ws, r, 1, double(reading.temperature), nullptr));
            sheet.check(worksheet_write_number(ws, r, 2, double(reading.voltage), nullptr));
        });
}

} // namespace

bool XlsxExport::write(const PulseLog &log, const Parameters &p, uint32_t rowLimit)
{
    const auto range = log.clampRange(p.rangeStart, p.rangeEnd);
    QDir().mkpath(QFileInfo(p.filename).absolutePath());
    if (p.millisecondsPerBin == 0)
        return false;

    // The workbook is written under a partial name beside the target and replaces it only when it
    // is complete, so a failed export never spoils an earlier file. The partial file is a new file
    // like any other (the umask's mode, or the replaced file's), so colleagues can open the result.
    SafeSave partial(p.filename);
    const QString partialName = partial.open() ? partial.handOverPartialFile() : QString();
    if (partialName.isEmpty()) {
        qCWarning(lcPulseLog).noquote()
            << QStringLiteral("XLSX error %1").arg(int(LXW_ERROR_CREATING_XLSX_FILE));
        return false;
    }
    const LibraryStderr quietLibrary;

    // Constant memory: rows stream to temporary files, so a long log does not have to fit in memory.
    lxw_workbook_options options {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *wb = workbook_new_opt(QFile::encodeName(partialName).constData(), &options);
    if (!wb) {
        qCWarning(lcPulseLog).noquote()
            << QStringLiteral("XLSX error %1").arg(int(LXW_ERROR_MEMORY_MALLOC_FAILED));
        return false;
    }
    lxw_format *bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_format *tenths = workbook_add_format(wb);
    format_set_num_format(tenths, "yyyy-mm-dd hh:mm:ss.0");
    lxw_format *seconds = workbook_add_format(wb);
    format_set_num_format(seconds, "yyyy-mm-dd hh:mm:ss");

    BookState state;
    LocalTimeConverter localTime;
    const auto readings = log.rangeReadings(range.first, range.second, p.initialReading, p.endReading);
    Book book {wb, bold, tenths, seconds, rowLimit, state, localTime};
    writeMetaDataSheet(book, log, p, readings);
    writeGroupedSheet(book, log, p, range);
    writeRawSheet(book, log, range);
    writeEnvironmentSheet(book, log, range);

    // Closing writes the file and frees the workbook whatever happens, except that a workbook without
    // sheets gets a default one there, and the library crashes when that fails as well. Such a
    // workbook (no sheet could be added at all) is abandoned unclosed instead.
    if (state.sheets > 0) {
        const lxw_error closed = workbook_close(wb);
        if (state.error == LXW_NO_ERROR)
            state.error = closed;
    }
    // The library does not always notice a write that failed (a full disk): the file must end in a
    // whole zip directory.
    if (state.error == LXW_NO_ERROR && !zipIsComplete(partialName))
        state.error = LXW_ERROR_ZIP_CLOSE;
    if (state.error != LXW_NO_ERROR) {
        qCWarning(lcPulseLog).noquote() << QStringLiteral("XLSX error %1").arg(int(state.error));
        return false;
    }
    if (!partial.commit()) {
        qCWarning(lcPulseLog).noquote() << "Failed to write" << p.filename << partial.errorString();
        return false;
    }
    return true;
}
