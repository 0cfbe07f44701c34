// The live signal over the pseudo-terminal: the sample stream's packets and time words, the
// learned calibration against the streamed signal, keep-alive expiry and line pacing.

#include "LoggerClient.h"

#include "LittleEndian.h"

#include <QDateTime>
#include <QtTest>
#include <cmath>
#include <termios.h>

using Network::PacketType;

namespace {

constexpr int64_t Ms = 1000000;

bool isDataPoints(const ServerPacket &p)
{
    return p.type() == uint16_t(PacketType::S2C_DataPoints);
}

struct Sample {
    int16_t x, y, z;
    int64_t time;
};

// The samples of a S2C_DataPoints packet, decoded as the protocol defines them: sample 0 always,
// samples 1-4 while their time word has bit 0 set.
QVector<Sample> decode(const ServerPacket &p)
{
    QVector<Sample> out;
    const auto *d = reinterpret_cast<const uint8_t *>(p.bytes.constData());
    const int64_t t0 = p.i64(6);
    for (int i = 0; i < 5; ++i) {
        int64_t t = t0;
        if (i > 0) {
            const uint32_t word = p.u32(44 + 4 * (i - 1));
            if (!(word & 1))
                break;
            t += word >> 1;
        }
        out.append({LittleEndian::readI16(d + 14 + 6 * i), LittleEndian::readI16(d + 16 + 6 * i),
            LittleEndian::readI16(d + 18 + 6 * i), t});
    }
    return out;
}

// The pulse detector's view of a parameter block (field units = counts x 0.1): projection into
// its frame and the half-turn revolution rule with its direction lock.
struct DetectorCheck {
    float centre[3], inner, sphere[3], sphereRadius, basis[9], zMiddle, zInverse;
    bool direction = true;
    float previous = 0.0f;

    explicit DetectorCheck(const ServerPacket &pull)
    {
        const auto *d = reinterpret_cast<const uint8_t *>(pull.bytes.constData()) + 10;
        for (int i = 0; i < 3; ++i)
            centre[i] = LittleEndian::readF32(d + 4 * i);
        inner = LittleEndian::readF32(d + 24);
        for (int i = 0; i < 3; ++i)
            sphere[i] = LittleEndian::readF32(d + 28 + 4 * i);
        sphereRadius = LittleEndian::readF32(d + 40);
        for (int i = 0; i < 9; ++i)
            basis[i] = LittleEndian::readF32(d + 44 + 4 * i);
        zMiddle = LittleEndian::readF32(d + 80);
        zInverse = LittleEndian::readF32(d + 84);
    }
    void project(const Sample &s, float *p) const
    {
        const float dx = s.x * 0.1f - centre[0], dy = s.y * 0.1f - centre[1], dz = s.z * 0.1f - centre[2];
        for (int row = 0; row < 3; ++row)
            p[row] = basis[row] * dx + basis[3 + row] * dy + basis[6 + row] * dz;
    }
    bool fits(const Sample &s) const
    {
        float p[3];
        project(s, p);
        const float r2 = p[0] * p[0] + p[1] * p[1];
        const float ox = p[0] - sphere[0], oy = p[1] - sphere[1];
        return std::fabs((p[2] - zMiddle) * zInverse) <= 1.05f && r2 >= (0.9f * inner) * (0.9f * inner)
            && ox * ox + oy * oy <= (1.1f * sphereRadius) * (1.1f * sphereRadius);
    }
    bool revolution(const Sample &s)
    {
        float p[3];
        project(s, p);
        const float dead = std::max(0.70710677f * inner * 0.70710677f * inner, 9.0f);
        if (p[0] * p[0] + p[1] * p[1] < dead)
            return false;
        const float angle = std::atan2(p[1], p[0]);
        const float before = previous;
        previous = angle;
        if (std::signbit(angle) == std::signbit(before))
            return false;
        if (std::fabs(angle) <= 1.5707964f || std::fabs(before) <= 1.5707964f)
            return false;
        const bool negative = std::signbit(angle);
        if (negative == direction)
            return true;
        direction = negative;
        return false;
    }
};

} // namespace

class tst_VirtualLoggerSignal : public QObject {
    Q_OBJECT

private slots:
    void dataPoints_timeWordsAndSampleCount_data();
    void dataPoints_timeWordsAndSampleCount();
    void dataPoints_clockSetMidStream_restampsWithoutBreakingTimeWords();
    void learnedParameters_detectExactlyTheStreamedRevolutions();
    void keepAliveExpiry_stopsStreamAndResumesAnnouncements();
    void pace_deliversAtTheBaudRateSet_data();
    void pace_deliversAtTheBaudRateSet();
    void slowLine_backsUpSamplesAndDropsTheOldest();
};

