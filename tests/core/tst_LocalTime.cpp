// Runs with TZ=Europe/Berlin (set by CTest), a zone with daylight-saving changes in both directions.
#include "LocalTime.h"

#include <QtTest>
#include <random>

namespace {

// The text has no zone mark, so it is first parsed as local time. Setting the spec to UTC then
// keeps the date and clock digits and changes only their meaning; converting instead would shift
// them by the Berlin offset.
int64_t utcMs(const char *iso)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    t.setTimeSpec(Qt::UTC);
    return t.toMSecsSinceEpoch();
}

QString text(const LocalDateTimeFields &f)
{
    return QString::asprintf(
        "%04d-%02d-%02d %02d:%02d:%02d.%03d", f.year, f.month, f.day, f.hour, f.minute, f.second, f.msec);
}

// The reference answer: QDateTime converts to the system zone by itself. The pattern gives the
// same layout as text(), so the two strings can be compared directly.
QString viaQDateTime(int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

class tst_LocalTime : public QObject {
    Q_OBJECT
private slots:
    // The local times below hold for Berlin only. A failure here makes QtTest skip the other
    // slots, so a wrong zone shows up as one clear error.
    void initTestCase()
    {
        QCOMPARE(qgetenv("TZ"), QByteArray("Europe/Berlin"));
        QVERIFY2(QTimeZone::systemTimeZone().hasDaylightTime(), "the zone database (tzdata) is missing");
    }

    // Berlin is one hour ahead of UTC in winter and two in summer, so 00:30 and 01:30 UTC on 27
    // October both read 02:30.
    void daylightSavingChanges_data()
    {
        QTest::addColumn<QString>("utc");
        QTest::addColumn<QString>("local");
        // Spring forward: 02:00 local becomes 03:00 (01:00 UTC).
        QTest::newRow("last ms of winter time") << "2024-03-31T00:59:59.999"
                                                << "2024-03-31 01:59:59.999";
        QTest::newRow("first ms of summer time") << "2024-03-31T01:00:00.000"
                                                 << "2024-03-31 03:00:00.000";
        // Fall back: 03:00 local becomes 02:00 again (01:00 UTC); 02:30 happens twice.
        QTest::newRow("first 02:30, summer time") << "2024-10-27T00:30:00.000"
                                                  << "2024-10-27 02:30:00.000";
        QTest::newRow("last ms of summer time") << "2024-10-27T00:59:59.999"
                                                << "2024-10-27 02:59:59.999";
        QTest::newRow("first ms of winter time") << "2024-10-27T01:00:00.000"
                                                 << "2024-10-27 02:00:00.000";
        QTest::newRow("second 02:30, winter time") << "2024-10-27T01:30:00.000"
                                                   << "2024-10-27 02:30:00.000";
        // One hour ahead although it is July: there was no summer time in Germany in 1969.
        QTest::newRow("before 1970") << "1969-07-20T20:17:40.250"
                                     << "1969-07-20 21:17:40.250";
        QTest::newRow("leap day") << "2024-02-29T23:00:00.000"
                                  << "2024-03-01 00:00:00.000";
    }
    void daylightSavingChanges()
    {
        QFETCH(QString, utc);
        QFETCH(QString, local);
        const int64_t ms = utcMs(qPrintable(utc));
        // A new converter has nothing cached, so this checks the first lookup.
        LocalTimeConverter converter;
        QCOMPARE(text(converter.fields(ms)), local);
        QCOMPARE(viaQDateTime(ms), local);
        // The same answer from a converter whose cached span lies on the other side of the change.
        LocalTimeConverter warm;
        // 200 days lead into the other half of the year on both sides. In milliseconds that is
        // 17,280,000,000, too large for 32 bits, hence the LL.
        warm.fields(ms - 200LL * 86400000);
        warm.fields(ms + 200LL * 86400000);
        QCOMPARE(text(warm.fields(ms)), local);
        QCOMPARE(warm.toString(ms, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), local);
        // A pattern with unpadded numbers and a 12-hour clock, where the expected text comes from
        // QDateTime itself.
        QCOMPARE(warm.toString(ms, QStringLiteral("M/d/yy h:mm AP")),
            QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("M/d/yy h:mm AP")));
    }

    // Time stamps in order and out of order, across many years and transitions: always QDateTime's
    // answer.
    void sweep_matchesQDateTime()
    {
        // One converter serves both loops, so what it cached for one time must not spoil the
        // answer for the next.
        LocalTimeConverter converter;
        const int64_t from = utcMs("2019-12-31T12:00:00.000");
        const int64_t to = utcMs("2026-01-02T00:00:00.000");
        // The 13 ms keep the millisecond digits changing. The range gives about 451,000 steps and
        // crosses twelve clock changes, two in each year from 2020 to 2025.
        for (int64_t ms = from; ms < to; ms += 7 * 60000 + 13)
            QCOMPARE(text(converter.fields(ms)), viaQDateTime(ms));
        // Random jumps over almost two centuries rarely land near the previous time, unlike the
        // ordered steps above. The fixed seed makes a failure repeatable.
        std::mt19937_64 rng(5);
        std::uniform_int_distribution<int64_t> any(
            utcMs("1901-01-01T00:00:00.000"), utcMs("2090-01-01T00:00:00.000"));
        for (int i = 0; i < 20000; ++i) {
            const int64_t ms = any(rng);
            QCOMPARE(text(converter.fields(ms)), viaQDateTime(ms));
        }
    }

    // The offset is given in seconds east of UTC, so these rows test the calendar arithmetic
    // without any zone rules.
    void fieldsAtOffset_calendar_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("local");
        QTest::newRow("epoch") << qint64(0) << 0 << "1970-01-01 00:00:00.000";
        // The division into days must round down: -1 ms belongs to the last millisecond of the day
        // before, while rounding toward zero would leave it in 1970.
        QTest::newRow("one ms before the epoch") << qint64(-1) << 0 << "1969-12-31 23:59:59.999";
        // Noon UTC on 29 February plus 12 hours is midnight on 1 March; 2000 is a leap year
        // because it divides by 400.
        QTest::newRow("2000-02-29 east") << qint64(951825600000) << 43200 << "2000-03-01 00:00:00.000";
        // Midnight UTC on 1 March less one hour falls on 28 February, since 1900 was not a leap
        // year.
        QTest::newRow("1900-03-01 west") << qint64(-2203891200000) << -3600 << "1900-02-28 23:00:00.000";
        QTest::newRow("9999-12-31") << qint64(253402300799999) << 0 << "9999-12-31 23:59:59.999";
    }
    void fieldsAtOffset_calendar()
    {
        QFETCH(qint64, ms);
        QFETCH(int, offset);
        QFETCH(QString, local);
        QCOMPARE(text(LocalTimeConverter::fieldsAtOffset(ms, offset)), local);
    }
};

QTEST_GUILESS_MAIN(tst_LocalTime)
#include "tst_LocalTime.moc"
