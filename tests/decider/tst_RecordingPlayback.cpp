/*
 * Plays recordings through RecordingPlayback and compares the value and time stamp of each sample
 * it sends. Playback starts with setRecording() and advances only while the event loop runs, so
 * the tests wait with qWait or QTRY and gather the output in a Collector. Stamps follow the
 * planned schedule and not the moment of sending, which is why they are compared exactly while
 * sample counts get some slack. Recordings with usable times come from text through load(); those
 * filled by addSample() play at the fixed rate.
 */
#include "RecordingPlayback.h"

#include <QtTest>

namespace {

XyzSampleTimestamped sample(int x, int64_t t)
{
    XyzSampleTimestamped s;
    s.sample = {int16_t(x), 0, 0};
    s.time = TimeTypes::Epoch1970::NanosI64(t);
    return s;
}

// A recording loaded from text, so that its time stamps are checked as in real use.
bool loadText(FileRecording &r, const QTemporaryDir &dir, const QByteArray &text)
{
    // Named after the recording's address, so recordings alive together do not share a file; a
    // reused address just overwrites the old one.
    const QString path = dir.filePath(QString::number(quintptr(&r)) + ".csv");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    // Flushes the text to disk before load() opens the file by name.
    f.close();
    return r.load(path);
}

// The connection holds this object's address, so a collector must stay in place and alive whenever
// the event loop can run p.
struct Collector {
    QVector<XyzSampleTimestamped> got;
    void attach(RecordingPlayback &p)
    {
        QObject::connect(
            &p, &RecordingPlayback::sampleAvailable, &p, [this](XyzSampleTimestamped s) { got.append(s); });
    }
};

} // namespace

