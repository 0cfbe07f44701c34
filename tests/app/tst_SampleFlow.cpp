/*
 * Feeds made-up samples through a SampleFlow and checks what reaches the counters, the decider and
 * the recording. Each test wires its own objects and emits from a Source. Everything runs in one
 * thread without an event loop, so the effects can be checked as soon as emit returns.
 */
#include "FileRecording.h"
#include "SampleFlow.h"
#include "WrappedEllipticalDecider.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// A data source as the logger link, the playback and the magnetometer are: one signal.
class Source : public QObject {
    Q_OBJECT
signals:
    void sampleAvailable(XyzSampleTimestamped sample);
};

// Makes a sample that is different for each index, so a recorded one can be identified. Index 10
// gives x 110, y -40, z 7 and a time of 25,000,000 ns; neighbours are 2.5 ms apart.
XyzSampleTimestamped sample(int i)
{
    XyzSampleTimestamped s {};
    s.sample.x = int16_t(100 + i);
    s.sample.y = int16_t(-50 + i);
    s.sample.z = int16_t(7);
    s.time = TimeTypes::Epoch1970::NanosI64(int64_t(i) * 2500000);
    return s;
}
} // namespace

// The shell's sample path: source to decider, counted, and captured while capturing.
class tst_SampleFlow : public QObject {
    Q_OBJECT

private slots:
    void samples_reachDeciderAndCountAndCaptureOnlyWhileCapturing()
    {
        Source source;
        WrappedEllipticalDecider decider;
        FileRecording capture;
        SampleFlow flow;
        flow.setDecider(&decider);
        flow.setCapture(&capture);
        flow.setSource(&source);
        // The signal strength follows every sample the decider takes.
        QSignalSpy deciderSpy(&decider, &WrappedEllipticalDecider::signalStrengthChanged);
        QSignalSpy pointsSpy(&flow, &SampleFlow::pointsProcessedChanged);

        for (int i = 0; i < 10; ++i)
            emit source.sampleAvailable(sample(i));
        QCOMPARE(flow.pointsProcessed(), 10);
        QCOMPARE(pointsSpy.count(), 10);
        QVERIFY(deciderSpy.count() >= 1);
        // Capturing is off until it is switched on, even though a recording is already set.
        QCOMPARE(capture.sampleCount(), 0);

        flow.setCapturing(true);
        for (int i = 10; i < 15; ++i)
            emit source.sampleAvailable(sample(i));
        QCOMPARE(capture.sampleCount(), 5);
        // The first recorded sample is number 10, so none of the earlier ones was kept back and
        // added later.
        QVERIFY(capture.samples().first() == sample(10));
        flow.setCapturing(false);
        emit source.sampleAvailable(sample(15));
        QCOMPARE(capture.sampleCount(), 5);

        // 10 + 5 + 1 samples. Taking the interval count sets it back to zero, while the running
        // total stays at 16.
        QCOMPARE(flow.takeIntervalPoints(), 16);
        QCOMPARE(flow.takeIntervalPoints(), 0);
        QCOMPARE(flow.pointsProcessed(), 16);
    }

    void changingSource_dropsTheOldOne()
    {
        Source first;
        Source second;
        SampleFlow flow;
        flow.setSource(&first);
        flow.setSource(&second);
        emit first.sampleAvailable(sample(0));
        QCOMPARE(flow.pointsProcessed(), 0);
        emit second.sampleAvailable(sample(1));
        QCOMPARE(flow.pointsProcessed(), 1);
        // A null source is allowed and only disconnects; the count already reached remains.
        flow.setSource(nullptr);
        emit second.sampleAvailable(sample(2));
        QCOMPARE(flow.pointsProcessed(), 1);
    }

    void withoutDeciderOrCapture_stillCounts()
    {
        Source source;
        SampleFlow flow;
        // Switched on with no recording set, so the flow has to cope with a null one.
        flow.setCapturing(true);
        flow.setSource(&source);
        emit source.sampleAvailable(sample(0));
        QCOMPARE(flow.pointsProcessed(), 1);
    }

    void sourceWithoutSamples_deliversNothing()
    {
        QObject plain;
        SampleFlow flow;
        QTest::ignoreMessage(QtDebugMsg, "Data source has no samples [class:QObject]");
        flow.setSource(&plain);
        // The object is kept as the source although it has no matching signal.
        QCOMPARE(flow.source(), &plain);
        QCOMPARE(flow.pointsProcessed(), 0);
    }

    void destroyedObjects_areDropped()
    {
        SampleFlow flow;
        auto source = std::make_unique<Source>();
        auto capture = std::make_unique<FileRecording>();
        flow.setSource(source.get());
        flow.setCapture(capture.get());
        flow.setCapturing(true);
        // Deleted while still set and while capturing is on, so the next sample must be counted
        // without touching the dead recording.
        capture.reset();
        emit source->sampleAvailable(sample(0));
        QCOMPARE(flow.pointsProcessed(), 1);
        source.reset();
        QCOMPARE(flow.source(), nullptr);
    }
};

QTEST_GUILESS_MAIN(tst_SampleFlow)
#include "tst_SampleFlow.moc"
