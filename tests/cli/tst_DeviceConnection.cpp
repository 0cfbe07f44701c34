// The tool's waits for long steps: they run for as long as the step makes progress, and end with
// a clear error once it has made none for the limit, whatever the step's total length.

#include "DeviceConnection.h"

#include <QElapsedTimer>
#include <QtTest>

class TestDeviceConnection : public QObject {
    Q_OBJECT

private slots:
    void longStep_endsOnlyWhenProgressStops()
    {
        Cli::DeviceConnection c;
        QElapsedTimer clock;
        clock.start();
        // Progress every 50 ms keeps a 300 ms limit from ending a step that runs for a second.
        Cli::WaitResult r = c.waitWhileProgressing([&clock] { return clock.elapsed() >= 1000; },
            [&clock] { return clock.elapsed() / 50; }, 300);
        QCOMPARE(int(r), int(Cli::WaitResult::Done));
        QVERIFY(clock.elapsed() >= 1000);

        // No progress: the step ends after the limit, and the message says so.
        clock.restart();
        r = c.waitWhileProgressing([] { return false; }, [] { return qint64(7); }, 300);
        QCOMPARE(int(r), int(Cli::WaitResult::Stalled));
        QVERIFY(clock.elapsed() >= 300 && clock.elapsed() < 5000);
        QCOMPARE(c.waitFailure(r, QStringLiteral("reading")),
            QStringLiteral("logger not answering on  (no progress for 0.3 s while reading)"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceConnection)
#include "tst_DeviceConnection.moc"
