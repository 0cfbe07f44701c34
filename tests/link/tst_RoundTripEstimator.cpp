// The learnt wait of sector reads: the fixed slow timing until an answer has been timed, then a
// few round trips, held between a few wire times of the exchange at the line's speed and the slow
// wait, with enough resends that a silent logger is still given as long as before.

#include "RoundTripEstimator.h"

#include <QtTest>

using namespace Network;

class tst_RoundTripEstimator : public QObject {
    Q_OBJECT
private slots:
    void timing_followsTheMeasuredRoundTrip_data()
    {
        QTest::addColumn<QList<int>>("samplesMs");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("firstWait");
        QTest::addColumn<int>("resends");
        QTest::addColumn<int>("resendWait");
        QTest::newRow("nothing timed yet") << QList<int> {} << 115200 << 50 << 6 << 5;
        // 557 bytes at 115200 baud take 48.4 ms; two of them round up to 2 ticks.
        QTest::newRow("instant answers: a few wire times")
            << QList<int> {1, 2, 1, 1} << 115200 << 2 << 28 << 2;
        QTest::newRow("one 46 ms answer: three round trips") << QList<int> {46} << 115200 << 3 << 21 << 3;
        QTest::newRow("one 60 ms answer") << QList<int> {60} << 115200 << 4 << 17 << 4;
        QTest::newRow("slow line: its own wire time") << QList<int> {1} << 9600 << 24 << 6 << 24;
        QTest::newRow("a slow logger: capped at the fixed wait")
            << QList<int> {3000} << 115200 << 50 << 6 << 50;
        QTest::newRow("no port: 115200 assumed") << QList<int> {1} << 0 << 2 << 28 << 2;
    }
    void timing_followsTheMeasuredRoundTrip()
    {
        QFETCH(QList<int>, samplesMs);
        QFETCH(int, baud);
        QFETCH(int, firstWait);
        QFETCH(int, resends);
        QFETCH(int, resendWait);
        RoundTripEstimator e;
        for (int ms : samplesMs)
            e.observe(ms);
        const RequestTiming t = e.timing(baud);
        QCOMPARE(int(t.firstWait), firstWait);
        QCOMPARE(int(t.resends), resends);
        QCOMPARE(int(t.resendWait), resendWait);
        // A logger that stays silent is given up no sooner than with the fixed timing.
        QVERIFY(t.firstWait + 1 + t.resends * (t.resendWait + 1) >= RoundTripEstimator::GiveUpAfterTicks);
    }

    void steadyQueuedAnswers_waitAboutTwoRoundTrips_andResetForgets()
    {
        RoundTripEstimator e;
        for (int i = 0; i < 50; ++i)
            e.observe(200); // four reads in flight, each queued behind the others
        QCOMPARE(e.waitMs(115200), 400);
        e.observe(1200); // one late answer widens the wait at once
        QVERIFY(e.waitMs(115200) > 600);
        e.reset();
        QVERIFY(!e.hasSample());
        QCOMPARE(int(e.timing(115200).firstWait), 50);
    }
};

QTEST_GUILESS_MAIN(tst_RoundTripEstimator)
#include "tst_RoundTripEstimator.moc"
