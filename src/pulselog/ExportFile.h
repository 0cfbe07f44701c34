#pragma once

// The file of one text export: rows are formatted into a reusable byte buffer (no string per field)
// and written in large chunks to a temporary file beside the target, which replaces the target only
// when every write and the close succeeded. A failed export leaves an existing file as it was.

#include "LocalTime.h"
#include "SafeSave.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>

class ExportFile {
public:
    ExportFile() = default;
    ExportFile(const ExportFile &) = delete;
    ExportFile &operator=(const ExportFile &) = delete;

    // Creates the file's folder and opens the temporary file; logs "Failed to open <name> for
    // output" when it cannot.
    bool open(const QString &filename);
    // Writes what is buffered, then renames the temporary file over the target. On any failure the
    // temporary file is removed and the line "Failed to write <name> <reason>" logged.
    bool commit();

    void append(const char *bytes, size_t size);
    void append(const QByteArray &bytes) { append(bytes.constData(), size_t(bytes.size())); }
    template <size_t N> void appendLiteral(const char (&text)[N]) { append(text, N - 1); }
    void append(char c)
    {
        m_buffer.push_back(c);
        flushIfFull();
    }
    void endLine() { appendLiteral("\r\n"); }
    void appendUInt(uint64_t value);
    // Exactly as QString::number(value, 'f', decimals) writes it.
    void appendFixed(double value, int decimals);

    // Local date and time of a time stamp in milliseconds: "yyyy-MM-dd,HH:mm:ss" and, for the RK210
    // layout, "M/d/yyyy h:mm:ss". fields must be the converter's fields of ms.
    void appendIsoDateAndTime(int64_t ms, const LocalDateTimeFields &fields);
    void appendUsDateTime(int64_t ms, const LocalDateTimeFields &fields);
    // The milliseconds of the second divided by 1000 with one decimal ("0.3").
    void appendTenthsOfSecond(int msec);

    LocalTimeConverter &localTime() { return m_localTime; }

private:
    void flushIfFull()
    {
        if (m_buffer.size() >= kChunk)
            flush();
    }
    void flush();

    static constexpr size_t kChunk = size_t(1) << 20;
    SafeSave m_file;
    QString m_name;
    std::string m_buffer;
    bool m_writeFailed = false;
    LocalTimeConverter m_localTime;
};
