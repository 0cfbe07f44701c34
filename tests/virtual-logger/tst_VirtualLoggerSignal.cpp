// The live signal over the pseudo-terminal: the sample stream's packets and time words, the
// learned calibration against the streamed signal, keep-alive expiry and line pacing.

#include "LoggerClient.h"

#include "LittleEndian.h"

#include <QDateTime>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <termios.h>

using Network::PacketType;

namespace {

constexpr int64_t Ms = 1000000;

bool isDataPoints(const ServerPacket &p)
{
    return p.type() == uint16_t(PacketType::S2C_DataPoints);
}

int64_t wallClockNanos()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The statistics and the logger's clock read at one instant: both requests arrive in one write
// and are handled together.
struct Snapshot {
    ServerPacket stats;
    int64_t clock = 0;
};
Snapshot snapshot(LoggerClient &c)
{
    const uint16_t statsId = c.nextId();
    const uint16_t clockId = c.nextId();
    Snapshot s;
    if (!c.writeRaw(LoggerClient::packet(PacketType::C2S_GetStats, statsId)
            + LoggerClient::packet(PacketType::C2S_GetDateTime, clockId)))
        return s;
    s.stats = c.waitForResponse(PacketType::S2C_GetStatsResult, statsId);
    s.clock = c.waitForResponse(PacketType::S2C_GetDateTimeResult, clockId).i64(8);
    return s;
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
    // The client's monotonic clock mapped onto the wall clock the logger's clock started from.
    const int64_t wallMinusMonotonic = wallClockNanos() - c.nowNanos();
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
    // The stream runs in real time: no packet arrives before its last sample was taken, and most
    // arrive right after it (a loaded machine may hold a few back).
    QVector<int64_t> lags;
    for (const ServerPacket &p : stream) {
        const int64_t lastSample = p.i64(6) + 4 * period;
        const int64_t lag = p.arrivalNanos + wallMinusMonotonic - lastSample;
        QVERIFY2(lag > -2 * Ms, qPrintable(QString("a packet arrived %1 ms early").arg(-lag / 1e6)));
        lags.append(lag);
    }
    std::sort(lags.begin(), lags.end());
    QVERIFY2(lags[lags.size() / 2] < 50 * Ms, qPrintable(QString::number(lags[lags.size() / 2] / 1e6)));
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
    const Snapshot s1 = snapshot(c);
    c.pump(2000);
    const Snapshot s2 = snapshot(c);
    QVERIFY(!s1.stats.bytes.isEmpty() && !s2.stats.bytes.isEmpty() && s1.clock && s2.clock);
    c.pump(200); // the samples taken up to the second snapshot

    // The detector runs over every sample; only those taken between the two snapshots count, so
    // the comparison does not depend on when the packets happened to arrive.
    QVector<Sample> samples;
    for (const ServerPacket &p : c.takePackets())
        if (isDataPoints(p))
            samples += decode(p);
    QVERIFY(samples.size() > 700);
    int revolutions = 0;
    int fitting = 0;
    for (const Sample &s : samples) {
        const bool revolution = detector.revolution(s);
        if (s.time > s1.clock && s.time <= s2.clock)
            revolutions += revolution ? 1 : 0;
        fitting += detector.fits(s) ? 1 : 0;
    }
    // No sample of the window is missing (the first may be the one right after the snapshot).
    QVERIFY(samples.first().time <= s1.clock + 2500000 && samples.last().time >= s2.clock);
    const double seconds = double(s2.clock - s1.clock) * 1e-9;
    const int counted = int(s2.stats.u32(36) - s1.stats.u32(36));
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
    // The last packet the logger hears; its answer says when, on the logger's clock.
    const int64_t lastHeard
        = c.request(PacketType::C2S_GetDateTime, {}, PacketType::S2C_GetDateTimeResult).i64(8);
    QVERIFY(lastHeard != 0);
    c.takePackets();
    c.pump(2300);

    int64_t lastSample = 0;
    int dataPackets = 0;
    int announcementsAfter = 0;
    bool expiredNote = false;
    for (const ServerPacket &p : c.takePackets()) {
        if (isDataPoints(p)) {
            const QVector<Sample> samples = decode(p);
            lastSample = samples.last().time;
            ++dataPackets;
        }
        if (p.type() == uint16_t(PacketType::S2C_GetDeviceIdResult) && p.requestId() == 0)
            ++announcementsAfter;
        if (p.type() == uint16_t(PacketType::S2C_DebugMessage)
            && p.bytes.mid(8).startsWith("Keep-alive expired"))
            expiredNote = true;
    }
    QVERIFY(dataPackets > 20);
    // Samples until one second of silence, none after it; the samples of an unfinished packet of
    // five are dropped with the stream.
    const int64_t stoppedAfter = lastSample - lastHeard;
    QVERIFY2(stoppedAfter > 1000 * Ms - 15 * Ms && stoppedAfter <= 1000 * Ms,
        qPrintable(QString::number(double(stoppedAfter) / Ms)));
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
    // The rate over every run of four packets; their median, so that a moment in which a loaded
    // machine held either process back does not decide.
    constexpr int Run = 4;
    QVector<double> rates;
    for (int i = Run; i < results.size(); ++i) {
        qint64 bytes = 0;
        for (int k = i - Run + 1; k <= i; ++k)
            bytes += results[k].bytes.size();
        const qint64 nanos = results[i].arrivalNanos - results[i - Run].arrivalNanos;
        rates.append(nanos > 0 ? double(bytes) / (double(nanos) * 1e-9) : INFINITY);
    }
    std::sort(rates.begin(), rates.end());
    const double rate = rates[rates.size() / 2];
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
