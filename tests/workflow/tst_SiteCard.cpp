// The site card's rules: which lines turn amber, for what reason, and the summary they make.

#include "SiteCard.h"

#include <QtTest>

namespace {
// A logger fit to leave: every line green.
SiteCardInputs fit()
{
    SiteCardInputs in;
    in.deviceName = "Pump 3";
    in.jobName = "Main St";
    in.inputMilliVolts = 3600;
    in.clockBatteryMilliVolts = 3050;
    in.clockSynced = true;
    // With the clock synced, the clock line tells this skew from before the visit: 3600000 ms
    // reads as "was 1 h 0 min ahead".
    in.skewBeforeMs = 3600000;
    in.skewAfterMs = 40;
    in.flashUsedFraction = 0.25;
    in.flashFractionPerDay = 0.005; // 150 days left
    in.pulseOutputEnabled = true;
    in.pulseOutputDivider = 2;
    in.pulseDurationMs = 250;
    in.errorFlags = 0;
    in.sessionsNotDownloaded = 0;
    return in;
}
// The result points into the caller's vector, so it holds while that vector lives unchanged. Null
// means that no line has the key.
const SiteCardLine *find(const QVector<SiteCardLine> &lines, const QString &key)
{
    for (const SiteCardLine &l : lines)
        if (l.key == key)
            return &l;
    return nullptr;
}
} // namespace

