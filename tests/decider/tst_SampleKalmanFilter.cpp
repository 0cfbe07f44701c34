#include "SampleKalmanFilter.h"

#include <QtTest>
#include <cstring>

namespace {
constexpr int64_t T0 = 1704067200LL * 1000000000LL;

bool sameBits(float3 a, float3 b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs a filter through a fixed lead-in, then one step after `gapNanos`; returns that step.
float3 stepAfterGap(int64_t gapNanos)
{
    SampleKalmanFilter f;
    int64_t t = T0;
    for (int i = 0; i < 10; ++i, t += 2500000)
        f.filter({float(i), float(2 * i), -float(i)}, t);
    return f.filter({30.0f, -12.0f, 7.5f}, t - 2500000 + gapNanos);
}
} // namespace

class tst_SampleKalmanFilter : public QObject {
    Q_OBJECT
private slots:
    void firstSample_isReturnedUnchangedAndLeavesCovariance()
    {
        SampleKalmanFilter f;
        float before[9];
        std::memcpy(before, f.covariance(), sizeof before);
        const float3 m {12.5f, -3.25f, 1e4f};
        QVERIFY(sameBits(f.filter(m, T0), m));
        QVERIFY(std::memcmp(before, f.covariance(), sizeof before) == 0);
        QCOMPARE(before[0], 37.0f);
        QCOMPARE(before[4], 270.0f);
        QCOMPARE(before[5], 150.0f);
        QCOMPARE(f.previousTimestamp(), T0);
    }

    void constantInput_staysExact()
    {
        SampleKalmanFilter f;
        const float3 m {4.2f, -8.8f, 0.5f};
        for (int i = 0; i < 100; ++i)
            QVERIFY(sameBits(f.filter(m, T0 + i * 2500000LL), m));
    }

    void stepTracksMeasurementPartially()
    {
        SampleKalmanFilter f;
        f.filter({0, 0, 0}, T0);
        const float3 out = f.filter({10, 20, -10}, T0 + 2500000);
        // The gain lies strictly between 0 and 1 and is the same for every axis.
        QVERIFY(out.x > 0.0f && out.x < 10.0f);
        QCOMPARE(out.y, 2.0f * out.x);
        QCOMPARE(out.z, -out.x);
        QCOMPARE(f.gain()[0], out.x / 10.0f);
    }

    void timeStep_isClamped_data()
    {
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<qint64>("equivalentGap");
        QTest::newRow("2 s uses 1 s") << qint64(2000000000) << qint64(1000000000);
        QTest::newRow("10 min uses 1 s") << qint64(600000000000) << qint64(1000000000);
        QTest::newRow("backwards uses 10 us") << qint64(-5000000) << qint64(10000);
        QTest::newRow("zero uses 10 us") << qint64(0) << qint64(10000);
        QTest::newRow("1 us uses 10 us") << qint64(1000) << qint64(10000);
    }
    void timeStep_isClamped()
    {
        QFETCH(qint64, gap);
        QFETCH(qint64, equivalentGap);
        QVERIFY(sameBits(stepAfterGap(gap), stepAfterGap(equivalentGap)));
        // Within the range the step does matter.
        QVERIFY(!sameBits(stepAfterGap(500000000), stepAfterGap(1000000000)));
        QVERIFY(!sameBits(stepAfterGap(20000), stepAfterGap(10000)));
    }

    void timeStampZero_reinitialisesStatesButKeepsCovariance()
    {
        SampleKalmanFilter f;
        f.filter({1, 1, 1}, T0);
        f.filter({5, 5, 5}, T0 + 2500000);
        f.filter({3, 2, 1}, 0);
        float carried[9];
        std::memcpy(carried, f.covariance(), sizeof carried);
        QVERIFY(carried[0] != 37.0f);
        // The sample after one stamped 0 starts the axes afresh from the measurement.
        const float3 m {-40.0f, 8.0f, 2.0f};
        QVERIFY(sameBits(f.filter(m, T0 + 5000000), m));
        QVERIFY(std::memcmp(carried, f.covariance(), sizeof carried) == 0);
    }
};

QTEST_GUILESS_MAIN(tst_SampleKalmanFilter)
#include "tst_SampleKalmanFilter.moc"