void tst_VirtualLoggerSignal::dataPoints_timeWordsAndSampleCount_data()
{
    QTest::addColumn<int>("forceHz");
    QTest::addColumn<qint64>("period");
    QTest::newRow("400 Hz unforced") << 0 << qint64(2500000);
    QTest::newRow("forced 100 Hz") << 100 << qint64(10000000);
    QTest::newRow("forced 50 Hz") << 50 << qint64(20000000);
    QTest::newRow("forced 300 Hz snaps to 200") << 300 << qint64(5000000);
}

void tst_VirtualLoggerSignal::dataPoints_timeWordsAndSampleCount()
{
    QFETCH(int, forceHz);
    QFETCH(qint64, period);

    LoggerClient c;
    QVERIFY2(c.startAndOpen({}), qPrintable(c.lastError()));
    if (forceHz)
        QCOMPARE(c.request(PacketType::C2S_WriteTemporary16, u16s({5, uint16_t(forceHz)}),
                      PacketType::S2C_WriteTemporary16Result)
                     .u16(10),
            uint16_t(0));
    QCOMPARE(c.request(PacketType::C2S_WriteTemporary16, u16s({0, 1}), PacketType::S2C_WriteTemporary16Result)
                 .u16(10),
        uint16_t(0));
    const int64_t wallAtStart = QDateTime::currentMSecsSinceEpoch() * Ms;
    c.takePackets();
    c.pump(int(period * 5 * 8 / Ms) + 100); // about eight packets
    QVector<ServerPacket> stream;
    for (const ServerPacket &p : c.takePackets())
        if (isDataPoints(p))
            stream.append(p);
    QVERIFY2(stream.size() >= 6, qPrintable(QString::number(stream.size())));

    QVERIFY(std::llabs(stream.first().i64(6) - wallAtStart) < 1000 * Ms); // stamped by the logger's clock
    QSet<int> distinct;
    for (int i = 0; i < stream.size(); ++i) {
        const ServerPacket &p = stream[i];
        QCOMPARE(p.bytes.size(), 60);
        for (int k = 1; k <= 4; ++k)
            QCOMPARE(qint64(p.u32(44 + 4 * (k - 1))), ((k * period) << 1) | 1); // five samples, evenly spaced
        const QVector<Sample> samples = decode(p);
        QCOMPARE(samples.size(), 5);
        for (const Sample &s : samples)
            distinct.insert(s.x);
        if (i > 0)
            QCOMPARE(p.i64(6) - stream[i - 1].i64(6), 5 * period);
    }
    QVERIFY(distinct.size() > 3);
    // The stream runs in real time: the stamps advance as the packets arrive.
    const double stamped = double(stream.last().i64(6) - stream.first().i64(6));
    const double arrived = double(stream.last().arrivalNanos - stream.first().arrivalNanos);
    QVERIFY2(std::fabs(stamped - arrived) < 60.0 * Ms, qPrintable(QString::number((stamped - arrived) / Ms)));
}

void tst_VirtualLoggerSignal::dataPoints_clockSetMidStream_restampsWithoutBreakingTimeWords()
{
    LoggerClient c;
    QVERIFY2(c.startAndOpen({}), qPrintable(c.lastError()));
    QVERIFY(!c.request(PacketType::C2S_WriteTemporary16, u16s({0, 1}), PacketType::S2C_WriteTemporary16Result)
                 .bytes.isEmpty());
    c.pump(100);
    const int64_t set = QDateTime::currentMSecsSinceEpoch() * Ms - 3600LL * 1000 * Ms;
    QVERIFY(
        !c.request(PacketType::C2S_SetDateTime, i64le(set), PacketType::S2C_SetDateTimeAck).bytes.isEmpty());
    c.pump(150);
    bool restamped = false;
    for (const ServerPacket &p : c.takePackets()) {
        if (!isDataPoints(p))
            continue;
        const QVector<Sample> samples = decode(p);
        QVERIFY(samples.size() >= 1 && samples.size() <= 5);
        for (int k = 1; k < samples.size(); ++k)
            QCOMPARE(samples[k].time - samples[k - 1].time, int64_t(2500000));
        for (int k = samples.size() + 1; k <= 4; ++k)
            QCOMPARE(p.u32(44 + 4 * (k - 1)) & 1u, 0u);
        if (std::llabs(p.i64(6) - set) < 200 * Ms)
            restamped = true;
    }
    QVERIFY(restamped);
}

