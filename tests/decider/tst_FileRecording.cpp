/*
 * Pins down how a FileRecording mends time stamps, shifts them to start at zero, and goes to and
 * from CSV text. The free helpers build samples whose values encode their index and strip a list
 * down to bare nanoseconds, so that times and values can be compared apart. Tests that need a file
 * write its bytes themselves and load it, or save and read the raw bytes back, which checks the
 * text format and not just that save and load agree. Signals are counted by spies attached ahead
 * of the calls they watch.
 */
#include "FileRecording.h"

#include <QtTest>

namespace {

XyzSampleTimestamped sample(int x, int y, int z, int64_t t)
{
    XyzSampleTimestamped s;
    // The casts are needed because brace initialization refuses to narrow an int.
    s.sample = {int16_t(x), int16_t(y), int16_t(z)};
    s.time = TimeTypes::Epoch1970::NanosI64(t);
    return s;
}

// Gives sample i the values (i, -i, 2i), so that a later check can tell whether mending the times
// moved or altered a sample.
QVector<XyzSampleTimestamped> withTimes(const QVector<qint64> &times)
{
    QVector<XyzSampleTimestamped> out;
    for (int i = 0; i < times.size(); ++i)
        out.append(sample(i, -i, 2 * i, times[i]));
    return out;
}

QVector<qint64> timesOf(const QVector<XyzSampleTimestamped> &samples)
{
    QVector<qint64> out;
    for (const XyzSampleTimestamped &s : samples)
        out.append(qint64(s.time.nanos));
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Leaving scope closes and flushes the file, so the bytes are on disk by the time the caller
    // loads it.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty array as an empty file; the caller's check on
// the text then fails.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// One object runs all the slots, so m_dir lasts for the whole run. Tests keep apart by using
// different file names, and missing.csv must stay unwritten.
class tst_FileRecording : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Rows with timestamped false expect every time to be zeroed but no sample to be removed.
    void checkTimestamps_data()
    {
        QTest::addColumn<QVector<qint64>>("times");
        QTest::addColumn<bool>("timestamped");
        QTest::addColumn<QVector<qint64>>("result");
        // Six of the seven times are positive and only the step from 40 to 35 goes back, so the
        // list is mended rather than rejected.
        QTest::newRow("spike and run repaired") << QVector<qint64> {0, 10, 10, 10, 40, 35, 50} << true
                                                << QVector<qint64> {5, 16, 22, 22, 34, 35, 50};
        // At this size (about 1.7e18) neighbouring doubles are 256 apart, so mending that passed
        // absolute times through a double would lose the offsets of 5 to 50 expected here.
        const qint64 b = 1704067200LL * 1000000000LL;
        QTest::newRow("same at 1970-epoch scale, exact")
            << QVector<qint64> {b, b + 10, b + 10, b + 10, b + 40, b + 35, b + 50} << true
            << QVector<qint64> {b + 5, b + 16, b + 22, b + 22, b + 34, b + 35, b + 50};
        QTest::newRow("good times unchanged")
            << QVector<qint64> {1, 2, 3, 3, 5} << true << QVector<qint64> {1, 2, 3, 3, 5};
        // The five equal times share the rise to 200: 100 / 5 = 20 each, giving 120, 140, 160,
        // 180, 200. The trailing 50 lies before everything else and its sample is dropped, so nine
        // of the ten remain.
        QTest::newRow("run spread up to the next increase") << QVector<qint64> {100, 100, 100, 100, 100, 200,
            300, 400, 500, 50} << true << QVector<qint64> {120, 140, 160, 180, 200, 200, 300, 400, 500};
        // Three of five times are above zero, which is not enough to trust any of them.
        QTest::newRow("too few positive")
            << QVector<qint64> {0, 0, 10, 20, 30} << false << QVector<qint64> {0, 0, 0, 0, 0};
        // All five are positive, but three of the four steps go backwards.
        QTest::newRow("too few in order")
            << QVector<qint64> {50, 40, 30, 20, 60} << false << QVector<qint64> {0, 0, 0, 0, 0};
        QTest::newRow("empty") << QVector<qint64> {} << false << QVector<qint64> {};
    }
    void checkTimestamps()
    {
        QFETCH(QVector<qint64>, times);
        QFETCH(bool, timestamped);
        QFETCH(QVector<qint64>, result);
        // checkTimestamps works in place: it rewrites the times and may shorten this list.
        QVector<XyzSampleTimestamped> list = withTimes(times);
        QCOMPARE(FileRecording::checkTimestamps(list), timestamped);
        QCOMPARE(timesOf(list), result);
        // Holds even when a sample was dropped, because the row that loses one loses it from the
        // end and the others keep their index. The extra parentheses stop the macro from splitting
        // the braces at their commas.
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(list[i].sample, (XyzSample {int16_t(i), int16_t(-i), int16_t(2 * i)}));
    }

    void shiftToTimeZero_clampsEarlierTimes()
    {
        FileRecording r;
        r.addSample(sample(0, 0, 0, 5));
        r.addSample(sample(0, 0, 0, 7));
        r.addSample(sample(0, 0, 0, 3));
        r.shiftToTimeZero();
        // The first sample, 5, is the origin, not the smallest time: 7 becomes 2, and 3 would
        // become -2 but is held at 0.
        QCOMPARE(timesOf(r.samples()), (QVector<qint64> {0, 2, 0}));
    }

    void load_timesAtTheEndsOfTheRange_stayInOrderWithoutOverflow()
    {
        // Times 9.1e9 s before and after 1970: their difference does not fit in 64-bit nanoseconds.
        const QString path = m_dir.filePath(QStringLiteral("extreme.csv"));
        QVERIFY(writeFile(path,
            "x,y,z,time\r\n0,0,0,-9100000000\r\n0,0,0,9100000000\r\n0,0,0,9100000001\r\n"
            "0,0,0,9100000002\r\n0,0,0,9100000003\r\n"));
        FileRecording r;
        QVERIFY(r.load(path));
        QVERIFY(r.timestamped());
        const QVector<qint64> times = timesOf(r.samples());
        QCOMPARE(times.size(), 5);
        QCOMPARE(times.first(), qint64(0));
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times[i] >= times[i - 1], qPrintable(QString::number(times[i])));
        // The true distance, 18.2e9 s, is about twice what fits, so it saturates instead of
        // wrapping to a negative time.
        QCOMPARE(times.last(), INT64_MAX);
        // NaN would fail here too, since it compares false with everything.
        QVERIFY(r.sourceRate() >= 0.0);

        // The mending of spikes and runs works on the same extremes.
        const qint64 M = INT64_MAX;
        // M - 100 is the spike, standing above the M - 200 after it. The step up from the first
        // time is almost the whole 64-bit range, so a plain subtraction would overflow.
        QVector<XyzSampleTimestamped> spiky = withTimes(
            {INT64_MIN + 1, M - 100, M - 200, M - 90, M - 80, M - 70, M - 60, M - 50, M - 40, M - 30});
        QVERIFY(FileRecording::checkTimestamps(spiky));
        const QVector<qint64> mended = timesOf(spiky);
        QVERIFY(!mended.isEmpty());
        for (int i = 1; i < mended.size(); ++i)
            QVERIFY2(mended[i] >= mended[i - 1], qPrintable(QString::number(mended[i])));
        QCOMPARE(mended.last(), M - 30);
    }

