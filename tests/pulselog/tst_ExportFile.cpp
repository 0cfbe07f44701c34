// Runs with TZ=Europe/Berlin (set by CTest): the dates and times of the text exports, made once per
// local day, are QDateTime's own texts across daylight-saving changes, midnights and odd years.
#include "ExportFile.h"

#include <QTemporaryDir>
#include <QtTest>
#include <random>

namespace {

int64_t utcMs(const char *iso)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    t.setTimeSpec(Qt::UTC);
    return t.toMSecsSinceEpoch();
}

} // namespace

class tst_ExportFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCOMPARE(qgetenv("TZ"), QByteArray("Europe/Berlin"));
        QVERIFY2(QTimeZone::systemTimeZone().hasDaylightTime(), "the zone database (tzdata) is missing");
    }

    void datesAndTimes_areQDateTimesTexts_data()
    {
        QTest::addColumn<QVector<qint64>>("times");
        // Around both changes of 2024 and the midnights beside them, a millisecond apart at the edges.
        QVector<qint64> changes;
        for (const char *iso : {"2024-03-30T22:59:59.999", "2024-03-30T23:00:00.000",
                 "2024-03-31T00:59:59.999", "2024-03-31T01:00:00.000", "2024-03-31T21:59:59.999",
                 "2024-03-31T22:00:00.000", "2024-10-26T21:59:59.999", "2024-10-26T22:00:00.000",
                 "2024-10-27T00:30:00.000", "2024-10-27T00:59:59.999", "2024-10-27T01:00:00.000",
                 "2024-10-27T01:30:00.000", "2024-10-27T22:59:59.999", "2024-10-27T23:00:00.000"})
            changes << utcMs(iso);
        QTest::newRow("daylight-saving changes") << changes;
        // Years Qt writes without padding or with a sign, and the first and last plain ones.
        QTest::newRow("odd years") << QVector<qint64> {utcMs("0999-12-31T22:59:59.000"),
            utcMs("0999-12-31T23:00:00.000"), utcMs("1969-12-31T23:59:59.900"),
            utcMs("9999-12-31T22:59:59.000"), utcMs("9999-12-31T23:00:00.000")};
        // A year of rows a few minutes to hours apart, in order (as the exports write them).
        std::mt19937_64 rng(11);
        QVector<qint64> year;
        for (qint64 t = utcMs("2023-12-31T12:00:00.000"); t < utcMs("2025-01-01T12:00:00.000");
             t += qint64(rng() % 20000000))
            year << t;
        QTest::newRow("a year in order") << year;
        // Out of order the day's text must still follow the day.
        QVector<qint64> shuffled = year.mid(0, 2000);
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        QTest::newRow("out of order") << shuffled;
    }
    void datesAndTimes_areQDateTimesTexts()
    {
        QFETCH(QVector<qint64>, times);
        QTemporaryDir dir;
        const QString path = dir.filePath("rows.csv");
        ExportFile file;
        QVERIFY(file.open(path));
        QByteArray expected;
        for (qint64 ms : times) {
            file.appendIsoDateAndTime(ms);
            file.append(',');
            file.appendTenthsOfSecond(ms);
            file.append(',');
            file.appendUsDateTime(ms);
            file.endLine();
            const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms);
            expected += (dt.date().toString(Qt::ISODate) + ',' + dt.time().toString(Qt::ISODate) + ','
                + QString::number(dt.time().msec() / 1000.0, 'f', 1) + ','
                + dt.toString(QStringLiteral("M/d/yyyy h:mm:ss")) + "\r\n")
                            .toLatin1();
        }
        QVERIFY(file.commit());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray got = f.readAll();
        if (got != expected)
            QCOMPARE(QString::fromLatin1(got).split("\r\n"), QString::fromLatin1(expected).split("\r\n"));
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(tst_ExportFile)
#include "tst_ExportFile.moc"
