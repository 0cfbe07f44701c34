// The simulator's layers in process, where timing plays no part: the receive framer, the magnet
// model against the detector's rules, and the clock's calibration arithmetic.

#include "ClientFramer.h"
#include "LoggerClock.h"
#include "MagnetModel.h"

#include "LittleEndian.h"
#include "NetworkEnums.h"
#include "PacketFraming.h"

#include <QtTest>
#include <cmath>
#include <vector>

using Network::PacketType;

namespace {

std::vector<uint8_t> request(PacketType type, uint16_t id, std::vector<uint8_t> payload = {})
{
    std::vector<uint8_t> out(8 + payload.size());
    Network::buildPacket(out.data(), type, id, payload.data(), payload.size());
    return out;
}

// The detector's projection and half-turn rule (field units, as the utility computes them).
struct Detector {
    EllipticalParameters p;
    bool direction = true;
    float previous = 0.0f;

    bool step(const XyzSample &s)
    {
        const float d[3] = {s.x * 0.1f - p.centre[0], s.y * 0.1f - p.centre[1], s.z * 0.1f - p.centre[2]};
        const float px = p.basis[0] * d[0] + p.basis[3] * d[1] + p.basis[6] * d[2];
        const float py = p.basis[1] * d[0] + p.basis[4] * d[1] + p.basis[7] * d[2];
        const float dead = std::max(std::pow(0.70710677f * p.innerRadius, 2.0f), 9.0f);
        if (px * px + py * py < dead)
            return false;
        const float angle = std::atan2(py, px);
        const float before = previous;
        previous = angle;
        if (std::signbit(angle) == std::signbit(before) || std::fabs(angle) <= 1.5707964f
            || std::fabs(before) <= 1.5707964f)
            return false;
        if (std::signbit(angle) == direction)
            return true;
        direction = std::signbit(angle);
        return false;
    }
};

} // namespace

class tst_VirtualLoggerModel : public QObject {
    Q_OBJECT

private slots:
    void framer_packetSplitAtAnyBoundary_isDeliveredOnce();
    void framer_everyDiscardedByteIsCounted_data();
    void framer_everyDiscardedByteIsCounted();
    void magnet_learnedBlockCountsExactlyTheModelsRevolutions_data();
    void magnet_learnedBlockCountsExactlyTheModelsRevolutions();
    void magnet_sameSeedSameSignal();
    void clock_smoothCalibrationCancelsCrystalError_data();
    void clock_smoothCalibrationCancelsCrystalError();
};

void tst_VirtualLoggerModel::framer_packetSplitAtAnyBoundary_isDeliveredOnce()
{
    const auto push = request(PacketType::C2S_PushAlgorithmParameters, 9, std::vector<uint8_t>(130, 0x58));
    for (size_t cut = 0; cut <= push.size(); ++cut) {
        ClientFramer f;
        int delivered = 0;
        f.setHandler([&](const uint8_t *p, size_t n) {
            ++delivered;
            QCOMPARE(n, push.size());
            QVERIFY(std::equal(p, p + n, push.begin()));
        });
        f.feed(push.data(), cut);
        QCOMPARE(delivered, cut == push.size() ? 1 : 0);
        f.feed(push.data() + cut, push.size() - cut);
        QCOMPARE(delivered, 1);
        QCOMPARE(f.badBytes(), uint64_t(0));
    }
}

void tst_VirtualLoggerModel::framer_everyDiscardedByteIsCounted_data()
{
    QTest::addColumn<QByteArray>("junk");
    QTest::addColumn<uint32_t>("patchLevel");
    auto bytes = [](const std::vector<uint8_t> &v) {
        return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
    };
    QByteArray damaged = bytes(request(PacketType::C2S_SetDateTime, 4, std::vector<uint8_t>(8, 0x58)));
    damaged[10] = char(damaged[10] ^ 4);
    QTest::newRow("server packet") << bytes(request(PacketType::S2C_KeepAliveAck, 1)) << uint32_t(4215);
    QTest::newRow("unknown command") << QByteArray("X\x01X\x02", 4) << uint32_t(4215);
    QTest::newRow("damaged, full of X") << damaged << uint32_t(4215);
    QTest::newRow("multi read on old firmware")
        << bytes(request(PacketType::C2S_ReadTemporaries16, 2, {0, 0, 6, 0})) << uint32_t(4039);
}