    void save_thenLoad_roundTripsAsTimestamped()
    {
        FileRecording r;
        QSignalSpy count(&r, &FileRecording::sampleCountChanged);
        // Covers both ends of int16_t, zero, and values below ten, whose text needs a leading
        // zero: -7 is written as -0.7.
        const QVector<XyzSample> values {{123, -7, 0}, {32767, -32768, 1}, {-1, 10, -10}, {500, 600, 700}};
        for (int i = 0; i < 400; ++i) {
            const XyzSample v = values[i % values.size()];
            r.addSample(sample(v.x, v.y, v.z, int64_t(i) * 2500000 + 1000000000));
        }
        QCOMPARE(count.count(), 400);
        QCOMPARE(count.last().at(0).toInt(), 400);
        // Neither folder exists yet; save has to create both.
        const QString path = m_dir.filePath("nested/dir/capture.csv");
        QVERIFY(r.save(path));
        QCOMPARE(r.filename(), QString()); // saving does not rename the recording

        const QByteArray text = readFile(path);
        QVERIFY(text.startsWith("x,y,z,time\r\n12.3,-0.7,0,1\r\n3276.7,-3276.8,0.1,1.0025\r\n"));
        // One header line and 400 sample lines.
        QCOMPARE(text.count("\r\n"), 401);

        FileRecording back;
        QSignalSpy name(&back, &FileRecording::filenameChanged);
        QSignalSpy stamped(&back, &FileRecording::timestampedChanged);
        QSignalSpy rate(&back, &FileRecording::sourceRateChanged);
        QVERIFY(back.load(path));
        QCOMPARE(name.count(), 1);
        QCOMPARE(back.filename(), path);
        QVERIFY(back.timestamped());
        QCOMPARE(stamped.count(), 1);
        QCOMPARE(rate.count(), 1);
        QCOMPARE(back.sampleCount(), 400);
        for (int i = 0; i < 400; ++i)
            QCOMPARE(back.samples()[i].sample, values[i % values.size()]);
        // Shifted to start at 0; six significant digits keep every 2.5 ms step here.
        QCOMPARE(qint64(back.samples()[0].time.nanos), 0);
        // The times pass through decimal text in seconds, so one nanosecond of rounding is
        // allowed.
        QVERIFY(std::llabs(back.samples()[399].time.nanos - 399LL * 2500000) <= 1);
        // The rate is the number of samples over the time from first to last, 400 / 0.9975 s, and
        // not the 399 steps between them.
        QVERIFY(std::fabs(back.sourceRate() - 400.0 / 0.9975) < 0.01);
    }

