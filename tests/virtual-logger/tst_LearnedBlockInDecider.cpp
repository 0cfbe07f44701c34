// The block the simulated logger learns from its magnet, pulled into the utility's own detection
// chain (Kalman pre-filter, elliptical decider, wrapper): one pulse per modelled revolution.

#include "AlgorithmBlock.h"
#include "MagnetModel.h"
#include "WrappedEllipticalDecider.h"

#include "LittleEndian.h"
#include "NetworkEnums.h"

#include <QtTest>
#include <cmath>

class tst_LearnedBlockInDecider : public QObject {
    Q_OBJECT

private slots:
    void pulledBlock_deciderCountsEveryModelRevolution_data();
    void pulledBlock_deciderCountsEveryModelRevolution();
};

void tst_LearnedBlockInDecider::pulledBlock_deciderCountsEveryModelRevolution_data()
{
    QTest::addColumn<double>("rpm");
    QTest::addColumn<double>("noise");
    QTest::addColumn<double>("drift");
    QTest::newRow("30 rpm quiet") << 30.0 << 0.0 << 0.0;
    QTest::newRow("600 rpm, default noise") << 600.0 << 4.0 << 0.0;
    QTest::newRow("600 rpm, default noise and drift") << 600.0 << 4.0 << 20.0;
    QTest::newRow("1200 rpm very noisy") << 1200.0 << 25.0 << 20.0;
}

void tst_LearnedBlockInDecider::pulledBlock_deciderCountsEveryModelRevolution()
{
    QFETCH(double, rpm);
    QFETCH(double, noise);
    QFETCH(double, drift);
    MagnetModel magnet(MagnetConfig {rpm, noise, drift, 9});

    // S2C_PullAlgorithmParametersResult as the logger sends it (the decider reads from offset 8).
    const AlgorithmBlock::Bytes block
        = AlgorithmBlock::make(uint16_t(Network::Algorithm::Elliptical), magnet.learnedParameters(0), 1);
    QByteArray packet(8, '\0');
    LittleEndian::writeU16(reinterpret_cast<uint8_t *>(packet.data()),
        uint16_t(Network::PacketType::S2C_PullAlgorithmParametersResult));
    packet.append(reinterpret_cast<const char *>(block.data()), int(block.size()));
    QCOMPARE(packet.size(), 138);

    WrappedEllipticalDecider decider;
    QVERIFY(decider.deserialize(packet));
    QCOMPARE(decider.status(), WrappedDecider::DeciderStatus_Running);

    // A minute at 400 Hz. The wrapper decides nothing during its warm-up of 195 samples, so the
    // model's revolutions count from there; the filter's lag may hold the last one back.
    constexpr int64_t Period = 2500000;
    constexpr int WarmUp = 195;
    const int64_t epoch0 = 1700000000LL * 1000000000LL;
    uint32_t modelTurns = 0;
    for (int64_t i = 0; i < 400 * 60; ++i) {
        const MagnetModel::Reading r = magnet.readingAt(i * Period);
        if (i >= WarmUp)
            modelTurns += r.revolutions;
        XyzSampleTimestamped s;
        s.sample = r.sample;
        s.time = TimeTypes::Epoch1970::NanosI64 {epoch0 + i * Period};
        decider.addSample(s);
    }
    const double decidingSeconds = double(400 * 60 - WarmUp) * double(Period) * 1e-9;
    QVERIFY(std::fabs(double(modelTurns) - std::fabs(rpm) / 60.0 * decidingSeconds) <= 1.0);
    QVERIFY2(std::abs(decider.pulseCount() - int(modelTurns)) <= 1,
        qPrintable(QString("%1 pulses for %2 turns").arg(decider.pulseCount()).arg(modelTurns)));
    // Without drift the loop stays where it was learned: the samples fit the learned frame, radii
    // and z band (a drifting centre leaves the band in time, as a real installation does).
    if (drift == 0.0) {
        const uint32_t bad = decider.mainDecider().badCount();
        QVERIFY2(bad <= uint32_t(400 * 60 / 100), qPrintable(QString::number(bad)));
    }
}

QTEST_GUILESS_MAIN(tst_LearnedBlockInDecider)
#include "tst_LearnedBlockInDecider.moc"
