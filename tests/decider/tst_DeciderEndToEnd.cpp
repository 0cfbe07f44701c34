// The whole detection chain on a simulated meter: learning from scratch with auto-calibration,
// then one pulse per revolution over 1000 revolutions.

#include "SyntheticEllipse.h"
#include "WrappedEllipticalDecider.h"

#include <QtTest>

namespace {

// Counts of the log messages by kind, filled while countingHandler is installed. The test asserts
// only the updated count; the others go into the summary line at the end.
struct LogTally {
    int updated = 0;
    int rejected = 0;
    int relearning = 0;
    int favourable = 0;
    int unfavourable = 0;
};
LogTally *g_tally = nullptr;

// Qt takes a plain function pointer as its message handler, so this cannot capture the test's
// tally and reaches it through g_tally. Nothing is passed on: while it is installed, messages are
// counted or dropped, not printed.
void countingHandler(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    if (!g_tally)
        return;
    if (msg == QLatin1String("Local calibration updated"))
        ++g_tally->updated;
    else if (msg == QLatin1String("Local calibration rejected"))
        ++g_tally->rejected;
    else if (msg.startsWith(QLatin1String("relearning because")))
        ++g_tally->relearning;
    else if (msg.startsWith(QLatin1String("Favorable")))
        ++g_tally->favourable;
    else if (msg.startsWith(QLatin1String("Unfavorable")))
        ++g_tally->unfavourable;
}

} // namespace

class tst_DeciderEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void simulatedMeter_givesOnePulsePerRevolution_data()
    {
        QTest::addColumn<double>("rpm");
        QTest::newRow("5 rpm") << 5.0;
        QTest::newRow("5 rpm reversed") << -5.0;
        QTest::newRow("60 rpm") << 60.0;
        QTest::newRow("60 rpm reversed") << -60.0;
        QTest::newRow("600 rpm") << 600.0;
        QTest::newRow("600 rpm reversed") << -600.0;
    }
    void simulatedMeter_givesOnePulsePerRevolution()
    {
        QFETCH(double, rpm);
        LogTally tally;
        g_tally = &tally;
        const QtMessageHandler previous = qInstallMessageHandler(countingHandler);

        SyntheticEllipse field(rpm, 0.4, 7);
        WrappedEllipticalDecider decider;
        decider.setAutoCalibrate(true);
        QCOMPARE(decider.status(), WrappedDecider::DeciderStatus_LearningParameters);

        // Learning from scratch: at 5 rpm the 512 distinct samples take about ten turns.
        const int64_t maxLearningSamples = int64_t(std::ceil(20 * 60.0 / std::fabs(rpm) * 400)) + 10000;
        // The sample limit is 20 · 12 · 400 + 10000 = 106000 at 5 rpm and 10800 at 600 rpm.
        // Without it, a decider that never reaches Running would keep the loop going forever.
        int64_t n = 0;
        while (decider.status() != WrappedDecider::DeciderStatus_Running && n < maxLearningSamples) {
            decider.addSample(field.next());
            ++n;
        }
        QCOMPARE(decider.status(), WrappedDecider::DeciderStatus_Running);
        QCOMPARE(tally.updated, 1);
        QCOMPARE(decider.pulseCount(), 0);

        int pulsedSignals = 0;
        // Connected only after learning, so the signal count covers the measured turns alone. The
        // lambda runs inside addSample, on the same thread, so field.time() still belongs to the
        // sample that caused the pulse.
        connect(&decider, &WrappedDecider::pulsed, this, [&](TimeTypes::Epoch1970::NanosI64 t) {
            ++pulsedSignals;
            QCOMPARE(t.nanos, field.time());
        });

        const double startTurns = field.turns();
        while (std::fabs(field.turns() - startTurns) < 1000.0)
            decider.addSample(field.next());

        // The previous handler goes back before qInfo, otherwise the summary would be swallowed by
        // countingHandler.
        qInstallMessageHandler(previous);
        g_tally = nullptr;
        qInfo("pulses %d, relearning runs %d (%d favourable, %d unfavourable, %d rejected)",
            decider.pulseCount(), tally.relearning, tally.favourable, tally.unfavourable, tally.rejected);
        // The 1000 turns begin wherever learning happened to end, so one crossing more or less at
        // the ends is accepted.
        QVERIFY2(
            std::abs(decider.pulseCount() - 1000) <= 1, qPrintable(QString::number(decider.pulseCount())));
        QCOMPARE(pulsedSignals, decider.pulseCount());
        QVERIFY(decider.mainDecider().state() == 1);
    }
};

QTEST_GUILESS_MAIN(tst_DeciderEndToEnd)
#include "tst_DeciderEndToEnd.moc"