void tst_VirtualLoggerSignal::learnedParameters_detectExactlyTheStreamedRevolutions()
{
    LoggerClient c;
    QVERIFY2(c.startAndOpen({"--rpm", "600", "--noise", "4", "--seed", "7"}), qPrintable(c.lastError()));
    QVERIFY(
        !c.request(PacketType::C2S_LearnAlgorithmParameters, {}, PacketType::S2C_LearnAlgorithmParametersAck)
             .bytes.isEmpty());
    const ServerPacket pull = c.request(
        PacketType::C2S_PullAlgorithmParameters, u16s({0}), PacketType::S2C_PullAlgorithmParametersResult);
    QCOMPARE(pull.bytes.size(), 138);
    QCOMPARE(pull.u16(8), uint16_t(0));
    QCOMPARE(pull.u32(98), 1u);
    QCOMPARE(pull.bytes.mid(102, 4), QByteArray(4, char(0xFF)));
    QCOMPARE(pull.bytes.mid(106), QByteArray(32, '\0'));

    DetectorCheck detector(pull);
    // The frame is orthonormal and w is the stored normal negated.
    const auto *d = reinterpret_cast<const uint8_t *>(pull.bytes.constData()) + 10;
    float n[3];
    for (int i = 0; i < 3; ++i)
        n[i] = LittleEndian::readF32(d + 12 + 4 * i);
    QVERIFY(n[0] + n[1] + n[2] >= 0);
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            float dot = 0;
            for (int k = 0; k < 3; ++k)
                dot += detector.basis[3 * k + a] * detector.basis[3 * k + b];
            QVERIFY(std::fabs(dot - (a == b ? 1.0f : 0.0f)) < 1e-5f);
        }
    }
    for (int k = 0; k < 3; ++k)
        QVERIFY(std::fabs(detector.basis[3 * k + 2] + n[k]) < 1e-6f);

    QVERIFY(!c.request(PacketType::C2S_WriteTemporary16, u16s({0, 1}), PacketType::S2C_WriteTemporary16Result)
                 .bytes.isEmpty());
    c.pump(100);
    c.takePackets();
    const ServerPacket s1 = c.request(PacketType::C2S_GetStats, {}, PacketType::S2C_GetStatsResult);
    c.pump(2000);
    const ServerPacket s2 = c.request(PacketType::C2S_GetStats, {}, PacketType::S2C_GetStatsResult);

    QVector<Sample> samples;
    for (const ServerPacket &p : c.takePackets())
        if (isDataPoints(p))
            samples += decode(p);
    QVERIFY(samples.size() > 700);
    int revolutions = 0;
    int fitting = 0;
    for (const Sample &s : samples) {
        revolutions += detector.revolution(s) ? 1 : 0;
        fitting += detector.fits(s) ? 1 : 0;
    }
    const double seconds = double(samples.last().time - samples.first().time) * 1e-9;
    const int counted = int(s2.u32(36) - s1.u32(36));
    QVERIFY2(std::fabs(revolutions - 10.0 * seconds) <= 1.0, qPrintable(QString::number(revolutions)));
    QVERIFY2(
        std::abs(revolutions - counted) <= 1, qPrintable(QString("%1 vs %2").arg(revolutions).arg(counted)));
    QVERIFY2(fitting >= samples.size() * 98 / 100, qPrintable(QString::number(fitting)));
}

void tst_VirtualLoggerSignal::keepAliveExpiry_stopsStreamAndResumesAnnouncements()
{
    LoggerClient c;
    QVERIFY2(c.startAndOpen({}), qPrintable(c.lastError()));
    QCOMPARE(
        c.request(PacketType::C2S_WritePersistent16, u16s({7, 1}), PacketType::S2C_WritePersistent16Result)
            .u16(10),
        uint16_t(0));
    QVERIFY(!c.request(PacketType::C2S_WriteTemporary16, u16s({0, 1}), PacketType::S2C_WriteTemporary16Result)
                 .bytes.isEmpty());
    const qint64 lastSent = c.nowNanos();
    c.takePackets();
    c.pump(2300);

    qint64 lastData = 0;
    int dataPackets = 0;
    int announcementsAfter = 0;
    bool expiredNote = false;
    for (const ServerPacket &p : c.takePackets()) {
        if (isDataPoints(p)) {
            lastData = p.arrivalNanos;
            ++dataPackets;
        }
        if (p.type() == uint16_t(PacketType::S2C_GetDeviceIdResult) && p.requestId() == 0)
            ++announcementsAfter;
        if (p.type() == uint16_t(PacketType::S2C_DebugMessage)
            && p.bytes.mid(8).startsWith("Keep-alive expired"))
            expiredNote = true;
    }
    QVERIFY(dataPackets > 20);
    const double stoppedAfter = double(lastData - lastSent) * 1e-9;
    QVERIFY2(stoppedAfter > 0.85 && stoppedAfter < 1.3, qPrintable(QString::number(stoppedAfter)));
    QVERIFY(expiredNote);
    QVERIFY(announcementsAfter >= 1);

    // The temporaries are back at their defaults; the persistent keep-alive is not a temporary.
    QCOMPARE(
        c.request(PacketType::C2S_ReadTemporary16, u16s({0}), PacketType::S2C_ReadTemporary16Result).u16(12),
        uint16_t(0));
    QCOMPARE(c.request(PacketType::C2S_ReadPersistent16, u16s({7}), PacketType::S2C_ReadPersistent16Result)
                 .u16(12),
        uint16_t(1));
}

