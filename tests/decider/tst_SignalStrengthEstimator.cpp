/*
 * Checks an estimate of how much a three-axis signal moves. One call in 16, beginning with the
 * first, compares its sample with a ring of earlier ones, takes the root of the weighted sum of
 * squared distances, subtracts 0.15 with a floor of 0.001, and blends 0.33 of that with 0.67 of
 * the old estimate, capped at 1. The calls between return the old value, so the tests count calls
 * in groups of 16.
 */
#include "SignalStrengthEstimator.h"

#include <QtTest>
#include <algorithm>
#include <cmath>
#include <vector>

class tst_SignalStrengthEstimator : public QObject {
    Q_OBJECT
private slots:
    void weights_addUpToOneTwelveHundredth()
    {
        SignalStrengthEstimator e;
        double sum = 0;
        for (int k = 0; k < SignalStrengthEstimator::RingSize; ++k)
            sum += e.weight(k);
        QVERIFY(std::fabs(sum - 1.0 / 1200.0) < 1e-9);
        // Oldest entry (k = 1 after the one just written) weighs 63/33 of the newest.
        QVERIFY(std::fabs(e.weight(1) / e.weight(31) - 63.0 / 33.0) < 1e-5);
    }

    // Index 0 is the entry just written; its distance to itself is 0, so the sum starts at 1. The
    // old estimate is 0, which leaves the 0.33 term: √(0.000799 · 2500) − 0.15 = 1.263, times 0.33
    // is about 0.417.
    void firstUpdate_comparesWithRingOfZeros()
    {
        SignalStrengthEstimator e;
        const float3 s {30.0f, 40.0f, 0.0f}; // |s|² = 2500
        double w = 0;
        for (int k = 1; k < SignalStrengthEstimator::RingSize; ++k)
            w += e.weight(k);
        const double expected = 0.33 * std::max(std::sqrt(w * 2500.0) - 0.15, 0.001);
        QVERIFY(std::fabs(e.update(s) - expected) < 1e-6);
    }

    void estimate_weighsOlderSamplesMore()
    {
        // Independently of the ring: the sample taken a updates ago (a = 1 … 31; none yet
        // counts as zero) weighs (32 + a) / 32, scaled so that all 32 weights (a = 0 … 31) add
        // up to 1/1200.
        const double scale = (1.0 / 1200.0) / 48.5;
        // The divisor 48.5 above is the sum of (32 + a) / 32 for a = 1 … 32, that is 32 + 528 /
        // 32.
        SignalStrengthEstimator e;
        std::vector<float3> taken;
        double expected = 0.0;
        for (int call = 0; call < 16 * 70; ++call) {
            const float3 s {float(10 * std::sin(call * 0.7)), float(10 * std::cos(call * 0.3)), call * 0.05f};
            const float got = e.update(s);
            if (call % 16 != 0)
                continue;
            double sum = 0.0;
            for (int a = 1; a <= 31; ++a) {
                const float3 old
                    = int(taken.size()) >= a ? taken[taken.size() - size_t(a)] : float3 {0, 0, 0};
                const double dx = double(old.x) - s.x, dy = double(old.y) - s.y, dz = double(old.z) - s.z;
                sum += (32.0 + a) / 32.0 * scale * (dx * dx + dy * dy + dz * dz);
            }
            // Stored after the sum, so that a = 1 means the previous update and not the current
            // sample.
            taken.push_back(s);
            // The capped value is what feeds the next blend, so the cap belongs inside the
            // recursion.
            expected = std::min(1.0, 0.33 * std::max(std::sqrt(sum) - 0.15, 0.001) + 0.67 * expected);
            QVERIFY2(std::fabs(got - expected) < 1e-5,
                qPrintable(QString("update %1: %2 want %3").arg(call / 16).arg(got).arg(expected)));
        }
        QVERIFY(expected > 0.05 && expected < 1.0); // the test runs in the unsaturated range
    }

    void estimate_changesOnlyEverySixteenthSample()
    {
        SignalStrengthEstimator e;
        float last = -1.0f;
        for (int call = 1; call <= 100; ++call) {
            const float v = e.update({float(call) * 0.5f, float(call % 7), 0.0f});
            // At the cap two updates could return the same 1.0, and the check for a change below
            // would mean nothing.
            QVERIFY(v < 1.0f);
            const bool updating = (call - 1) % 16 == 0;
            if (updating)
                QVERIFY2(v != last, qPrintable(QString::number(call)));
            else
                QCOMPARE(v, last);
            last = v;
        }
    }

    void stillField_decaysToFloor()
    {
        SignalStrengthEstimator e;
        float v = 0;
        for (int i = 0; i < 16 * 400; ++i)
            v = e.update({0, 0, 0});
        // 0.33 · 0.001 / (1 − 0.67)
        QVERIFY(std::fabs(v - 0.001f) < 1e-5f);
    }

    void largeMotion_isCappedAtOne()
    {
        SignalStrengthEstimator e;
        float v = 0;
        for (int i = 0; i < 16 * 200; ++i) {
            // The sign follows i / 16, so it flips from one update to the next. With i % 2 the
            // calls that update, i = 0, 16, 32 …, would see the same sign each time.
            v = e.update({(i / 16) % 2 ? 3000.0f : -3000.0f, 0, 0});
            QVERIFY(v <= 1.0f);
        }
        QCOMPARE(v, 1.0f);
    }
};

QTEST_GUILESS_MAIN(tst_SignalStrengthEstimator)
#include "tst_SignalStrengthEstimator.moc"
