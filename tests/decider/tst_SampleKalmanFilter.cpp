/*
 * Checks a three-axis smoothing filter in two ways: exact properties on short hand-made runs, and
 * a 400-step comparison with a plain double-precision matrix version of the same equations. Time
 * stamps drive both filters. A previous stamp of 0 means that the states still have to be set from
 * a measurement, and other gaps are clamped to 10 µs … 1 s before they are used. The covariance
 * outlives such a restart of the states, so tests that depend on this copy it before the call and
 * compare the bits afterwards.
 */
#include "SampleKalmanFilter.h"

#include <QtTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {
// Must not be 0: a sample stamped 0 would make the following one count as a first sample.
constexpr int64_t T0 = 1704067200LL * 1000000000LL;

// Compares representations, not values, so 0.0 and -0.0 count as different where == would call
// them equal.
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
    // After the loop t is already one period past the last sample, so that period is taken off
    // again: a gap of 0 repeats the last time stamp, and a negative gap lies before it.
    return f.filter({30.0f, -12.0f, 7.5f}, t - 2500000 + gapNanos);
}

// The filter written out with general 3 × 3 matrix products in double precision:
// P = A·P·Aᵀ + Q, S = H·P·Hᵀ + R, K = P·Hᵀ / S, P = (I − K·H)·P, s = A·s + K·(z − H·A·s).
class ReferenceKalman {
public:
    using M = std::array<std::array<double, 3>, 3>;

    std::array<double, 3> step(const std::array<double, 3> &z, int64_t t)
    {
        // The first sample sets position to the measurement and both rates to 0, and returns
        // without touching P or K.
        if (m_previous == 0) {
            for (int axis = 0; axis < 3; ++axis)
                m_state[axis] = {z[axis], 0.0, 0.0};
            m_previous = t;
            return z;
        }
        // The lower bound also catches equal and backward time stamps: -3 ms becomes 10 µs.
        // Without it pow() would get a negative base and return NaN.
        const double dt = std::min(std::max(double(t - m_previous) / 1e9, 0.00001), 1.0);
        // This power of the step stands where the plain step would be in the transition matrix:
        // 2.5 ms gives about 0.0716, and 1 s gives 1.
        const double c = std::pow(dt, 0.44);
        const M a {{{1, c, 0}, {0, 1, c}, {0, 0, 1}}};
        M at {};
        M q {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                at[i][j] = a[j][i];
                q[i][j] = i == j ? 2000.0 * c : c;
            }
        P = mul(mul(a, P), at);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                P[i][j] += q[i][j];
        // One scalar is enough, because only the first state is measured: H·P·Hᵀ is P[0][0]. P
        // must already include q here.
        const double s = P[0][0] + 100.0;
        for (int i = 0; i < 3; ++i)
            K[i] = P[i][0] / s;
        // H picks the first state, so K·H has K in column 0 and zeros elsewhere.
        M ikh {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                ikh[i][j] = (i == j ? 1.0 : 0.0) - (j == 0 ? K[i] : 0.0);
        P = mul(ikh, P);

        std::array<double, 3> out {};
        // P and K do not depend on the measurement, so one gain serves the three axes; only the
        // states are kept per axis.
        for (int axis = 0; axis < 3; ++axis) {
            std::array<double, 3> predicted {};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    predicted[i] += a[i][j] * m_state[axis][j];
            const double innovation = z[axis] - predicted[0];
            for (int i = 0; i < 3; ++i)
                m_state[axis][i] = predicted[i] + K[i] * innovation;
            out[axis] = m_state[axis][0];
        }
        m_previous = t;
        return out;
    }

    M P {{{37, 50, 24}, {50, 270, 150}, {24, 150, 205}}};
    std::array<double, 3> K {};

private:
    static M mul(const M &x, const M &y)
    {
        M r {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    r[i][j] += x[i][k] * y[k][j];
        return r;
    }

    std::array<double, 3> m_state[3] {};
    int64_t m_previous = 0;
};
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

    // With both rates at 0 the prediction equals the measurement, the innovation is 0 and no gain
    // can move the state, so even the bits must stay the same.
    void constantInput_staysExact()
    {
        SampleKalmanFilter f;
        const float3 m {4.2f, -8.8f, 0.5f};
        for (int i = 0; i < 100; ++i)
            QVERIFY(sameBits(f.filter(m, T0 + i * 2500000LL), m));
    }

    // From a zero state the output is gain times measurement. Worked through the reference for 2.5
    // ms: P[0][0] becomes 37 + 7.2 + 1.4 + 143.3 = 188.8, the gain 188.8 / 288.8 = 0.65, and 10
    // turns into about 6.5.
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

    void steps_matchMatrixFormOfTheFilter()
    {
        SampleKalmanFilter f;
        ReferenceKalman ref;
        int64_t t = T0;
        for (int i = 0; i < 400; ++i) {
            // Mostly 400 Hz with jitter, and now and then a long gap or a step back in time.
            t += i % 97 == 50 ? 2000000000LL : i % 89 == 40 ? -3000000LL : 2500000LL + (i % 7) * 40000LL;
            const std::array<double, 3> z {
                60.0 * std::cos(i * 0.15), -35.0 * std::sin(i * 0.15) + (i % 5), 45.0 + 0.1 * i};
            const float3 got = f.filter({float(z[0]), float(z[1]), float(z[2])}, t);
            // The inputs go through float first, so that both filters see the same rounded numbers
            // and the tolerance covers the arithmetic alone.
            const std::array<double, 3> want
                = ref.step({double(float(z[0])), double(float(z[1])), double(float(z[2]))}, t);
            QVERIFY2(std::fabs(got.x - want[0]) < 2e-3 && std::fabs(got.y - want[1]) < 2e-3
                    && std::fabs(got.z - want[2]) < 2e-3,
                qPrintable(QString("step %1: %2 %3 %4 want %5 %6 %7")
                               .arg(i)
                               .arg(got.x)
                               .arg(got.y)
                               .arg(got.z)
                               .arg(want[0])
                               .arg(want[1])
                               .arg(want[2])));
        }
        for (int i = 0; i < 3; ++i) {
            // The tolerance is absolute for values up to 1 and relative above, as for the
            // covariance below.
            QVERIFY(std::fabs(f.gain()[i] - ref.K[i]) < 1e-4 * std::max(1.0, std::fabs(ref.K[i])));
            for (int j = 0; j < 3; ++j) {
                const double p = ref.P[size_t(i)][size_t(j)];
                QVERIFY2(std::fabs(f.covariance()[i * 3 + j] - p) < 1e-3 * std::max(1.0, std::fabs(p)),
                    qPrintable(
                        QString("P%1%2 %3 want %4").arg(i).arg(j).arg(f.covariance()[i * 3 + j]).arg(p)));
            }
        }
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
        // Just above the lower bound, 20 µs must already differ from 10 µs.
        QVERIFY(!sameBits(stepAfterGap(20000), stepAfterGap(10000)));
    }

    // The sample stamped 0 is itself an ordinary step, with its huge backward gap clamped to 10
    // µs. It leaves 0 as the previous stamp, and that is what makes the next sample a first one.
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

// Provides main() with a core application and no GUI. The moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_SampleKalmanFilter)
#include "tst_SampleKalmanFilter.moc"
