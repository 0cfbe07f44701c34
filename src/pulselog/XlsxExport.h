#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

class PulseLog;

// Writes a revolution log as a workbook with the sheets "MetaData", "Grouped Intervals",
// "Raw Revolution Data" and "Environment Data", each with a bold, frozen header row. A sheet that
// would pass the format's row limit continues on sheets named like it with " (2)", " (3)" ... and
// the same header row, so no row is ever dropped.
class XlsxExport {
public:
    // Rows 0 to 1,048,575 of a sheet: the header and 1,048,575 data rows.
    static constexpr uint32_t SheetRowLimit = 1048576;

    struct Parameters {
        QString filename;
        uint32_t millisecondsPerBin = 0;
        QString unit;
        double unitsPerPulse = 0.0;
        double initialReading = 0.0;
        double endReading = 0.0;
        QDateTime rangeStart;
        QDateTime rangeEnd;
    };

    // False, with the line "XLSX error " and the library's error number, when the workbook could not
    // be written; false without a file when millisecondsPerBin is 0. rowLimit (header included) is
    // only lowered by tests.
    static bool write(const PulseLog &log, const Parameters &parameters, uint32_t rowLimit = SheetRowLimit);
};
