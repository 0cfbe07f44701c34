#include "SignalStrengthEstimator.h"

#include <QtTest>
#include <cmath>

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

    void estimate_changesOnlyEverySixteenthSample()
    {
        SignalStrengthEstimator e;
        float last = -1.0f;
        for (int call = 1; call <= 100; ++call) {
            const float v = e.update({float(call) * 0.5f, float(call % 7), 0.0f});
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
            v = e.update({(i / 16) % 2 ? 3000.0f : -3000.0f, 0, 0});
            QVERIFY(v <= 1.0f);
        }
        QCOMPARE(v, 1.0f);
    }
};

QTEST_GUILESS_MAIN(tst_SignalStrengthEstimator)
#include "tst_SignalStrengthEstimator.moc"
