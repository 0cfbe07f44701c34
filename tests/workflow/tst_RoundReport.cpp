// The round report's files: lines a spreadsheet reads as written, the day's files kept whole when
// something fails, and no line lost when several writers append at once.

#include "RoundReport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

namespace {
// Alerts stay empty here, so the CSV line ends with a bare comma. The numbers are ones the CSV
// must convert: 3600 mV becomes 3.60, 3600000 ms becomes 3600.0 and a fraction of 0.25 becomes
// 25.0.
RoundEntry entry(const QDateTime &time, const QString &serial)
{
    RoundEntry e;
    e.time = time;
    e.serialNumber = serial;
    e.deviceName = "Pump 3";
    e.jobName = "Main St";
    e.sessionsFetched = QStringList {"Pump_3_0007_Main_St.rlog", "Pump_3_0008_Main_St.rlog"};
    e.revolutionsFetched = 12345;
    e.batteryMilliVolts = 3600;
    e.skewBeforeMs = 3600000;
    // -0.04 s rounds to zero at one decimal, and the expected cell is 0.0 without a minus sign.
    e.skewAfterMs = -40;
    e.flashUsedFraction = 0.25;
    return e;
}
QByteArray contents(const QString &path)
{
    // A file that can't be opened reads as empty, so a missing CSV fails the comparison with its
    // expected text instead of stopping the test here.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Local time in the test's zone (America/New_York, set by CTest).
QDateTime local(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}
} // namespace

class tst_RoundReport : public QObject {
    Q_OBJECT
private slots:
    void append_writesTheDaysCsvAndJson_andReadsThemBack()
    {
        QTemporaryDir dir;
        RoundEntry first = entry(local(2026, 12, 31, 9, 5), "VL000042");
        RoundEntry second = entry(local(2026, 12, 31, 14, 30), "VL000043");
        // One name with everything that upsets a CSV cell: a leading = that a spreadsheet would
        // run as a formula, quotes, a comma and a line break. The CSV puts an apostrophe in front
        // and quotes the cell, but the entry read back must equal this one, without the
        // apostrophe.
        second.deviceName = "=HYPERLINK(\"x\"),\nnext";
        second.sessionsFetched.clear();
        second.revolutionsFetched = 0;
        // -1 stands for "not read" and leaves the cell empty, while the zero revolutions above are
        // a real value and are written as 0.
        second.batteryMilliVolts = -1;
        second.flashUsedFraction = -1;
        second.alerts = QStringList {"Battery: not read", "1 session not downloaded"};
        // 23:30 local is the next day in UTC: the technician's day decides the file.
        const RoundEntry late = entry(local(2026, 12, 31, 23, 30), "VL000044");
        QString error;
        QVERIFY2(RoundReport::append(dir.path(), first, &error), qPrintable(error));
        QVERIFY2(RoundReport::append(dir.path(), second, &error), qPrintable(error));
        QVERIFY2(RoundReport::append(dir.path(), late, &error), qPrintable(error));

        QCOMPARE(contents(RoundReport::csvPath(dir.path(), QDate(2026, 12, 31))),
            QByteArray("Time,Serial Number,Device Name,Job Name,Sessions Fetched,Revolutions Fetched,Battery (V),"
                       "Skew Before (s),Skew After (s),Flash Used (%),Alerts\n"
                       "2026-12-31 09:05:00,VL000042,Pump 3,Main St,Pump_3_0007_Main_St.rlog; "
                       "Pump_3_0008_Main_St.rlog,12345,3.60,3600.0,0.0,25.0,\n"
                       "2026-12-31 14:30:00,VL000043,\"'=HYPERLINK(\"\"x\"\"),\nnext\",Main St,,0,,3600.0,0.0,,"
                       "Battery: not read; 1 session not downloaded\n"
                       "2026-12-31 23:30:00,VL000044,Pump 3,Main St,Pump_3_0007_Main_St.rlog; "
                       "Pump_3_0008_Main_St.rlog,12345,3.60,3600.0,0.0,25.0,\n"));
        // 23:30 in New York in December is 04:30 UTC on 1 January, so a file named by the UTC date
        // would show up here.
        QVERIFY(!QFile::exists(RoundReport::csvPath(dir.path(), QDate(2027, 1, 1))));

        QVector<RoundEntry> read;
        QVERIFY2(RoundReport::read(dir.path(), QDate(2026, 12, 31), &read, &error), qPrintable(error));
        QCOMPARE(read.size(), 3);
        QVERIFY(read.at(0) == first);
        QVERIFY(read.at(1) == second);
        QVERIFY(read.at(2) == late);
        // A day without a report is no error: read succeeds and must also clear the three entries
        // left in the vector by the call before.
        QVERIFY(RoundReport::read(dir.path(), QDate(2026, 12, 30), &read, &error));
        QVERIFY(read.isEmpty());
    }