    void load_threeColumns_hasNoTimes()
    {
        const QString path = m_dir.filePath("three.csv");
        // The header and the last two lines do not parse as three numbers and are skipped without
        // failing the load; the space after a comma is accepted.
        QVERIFY(writeFile(path, "x,y,z\n1.5, 2,-3\n4,5,6\n  bad line\n7,8,nine\n"));
        FileRecording r;
        QVERIFY(r.load(path));
        QCOMPARE(r.sampleCount(), 2);
        QCOMPARE(r.samples()[0].sample, (XyzSample {15, 20, -30}));
        QCOMPARE(r.samples()[1].sample, (XyzSample {40, 50, 60}));
        QCOMPARE(timesOf(r.samples()), (QVector<qint64> {0, 0}));
        QVERIFY(!r.timestamped());
        QCOMPARE(r.sourceRate(), 0.0);
    }

    void load_prefersThreeColumnsWhenFewLinesHaveTimes()
    {
        const QString path = m_dir.filePath("mixed.csv");
        // 3 of 5 sample lines carry a time: not more than 80%.
        QVERIFY(writeFile(path, "1,1,1,0.1\n2,2,2,0.2\n3,3,3\n4,4,4,0.4\n5,5,5\n"));
        FileRecording r;
        QVERIFY(r.load(path));
        QCOMPARE(r.sampleCount(), 5);
        // Lines with a time are still kept, read as three columns with the fourth ignored.
        QVERIFY(!r.timestamped());
        QCOMPARE(r.samples()[4].sample, (XyzSample {50, 50, 50}));
    }

    // The steps build on each other: the one sample must survive the missing and the empty file
    // before the junk file removes it.
    void load_failures_keepOrEmptyTheRecording()
    {
        FileRecording r;
        r.addSample(sample(1, 2, 3, 0));
        QVERIFY(!r.load(m_dir.filePath("missing.csv")));
        QCOMPARE(r.sampleCount(), 1);
        // The name is taken over even though nothing could be read.
        QCOMPARE(r.filename(), m_dir.filePath("missing.csv"));

        const QString empty = m_dir.filePath("empty.csv");
        QVERIFY(writeFile(empty, ""));
        QVERIFY(!r.load(empty));
        QCOMPARE(r.sampleCount(), 1);

        const QString junk = m_dir.filePath("junk.csv");
        // This file has content but no sample line, which empties the recording and reports the
        // new count once.
        QVERIFY(writeFile(junk, "hello\nworld,of,words\n"));
        QSignalSpy count(&r, &FileRecording::sampleCountChanged);
        QVERIFY(!r.load(junk));
        QCOMPARE(r.sampleCount(), 0);
        QCOMPARE(count.count(), 1);
    }

    void save_failures_returnFalse()
    {
        FileRecording r;
        const QString path = m_dir.filePath("none.csv");
        // An empty recording is refused before any file is created.
        QVERIFY(!r.save(path));
        QVERIFY(!QFile::exists(path));

        r.addSample(sample(1, 2, 3, 0));
        // A plain file stands where the path needs a folder, so the folder cannot be made.
        QVERIFY(writeFile(m_dir.filePath("afile"), "x"));
        QVERIFY(!r.save(m_dir.filePath("afile/below.csv")));
        QVERIFY(!r.save(m_dir.path())); // a folder
        QCOMPARE(r.sampleCount(), 1);
    }

    void clear_resetsWithoutCountSignal()
    {
        const QString path = m_dir.filePath("c.csv");
        QVERIFY(writeFile(path, "1,2,3,0.5\n2,3,4,1.0\n"));
        FileRecording r;
        QVERIFY(r.load(path));
        QVERIFY(r.timestamped());
        // The spies start after the load, so they count only what clear() sends.
        QSignalSpy count(&r, &FileRecording::sampleCountChanged);
        QSignalSpy name(&r, &FileRecording::filenameChanged);
        QSignalSpy stamped(&r, &FileRecording::timestampedChanged);
        r.clear();
        QCOMPARE(r.sampleCount(), 0);
        QCOMPARE(r.filename(), QString());
        QVERIFY(!r.timestamped());
        // The count falls from 2 to 0 unannounced, so a listener that follows only
        // sampleCountChanged does not notice a clear.
        QCOMPARE(count.count(), 0);
        QCOMPARE(name.count(), 1);
        QCOMPARE(stamped.count(), 1);
    }
};

// Q_OBJECT is used in a .cpp here, so the generated moc code has to be included below for the
// class to link.
QTEST_GUILESS_MAIN(tst_FileRecording)
#include "tst_FileRecording.moc"
