#include "FramePacer.h"

#include <QElapsedTimer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

class tst_FramePacer : public QObject {
    Q_OBJECT

private slots:
    void requests_answeredAtOnceThenAtMostSixtyASecond();
    void manyPacers_shareOneBeatPerWindow();
    void withoutWindow_answeredAtOnce();
};

// Requests far faster than frames (every millisecond for a second): the first is answered at once,
// the rest at most once per sixtieth of a second, and once they stop nothing more comes.
void tst_FramePacer::requests_answeredAtOnceThenAtMostSixtyASecond()
{
    QQuickWindow window;
    FramePacer pacer(window.contentItem());
    QSignalSpy frames(&pacer, &FramePacer::frame);
    pacer.request();
    QCOMPARE(frames.count(), 1);

    QElapsedTimer clock;
    clock.start();
    QVector<qint64> times;
    connect(&pacer, &FramePacer::frame, this, [&] { times.append(clock.nsecsElapsed()); });
    while (clock.elapsed() < 1000) {
        pacer.request();
        QTest::qWait(1);
    }
    QTest::qWait(50);
    const int answered = frames.count();
    QVERIFY2(answered >= 20 && answered <= 62, qPrintable(QString::number(answered)));
    for (int i = 1; i < times.size(); ++i)
        QVERIFY2(times[i] - times[i - 1] >= 1000000000LL / 60 - 100000, qPrintable(QString::number(times[i] - times[i - 1])));
    QTest::qWait(200);
    QCOMPARE(frames.count(), answered);
}

void tst_FramePacer::manyPacers_shareOneBeatPerWindow()
{
    QQuickWindow window;
    QQuickWindow other;
    FramePacer a(window.contentItem());
    FramePacer b(window.contentItem());
    FramePacer c(other.contentItem());
    QSignalSpy framesA(&a, &FramePacer::frame);
    QSignalSpy framesB(&b, &FramePacer::frame);
    QSignalSpy framesC(&c, &FramePacer::frame);
    a.request();
    // Within the same period: b waits for the next beat of its window; another window's does not.
    b.request();
    b.request();
    c.request();
    QCOMPARE(framesA.count(), 1);
    QCOMPARE(framesB.count(), 0);
    QCOMPARE(framesC.count(), 1);
    a.request();
    QTRY_COMPARE_WITH_TIMEOUT(framesB.count(), 1, 100);
    // Answered together, once each.
    QCOMPARE(framesA.count(), 2);
    QTest::qWait(60);
    QCOMPARE(framesA.count(), 2);
    QCOMPARE(framesB.count(), 1);
}

void tst_FramePacer::withoutWindow_answeredAtOnce()
{
    FramePacer pacer;
    QSignalSpy frames(&pacer, &FramePacer::frame);
    pacer.request();
    pacer.request();
    QCOMPARE(frames.count(), 2);
    QVERIFY(!pacer.isVisible());
}

QTEST_MAIN(tst_FramePacer)
#include "tst_FramePacer.moc"