void tst_VirtualLoggerModel::framer_everyDiscardedByteIsCounted()
{
    QFETCH(QByteArray, junk);
    QFETCH(uint32_t, patchLevel);
    ClientFramer f(patchLevel);
    std::vector<uint16_t> ids;
    f.setHandler([&](const uint8_t *p, size_t) { ids.push_back(LittleEndian::readU16(p + 6)); });
    const auto good = request(PacketType::C2S_GetStats, 77);
    f.feed(reinterpret_cast<const uint8_t *>(junk.constData()), size_t(junk.size()));
    f.feed(good.data(), good.size());
    QCOMPARE(ids, std::vector<uint16_t>({77}));
    QCOMPARE(f.badBytes(), uint64_t(junk.size()));
    QCOMPARE(f.receivedBytes(), uint64_t(junk.size()) + good.size());
    QCOMPARE(f.bufferedBytes(), size_t(0));
}

void tst_VirtualLoggerModel::magnet_learnedBlockCountsExactlyTheModelsRevolutions_data()
{
    QTest::addColumn<double>("rpm");
    QTest::addColumn<double>("noise");
    QTest::addColumn<int>("lockLoss"); // the first crossing against the lock only turns the lock
    QTest::newRow("30 rpm quiet") << 30.0 << 0.0 << 0;
    QTest::newRow("600 rpm noisy") << 600.0 << 4.0 << 0;
    QTest::newRow("1200 rpm very noisy") << 1200.0 << 25.0 << 0;
    QTest::newRow("backwards") << -120.0 << 4.0 << 1;
}

void tst_VirtualLoggerModel::magnet_learnedBlockCountsExactlyTheModelsRevolutions()
{
    QFETCH(double, rpm);
    QFETCH(double, noise);
    QFETCH(int, lockLoss);
    MagnetModel m(MagnetConfig {rpm, noise, 20.0, 5});
    Detector d {m.learnedParameters(0)};
    uint32_t modelTurns = 0;
    uint32_t detected = 0;
    for (int64_t i = 0; i < 400 * 60; ++i) {
        const MagnetModel::Reading r = m.readingAt(i * 2500000);
        modelTurns += r.revolutions;
        detected += d.step(r.sample) ? 1 : 0;
    }
    QVERIFY(std::fabs(double(modelTurns) - std::fabs(rpm)) <= 1.0);
    QCOMPARE(detected + uint32_t(lockLoss), modelTurns);
}

void tst_VirtualLoggerModel::magnet_sameSeedSameSignal()
{
    MagnetModel a(MagnetConfig {30, 4, 20, 11}), b(MagnetConfig {30, 4, 20, 11}),
        other(MagnetConfig {30, 4, 20, 12});
    bool differs = false;
    for (int64_t i = 0; i < 1000; ++i) {
        const int64_t t = i * 2500000;
        const XyzSample sa = a.readingAt(t).sample;
        QCOMPARE(sa, b.readingAt(t).sample);
        differs = differs || sa != other.readingAt(t).sample;
    }
    QVERIFY(differs);
}

void tst_VirtualLoggerModel::clock_smoothCalibrationCancelsCrystalError_data()
{
    QTest::addColumn<double>("ppm");
    QTest::addColumn<int>("calm");
    QTest::addColumn<int>("calp");
    QTest::newRow("fast 100") << 100.0 << 105 << 0;
    QTest::newRow("slow 100") << -100.0 << 407 << 1;
    QTest::newRow("exact") << 0.0 << 0 << 0;
}

void tst_VirtualLoggerModel::clock_smoothCalibrationCancelsCrystalError()
{
    QFETCH(double, ppm);
    QFETCH(int, calm);
    QFETCH(int, calp);
    uint16_t m = 0, p = 0;
    LoggerClock::smoothCalibrationFor(ppm, &m, &p);
    QCOMPARE(int(m), calm);
    QCOMPARE(int(p), calp);
    LoggerClock clock(0, 0, ppm);
    clock.setCorrectionPpm(0, LoggerClock::smoothCalibrationPpm(m, p));
    QVERIFY(std::fabs(clock.effectivePpm()) < 0.5);
    // A day on the corrected crystal is within 50 ms of a day.
    const int64_t day = 86400LL * 1000000000LL;
    QVERIFY(std::llabs(clock.elapsedAt(day) - day) < 50000000LL);
    QCOMPARE(clock.elapsedAt(clock.hostAt(day)) >= day, true);
}

QTEST_GUILESS_MAIN(tst_VirtualLoggerModel)
#include "tst_VirtualLoggerModel.moc"