class tst_SiteCard : public QObject {
    Q_OBJECT
private slots:
    void lines_data()
    {
        // Each row names the fields that differ from fit(), the one line to look at, and the
        // summary of the whole card.
        QTest::addColumn<QVariantMap>("change"); // fields set over the fit logger's
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("summary");

        const QString ready = "Ready to leave";
        const QString one = "Check before leaving: 1 item";
        QTest::newRow("fit") << QVariantMap {} << "clock" << true
                             << "Clock: was 1 h 0 min ahead, set to this computer's time" << ready;
        QTest::newRow("battery at the threshold") << QVariantMap {{"inputMilliVolts", 3400}} << "battery" << true
                                                  << "Battery: 3.40 V" << ready;
        // The volts are cut, not rounded: 3399 mV shows as 3.39 V, so an amber line never reads
        // 3.40 V, the value that still passes.
        QTest::newRow("battery just below") << QVariantMap {{"inputMilliVolts", 3399}} << "battery" << false
                                            << "Battery: 3.39 V" << one;
        QTest::newRow("battery not read") << QVariantMap {{"inputMilliVolts", -1}} << "battery" << false
                                          << "Battery: not read" << one;
        QTest::newRow("clock battery low") << QVariantMap {{"clockBatteryMilliVolts", 2600}} << "clockBattery"
                                           << false << "Clock battery: 2.60 V" << one;
        // Without a sync the line tells the skew that remains, and its size decides the colour: 2
        // s stays green, while the 125 s of the next row turns amber.
        QTest::newRow("not synced, 2 s off") << QVariantMap {{"clockSynced", false}, {"skewAfterMs", -2000}}
                                             << "clock" << true << "Clock: 2 s behind (not synced)" << ready;
        QTest::newRow("not synced, 2 min off")
            << QVariantMap {{"clockSynced", false}, {"skewAfterMs", 125000}} << "clock" << false
            << "Clock: 2 min 5 s ahead (not synced)" << one;
        // (1 - 0.65) / 0.01 gives 35 days. The row after this has 9, not 10: in double arithmetic
        // (1 - 0.9) / 0.01 falls just under 10, and the text keeps whole days.
        QTest::newRow("days left past the visit")
            << QVariantMap {{"flashUsedFraction", 0.65}, {"flashFractionPerDay", 0.01}} << "flash" << true
            << "Flash: 65.0% used, about 35 days left" << ready;
        QTest::newRow("full before the visit")
            << QVariantMap {{"flashUsedFraction", 0.9}, {"flashFractionPerDay", 0.01}} << "flash" << false
            << "Flash: 90.0% used, about 9 days left" << one;
        // A rate of -1 or 0 gives no days to count, so the text leaves them out and the used
        // fraction alone decides: 25% is green, 95% in the next row is amber.
        QTest::newRow("no rate, room left") << QVariantMap {{"flashFractionPerDay", -1}} << "flash" << true
                                            << "Flash: 25.0% used" << ready;
        QTest::newRow("no rate, nearly full")
            << QVariantMap {{"flashUsedFraction", 0.95}, {"flashFractionPerDay", 0}} << "flash" << false
            << "Flash: 95.0% used" << one;
        // 0x10001 sets bits 0 and 16, named from the lowest bit up. Both share the one faults
        // line, so the summary still counts 1 item.
        QTest::newRow("flags in bit order") << QVariantMap {{"errorFlags", 0x10001}} << "faults" << false
                                            << "Faults: RTC Fault, RTC Uncalibrated" << one;
        // A bit without a name still turns the line amber and is shown in hex, so that an unknown
        // fault isn't dropped.
        QTest::newRow("unnamed flag") << QVariantMap {{"errorFlags", 0x8}} << "faults" << false
                                      << "Faults: other flags 0x8" << one;
        QTest::newRow("sessions left") << QVariantMap {{"sessionsNotDownloaded", 3}} << "sessions" << false
                                       << "3 sessions not downloaded" << one;
        // Off is a setting, not a fault, so the line stays green.
        QTest::newRow("pulse output off") << QVariantMap {{"pulseOutputEnabled", false}} << "pulseOutput" << true
                                          << "Pulse output: off" << ready;
        // The summary counts amber lines: the battery at 3.00 V and the sessions make 2. The text
        // also checks the singular "1 session".
        QTest::newRow("two amber") << QVariantMap {{"inputMilliVolts", 3000}, {"sessionsNotDownloaded", 1}}
                                   << "sessions" << false << "1 session not downloaded"
                                   << "Check before leaving: 2 items";
    }
    void lines()
    {
        QFETCH(QVariantMap, change);
        QFETCH(QString, key);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(QString, summary);

        // Through the map QML passes, so the field names are checked too.
        SiteCardInputs base = fit();
        QVariantMap inputs {{"deviceName", base.deviceName}, {"jobName", base.jobName},
            {"inputMilliVolts", base.inputMilliVolts}, {"clockBatteryMilliVolts", base.clockBatteryMilliVolts},
            {"clockSynced", base.clockSynced}, {"skewBeforeMs", base.skewBeforeMs}, {"skewAfterMs", base.skewAfterMs},
            {"flashUsedFraction", base.flashUsedFraction}, {"flashFractionPerDay", base.flashFractionPerDay},
            {"pulseOutputEnabled", base.pulseOutputEnabled}, {"pulseOutputDivider", base.pulseOutputDivider},
            {"pulseDurationMs", base.pulseDurationMs}, {"errorFlags", base.errorFlags},
            {"sessionsNotDownloaded", base.sessionsNotDownloaded}};
        // insert replaces the value of a key that is already there, so the row's fields win over
        // the fit logger's.
        for (auto it = change.cbegin(); it != change.cend(); ++it)
            inputs.insert(it.key(), it.value());

        const QVector<SiteCardLine> lines = SiteCard::lines(SiteCard::inputsFromMap(inputs));
        const SiteCardLine *l = find(lines, key);
        // QVERIFY leaves the function on failure, so a missing line is reported before the pointer
        // is used below.
        QVERIFY(l);
        QCOMPARE(l->ok, ok);
        QCOMPARE(l->text, text);
        // Green lines need a reason too, not just the amber ones.
        QVERIFY(!l->reason.isEmpty());
        QCOMPARE(SiteCard::summary(lines), summary);

        // The same inputs through evaluate, which returns a map: its summary, ready flag and
        // number of lines must agree with the static functions above.
        SiteCard card;
        const QVariantMap result = card.evaluate(inputs);
        QCOMPARE(result.value("summary").toString(), summary);
        QCOMPARE(result.value("ready").toBool(), summary == "Ready to leave");
        QCOMPARE(result.value("lines").toList().size(), lines.size());
    }

    void skewText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // The casts matter: Qt Test checks that a value's type matches its column, and a plain int
        // would not match qint64. Less than a second off, here 999 ms behind, counts as in step.
        QTest::newRow("in step") << qint64(-999) << "in step";
        // 12.5 s is cut to 12, and the sign turns into "behind".
        QTest::newRow("seconds behind") << qint64(-12500) << "12 s behind";
        QTest::newRow("an hour ahead") << qint64(3600000) << "1 h 0 min ahead";
        // The largest two units are shown and the rest is dropped, here the 1 ms beyond 2 days 5
        // hours.
        QTest::newRow("days") << qint64(-(2 * 86400000LL + 5 * 3600000LL + 1)) << "2 d 5 h behind";
    }
    void skewText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(SiteCard::skewText(ms), text);
    }
};

QTEST_GUILESS_MAIN(tst_SiteCard)
#include "tst_SiteCard.moc"