class tst_RecordingPlayback : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void construction_isStoppedAt400Hz()
    {
        RecordingPlayback p;
        QCOMPARE(p.recording(), nullptr);
        QCOMPARE(p.targetHz(), 400.0);
        QVERIFY(!p.overrideRecordedRate());
        QVERIFY(!p.isPlaying());
    }

    // The limits are 1 and 10000 Hz. A signal is sent only when the stored value changes, and it
    // carries the clamped value: asking for 50000 reports 10000.
    void setTargetHz_isClamped_data()
    {
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("notifications");
        QTest::newRow("zero") << 0.0 << 1.0 << 1;
        QTest::newRow("negative") << -5.0 << 1.0 << 1;
        QTest::newRow("too fast") << 50000.0 << 10000.0 << 1;
        QTest::newRow("inside") << 250.5 << 250.5 << 1;
        QTest::newRow("unchanged") << 400.0 << 400.0 << 0;
        QTest::newRow("NaN is ignored") << double(NAN) << 400.0 << 0;
    }
    void setTargetHz_isClamped()
    {
        QFETCH(double, requested);
        QFETCH(double, stored);
        QFETCH(int, notifications);
        RecordingPlayback p;
        QSignalSpy spy(&p, &RecordingPlayback::targetHzChanged);
        p.setTargetHz(requested);
        QCOMPARE(p.targetHz(), stored);
        QCOMPARE(spy.count(), notifications);
        if (notifications)
            QCOMPARE(spy.at(0).at(0).toDouble(), stored);
    }

    void fixedRate400Hz_twoSecondsGiveAbout800EvenlyStampedSamples()
    {
        FileRecording r;
        for (int i = 0; i < 3; ++i)
            r.addSample(sample(10 + i, 0));
        QVERIFY(!r.timestamped());
        RecordingPlayback p;
        Collector c;
        c.attach(p);
        QElapsedTimer clock;
        // Started before playback, so the elapsed time is an upper bound on how long it ran.
        clock.start();
        p.setRecording(&r);
        QVERIFY(p.isPlaying());
        QTest::qWait(2000);
        const qint64 elapsed = clock.nsecsElapsed();
        p.setRecording(nullptr);
        QVERIFY(!p.isPlaying());

        // The first sample is due at time 0, hence the extra one: 2000 ms allows 800 + 1. The
        // lower limit of 760 leaves 5% for late timers.
        const int expected = int(elapsed / 2500000) + 1;
        QVERIFY2(c.got.size() >= 760 && c.got.size() <= expected,
            qPrintable(QString("%1 of %2").arg(c.got.size()).arg(expected)));
        for (int i = 0; i < c.got.size(); ++i) {
            QCOMPARE(qint64(c.got[i].time.nanos), qint64(i) * 2500000);
            // The values wrap every three samples while the stamps keep rising across loops.
            QCOMPARE(int(c.got[i].sample.x), 10 + i % 3); // loops over the recording
        }
    }

    void recordedPace_followsRecordedGaps()
    {
        // Times 0, 10, 30, 60, 100 ms (4 of 5 positive: timestamped): source rate 5 / 0.1 s, so
        // the step into the loop's first sample (whose gap is negative) is 20 ms.
        FileRecording r;
        QVERIFY(loadText(
            r, m_dir, "x,y,z,time\r\n1,0,0,0\r\n2,0,0,0.01\r\n3,0,0,0.03\r\n4,0,0,0.06\r\n5,0,0,0.1\r\n"));
        QVERIFY(r.timestamped());
        RecordingPlayback p;
        Collector c;
        c.attach(p);
        p.setRecording(&r);
        QTRY_VERIFY_WITH_TIMEOUT(c.got.size() >= 9, 5000);
        // A sample's gap to its predecessor is spent after it is sent. The first sample has no
        // such gap, so 20 ms follow it; the second brings its recorded 10 ms and the stamps reach
        // 30, then 20 ms more make 50. After the fifth sample come its 40 ms, and the loop starts
        // over at 120.
        const QVector<qint64> expected {
            0, 20000000, 30000000, 50000000, 80000000, 120000000, 140000000, 150000000, 170000000};
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(qint64(c.got[i].time.nanos), expected[i]);
            QCOMPARE(int(c.got[i].sample.x), 10 * (1 + i % 5));
        }

        // Overridden: the fixed rate instead.
        c.got.clear();
        p.setOverrideRecordedRate(true);
        p.setTargetHz(100);
        p.restart();
        QTRY_VERIFY_WITH_TIMEOUT(c.got.size() >= 5, 5000);
        // restart() also sets the stamps back to 0; 100 Hz gives steps of 10 ms.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(qint64(c.got[i].time.nanos), qint64(i) * 10000000);
    }

    void recordedPace_slowSource_fallsBackToTargetRate()
    {
        // Times 100, 200, 400 s, shifted to 0, 100, 300 s: a source rate of 3 / 300 s = 0.01,
        // too slow to pace by, so the step into the loop's first sample is 1 / targetHz.
        FileRecording r;
        QVERIFY(loadText(r, m_dir, "1,0,0,100\r\n2,0,0,200\r\n3,0,0,400\r\n"));
        QVERIFY(r.timestamped());
        QCOMPARE(r.sourceRate(), 0.01);
        RecordingPlayback p;
        p.setTargetHz(200);
        Collector c;
        c.attach(p);
        p.setRecording(&r);
        QTRY_VERIFY_WITH_TIMEOUT(c.got.size() >= 2, 5000);
        // Long enough for ten more samples at 5 ms each, so a playback stuck on the fallback rate
        // would show up.
        QTest::qWait(50);
        QCOMPARE(c.got.size(), 2); // the next one is due 100 s later
        QCOMPARE(qint64(c.got[1].time.nanos), qint64(5000000));
        QCOMPARE(int(c.got[1].sample.x), 20);
    }

    void recordingChange_restartsPlayback()
    {
        FileRecording r;
        r.addSample(sample(1, 0));
        RecordingPlayback p;
        Collector c;
        c.attach(p);
        QSignalSpy changed(&p, &RecordingPlayback::recordingChanged);
        p.setRecording(&r);
        p.setRecording(&r);
        // Setting the same recording again is not a change and sends no second signal.
        QCOMPARE(changed.count(), 1);
        // Playing means that a recording is set, even while it is too short to send anything.
        QVERIFY(p.isPlaying());
        QTest::qWait(50);
        QVERIFY(c.got.isEmpty()); // fewer than 2 samples: nothing to play

        // The second sample makes it playable, and playback picks that up from the recording's
        // signal without another setRecording().
        r.addSample(sample(2, 0));
        QTRY_VERIFY_WITH_TIMEOUT(c.got.size() >= 10, 5000);
        c.got.clear();
        r.addSample(sample(3, 0)); // count changed: from the start again
        QTRY_VERIFY_WITH_TIMEOUT(!c.got.isEmpty(), 5000);
        QCOMPARE(qint64(c.got.first().time.nanos), 0);
        QCOMPARE(int(c.got.first().sample.x), 1);

        // A recording no longer set does not restart the playback.
        FileRecording other;
        other.addSample(sample(7, 0));
        other.addSample(sample(8, 0));
        p.setRecording(&other);
        // The values 7 and 8 occur only in the other recording, so seeing one proves the switch
        // has happened.
        QTRY_VERIFY_WITH_TIMEOUT(c.got.last().sample.x >= 7, 5000);
        const int64_t before = c.got.last().time.nanos;
        const int seen = c.got.size();
        r.addSample(sample(4, 0));
        QTRY_VERIFY_WITH_TIMEOUT(c.got.size() > seen + 5, 5000);
        // A restart would have put this stamp back to 0.
        QVERIFY(c.got[seen].time.nanos > before);

        // Nor does one that is gone.
        {
            // Destroyed at the end of this block while still set, so the playback has to drop its
            // pointer by itself.
            FileRecording gone;
            gone.addSample(sample(1, 0));
            gone.addSample(sample(2, 0));
            p.setRecording(&gone);
        }
        QCOMPARE(p.recording(), nullptr);
        // Gives a timer still pending from the destroyed recording the chance to fire.
        QTest::qWait(50);
    }
};

QTEST_GUILESS_MAIN(tst_RecordingPlayback)
#include "tst_RecordingPlayback.moc"