void tst_VirtualLoggerSignal::pace_deliversAtTheBaudRateSet_data()
{
    QTest::addColumn<bool>("pace");
    QTest::addColumn<unsigned>("baud");
    QTest::addColumn<int>("requests");
    QTest::addColumn<double>("bytesPerSecond"); // 0: just far faster than 115200 baud
    QTest::newRow("paced 115200") << true << unsigned(B115200) << 40 << 11520.0;
    QTest::newRow("paced 57600") << true << unsigned(B57600) << 20 << 5760.0;
    QTest::newRow("unpaced") << false << unsigned(B115200) << 40 << 0.0;
}

void tst_VirtualLoggerSignal::pace_deliversAtTheBaudRateSet()
{
    QFETCH(bool, pace);
    QFETCH(unsigned, baud);
    QFETCH(int, requests);
    QFETCH(double, bytesPerSecond);

    LoggerClient c;
    QVERIFY2(c.start(pace ? QStringList {"--pace"} : QStringList {}), qPrintable(c.lastError()));
    QVERIFY(c.open(c.ptyPath(), baud));
    QVERIFY(!c.request(PacketType::C2S_KeepAlive, {}, PacketType::S2C_KeepAliveAck).bytes.isEmpty());
    c.pump(50);
    c.takePackets();

    // 542-byte sector results, far more than the line carries in a second.
    QByteArray burst;
    for (int i = 0; i < requests; ++i)
        burst
            += LoggerClient::packet(PacketType::C2S_FlashRead528, uint16_t(100 + i), QByteArray(4, char(i)));
    QVERIFY(c.writeRaw(burst));
    QVector<ServerPacket> results;
    QElapsedTimer t;
    t.start();
    while (results.size() < requests && t.elapsed() < 8000) {
        c.pump(20);
        for (const ServerPacket &p : c.takePackets())
            if (p.type() == uint16_t(PacketType::S2C_FlashRead528Result))
                results.append(p);
    }
    QCOMPARE(results.size(), requests);
    qint64 bytes = 0;
    for (int i = 1; i < results.size(); ++i)
        bytes += results[i].bytes.size();
    const double seconds = double(results.last().arrivalNanos - results.first().arrivalNanos) * 1e-9;
    const double rate = double(bytes) / seconds;
    if (bytesPerSecond > 0)
        QVERIFY2(
            std::fabs(rate - bytesPerSecond) <= 0.05 * bytesPerSecond, qPrintable(QString::number(rate)));
    else
        QVERIFY2(rate > 3 * 11520.0, qPrintable(QString::number(rate)));
}

void tst_VirtualLoggerSignal::slowLine_backsUpSamplesAndDropsTheOldest()
{
    // 400 Hz needs 4800 bytes a second; 9600 baud carries 960.
    LoggerClient c;
    QVERIFY2(c.start({"--pace"}), qPrintable(c.lastError()));
    QVERIFY(c.open(c.ptyPath(), B9600));
    QVERIFY(!c.request(PacketType::C2S_WriteTemporary16, u16s({0, 1}), PacketType::S2C_WriteTemporary16Result,
                  2000)
                 .bytes.isEmpty());
    c.pump(1200);
    const ServerPacket s = c.request(PacketType::C2S_GetStats, {}, PacketType::S2C_GetStatsResult, 3000);
    QVERIFY2(!s.bytes.isEmpty(), "no statistics over the slow line");
    QCOMPARE(s.u32(84), 200u); // largestMagBacklog: the whole buffer
    QVERIFY(s.u32(12) > 0); // genericErrorCount: samples that had to make room

    // What does arrive is still whole packets, in time order, on the 2.5 ms grid.
    int64_t previous = 0;
    int packets = 0;
    for (const ServerPacket &p : c.takePackets()) {
        if (!isDataPoints(p))
            continue;
        ++packets;
        for (const Sample &sample : decode(p)) {
            if (previous)
                QVERIFY(sample.time > previous && (sample.time - previous) % 2500000 == 0);
            previous = sample.time;
        }
    }
    QVERIFY(packets > 5);
}

QTEST_GUILESS_MAIN(tst_VirtualLoggerSignal)
#include "tst_VirtualLoggerSignal.moc"