    // A damaged day file is never overwritten: the lines in it would be gone.
    void damagedJson_refusesTheAppend_andKeepsBothFiles()
    {
        QTemporaryDir dir;
        const RoundEntry e = entry(local(2026, 12, 31, 9, 0), "VL000042");
        QVERIFY(RoundReport::append(dir.path(), e));
        const QString json = RoundReport::jsonPath(dir.path(), QDate(2026, 12, 31));
        // Taken after the one good append, so the comparison at the end shows that the refused
        // append left no line in the CSV either.
        const QByteArray csvBefore = contents(RoundReport::csvPath(dir.path(), QDate(2026, 12, 31)));
        QFile f(json);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[{\"time\": ");
        // Closing flushes the cut-off text to disk; append opens the file by itself and must find
        // the damage there.
        f.close();
        QString error;
        QVERIFY(!RoundReport::append(dir.path(), e, &error));
        QVERIFY2(error.contains("damaged"), qPrintable(error));
        QCOMPARE(contents(json), QByteArray("[{\"time\": "));
        QCOMPARE(contents(RoundReport::csvPath(dir.path(), QDate(2026, 12, 31))), csvBefore);
    }

    // Eight writers (the tool's connections) at once: every line lands exactly once.
    void concurrentAppends_loseNoLine()
    {
        QTemporaryDir dir;
        const QDateTime at = local(2026, 12, 31, 10, 0);
        QList<int> writers {0, 1, 2, 3, 4, 5, 6, 7};
        // Workers count failures instead of using QVERIFY, which would merely return from the
        // lambda; the test's own thread checks the count once blockingMap has returned.
        QAtomicInt failed = 0;
        QtConcurrent::blockingMap(writers, [&](int w) {
            // 8 writers x 4 entries give 32 different serials, VL0-0 to VL7-3, with one shared
            // time so that they compete for the same day's files.
            for (int i = 0; i < 4; ++i)
                if (!RoundReport::append(dir.path(), entry(at, QStringLiteral("VL%1-%2").arg(w).arg(i))))
                    failed.fetchAndAddRelaxed(1);
        });
        QCOMPARE(int(failed), 0);
        QVector<RoundEntry> read;
        QVERIFY(RoundReport::read(dir.path(), at.date(), &read));
        // 32 entries alone could hide a lost line behind one written twice; 32 different serials
        // rule that out.
        QSet<QString> serials;
        for (const RoundEntry &e : read)
            serials.insert(e.serialNumber);
        QCOMPARE(read.size(), 32);
        QCOMPARE(serials.size(), 32);
        // Counting pieces between line breaks works because no field of these entries contains
        // one.
        const QList<QByteArray> csvLines = contents(RoundReport::csvPath(dir.path(), at.date())).split('\n');
        QCOMPARE(csvLines.size(), 1 + 32 + 1); // header, lines, the final empty piece
    }
};

QTEST_GUILESS_MAIN(tst_RoundReport)
#include "tst_RoundReport.moc"
