// The simulator's layers in process, where timing plays no part: the receive framer, the magnet
// model against the detector's rules, the clock's calibration arithmetic, and the firmware on a
// clock the test moves by hand.

#include "ClientFramer.h"
#include "FilesystemFlash.h"
#include "Firmware.h"
#include "LoggerClock.h"
#include "MagnetModel.h"
#include "StateStore.h"

#include "LittleEndian.h"
#include "NetworkEnums.h"
#include "PacketFraming.h"

#include <QtTest>
#include <cmath>
#include <vector>

using Network::PacketType;

namespace {

// Builds a whole client request as raw bytes: an 8-byte header and then the payload. The vector
// gets its full size first because buildPacket writes into memory it is given.
std::vector<uint8_t> request(PacketType type, uint16_t id, std::vector<uint8_t> payload = {})
{
    std::vector<uint8_t> out(8 + payload.size());
    Network::buildPacket(out.data(), type, id, payload.data(), payload.size());
    return out;
}

// The detector's projection and half-turn rule (field units, as the utility computes them).
struct Detector {
    // The parameters come from the magnet model itself. The two fields below are the state carried
    // from sample to sample: the direction the counter is locked to and the last angle outside the
    // dead zone.
    AlgorithmBlock::EllipticalFields p;
    bool direction = true;
    float previous = 0.0f;

    // Returns true when this sample completes a counted half-turn crossing. Samples must be fed in
    // time order, as each is judged against the one before.
    bool step(const XyzSample &s)
    {
        const float d[3] = {s.x * 0.1f - p.centre[0], s.y * 0.1f - p.centre[1], s.z * 0.1f - p.centre[2]};
        // Projects the centred sample onto the first two columns of the 3x3 basis, stored row by
        // row. The third column is across the plane of rotation and is not needed for the angle.
        const float px = p.basis[0] * d[0] + p.basis[3] * d[1] + p.basis[6] * d[2];
        const float py = p.basis[1] * d[0] + p.basis[4] * d[1] + p.basis[7] * d[2];
        // The dead zone is a squared radius of at least 9, that is 3 field units. An inner radius
        // of 10 gives about 50; an inner radius of 4 would give 8, so 9 is used.
        const float dead = std::max(std::pow(0.70710677f * p.innerRadius, 2.0f), 9.0f);
        // Near the centre the angle is mostly noise. Returning here leaves the previous angle as
        // it was, so such a sample neither counts nor disturbs the next comparison.
        if (px * px + py * py < dead)
            return false;
        const float angle = std::atan2(py, px);
        const float before = previous;
        previous = angle;
        // A crossing of the half-turn is a change of sign with both angles beyond a quarter turn.
        // From 3.0 to -3.1 passes; from 0.1 to -0.1 is the change of sign at angle zero and does
        // not. The starting angle of 0 keeps the first sample from counting.
        if (std::signbit(angle) == std::signbit(before) || std::fabs(angle) <= 1.5707964f
            || std::fabs(before) <= 1.5707964f)
            return false;
        // With the lock true, a crossing that lands on a negative angle counts. One in the other
        // direction just turns the lock, so a magnet rocking over the boundary does not add up
        // turns.
        if (std::signbit(angle) == direction)
            return true;
        direction = std::signbit(angle);
        return false;
    }
};

// Host instants in these tests are nanoseconds in 64 bits.
constexpr int64_t Ms = 1000000;
constexpr int64_t Second = 1000 * Ms;

// The firmware with its real clock, magnet, flash and store, driven at host instants the test
// chooses; every packet it sends is kept whole.
struct FirmwareBench : ByteOutput {
    // The logger's epoch time at host instant 0, used by the tests to turn host instants into
    // sample timestamps.
    static constexpr int64_t Epoch0 = 1700000000LL * Second;

    // Members are constructed in the order they are declared. The firmware is given references to
    // the clock, magnet, flash and store, so they stand before it. The zeros mean no crystal
    // error, so epoch time runs exactly with host time.
    LoggerClock clock {Epoch0, 0.0, 0.0};
    MagnetModel magnet;
    FilesystemFlash flash {FlashConfig {}};
    StateStore store;
    Firmware firmware;
    std::vector<QByteArray> sent;
    uint16_t nextId = 1;

    explicit FirmwareBench(double rpm)
        : magnet(MagnetConfig {rpm, 0.0, 0.0, 3})
        , firmware(FirmwareConfig {}, clock, magnet, flash, store, *this)
    {
        // The flash is initialised before the firmware boots, and both happen at host instant 0.
        // The tests then continue from a firmware that is already running.
        QString error;
        flash.initialize(clock.epochAt(0), &error);
        firmware.boot(0);
    }

    // Copies the bytes, so the tests can look at a packet after the firmware's buffer has been
    // used again.
    void send(const uint8_t *data, size_t size) override
    {
        sent.emplace_back(reinterpret_cast<const char *>(data), int(size));
    }
    // Reports an empty output queue at all times, so the firmware never sees a backlog on the
    // line.
    size_t pendingBytes() const override { return 0; }

    // Sends a request at `now` and returns the answer with its request id (empty when none).
    QByteArray request(PacketType type, std::vector<uint8_t> payload, int64_t now)
    {
        const uint16_t id = nextId++;
        // The leading :: is needed because this member function hides the free function of the
        // same name.
        const auto packet = ::request(type, id, std::move(payload));
        // The search starts at the packets sent from here on, so an older packet with a matching
        // id is not picked. The answer has to be sent within the receive call itself, as nothing
        // advances the firmware here.
        const size_t before = sent.size();
        firmware.receive(packet.data(), packet.size(), now);
        for (size_t i = before; i < sent.size(); ++i)
            if (LittleEndian::readU16(reinterpret_cast<const uint8_t *>(sent[i].constData()) + 6) == id)
                return sent[i];
        return {};
    }
    // Runs the firmware's loop every `step` from `from` to `to`.
    void run(int64_t from, int64_t to, int64_t step)
    {
        // Both ends are included: from 0 to 420 s in steps of 1 s makes 421 calls.
        for (int64_t t = from; t <= to; t += step)
            firmware.advance(t);
    }
};

uint32_t u32At(const QByteArray &p, int offset)
{
    return LittleEndian::readU32(reinterpret_cast<const uint8_t *>(p.constData()) + offset);
}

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
    void firmware_keepAliveExpiry_endsStreamAtItsInstantHoweverLateTheWakeUp();
    void firmware_bootAfterBootloader_doesNotCountTurnsWhileHalted();
    void firmware_commitMinutesPersistent_setsTheFlashCommitInterval_data();
    void firmware_commitMinutesPersistent_setsTheFlashCommitInterval();
};

void tst_VirtualLoggerModel::framer_packetSplitAtAnyBoundary_isDeliveredOnce()
{
    // The payload is 130 times the letter X, so the packet is 138 bytes long. Taking a payload
    // byte for the start of another packet would show as a wrong delivery or as bad bytes.
    const auto push = request(PacketType::C2S_PushAlgorithmParameters, 9, std::vector<uint8_t>(130, 0x58));
    // Covers the 139 ways to cut the packet in two, including the ones where the first or the
    // second piece is empty.
    for (size_t cut = 0; cut <= push.size(); ++cut) {
        ClientFramer f;
        int delivered = 0;
        // A failing check in here leaves just the lambda, but Qt Test still records the failure.
        f.setHandler([&](const uint8_t *p, size_t n) {
            ++delivered;
            QCOMPARE(n, push.size());
            QVERIFY(std::equal(p, p + n, push.begin()));
        });
        f.feed(push.data(), cut);
        // A packet may be handed over only when its last byte is in, so the first piece delivers
        // it just when it is the whole packet.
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
    // Changes a payload byte after the checksum was computed. The header still looks right, so the
    // packet can be told apart only by its checksum, and the remaining X bytes must then be
    // searched through.
    damaged[10] = char(damaged[10] ^ 4);
    // A well-formed packet, but one that travels from logger to client. Arriving at the logger, it
    // counts as junk.
    QTest::newRow("server packet") << bytes(request(PacketType::S2C_KeepAliveAck, 1)) << uint32_t(4215);
    QTest::newRow("unknown command") << QByteArray("X\x01X\x02", 4) << uint32_t(4215);
    QTest::newRow("damaged, full of X") << damaged << uint32_t(4215);
    // The same request is valid on newer firmware. At patch level 4039 the whole 12 bytes must
    // count as bad, not just the unknown type.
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
    // A good packet follows the junk, which shows that the framer finds its place again and does
    // not swallow a request along with the damage.
    const auto good = request(PacketType::C2S_GetStats, 77);
    f.feed(reinterpret_cast<const uint8_t *>(junk.constData()), size_t(junk.size()));
    f.feed(good.data(), good.size());
    QCOMPARE(ids, std::vector<uint16_t>({77}));
    // Every junk byte counts once as bad and the good packet adds none. The 16-byte damaged packet
    // gives 16 bad bytes of 24 received.
    QCOMPARE(f.badBytes(), uint64_t(junk.size()));
    QCOMPARE(f.receivedBytes(), uint64_t(junk.size()) + good.size());
    // Nothing may be held back as a possible packet start once the good packet has gone through.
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
    // The detector gets the parameters the model itself gives out, so the two counts can differ
    // only if these do not fit the signal.
    Detector d {m.learnedParameters(0)};
    uint32_t modelTurns = 0;
    uint32_t detected = 0;
    // 24000 samples 2.5 ms apart are 60 s at 400 Hz, so the number of turns should equal the speed
    // in turns per minute.
    for (int64_t i = 0; i < 400 * 60; ++i) {
        const MagnetModel::Reading r = m.readingAt(i * 2500000);
        modelTurns += r.revolutions;
        detected += d.step(r.sample) ? 1 : 0;
    }
    // One turn of slack, because the magnet need not start at the point where turns are counted.
    QVERIFY(std::fabs(double(modelTurns) - std::fabs(rpm)) <= 1.0);
    // No slack here: the detector must agree with the model turn for turn. Running backwards, its
    // first crossing is spent on turning the lock, so lockLoss adds that one back.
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
        // Single samples of two seeds may happen to be equal, so one difference among the 1000 is
        // enough.
        differs = differs || sa != other.readingAt(t).sample;
    }
    QVERIFY(differs);
}

void tst_VirtualLoggerModel::clock_smoothCalibrationCancelsCrystalError_data()
{
    QTest::addColumn<double>("ppm");
    QTest::addColumn<int>("calm");
    QTest::addColumn<int>("calp");
    // 100 ppm of 2^20 pulses is 104.9, rounded to 105 pulses to take out.
    QTest::newRow("fast 100") << 100.0 << 105 << 0;
    // The calibration can remove single pulses but add only a fixed 512. A slow crystal therefore
    // gets the 512 and gives back 407, which leaves the 105 it needs.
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
    // Whole pulses are about 0.95 ppm apart, so rounding to the nearest one leaves less than 0.5
    // ppm. For 105 pulses, or 100.14 ppm, some 0.14 ppm remains, about 12 ms in a day.
    QVERIFY(std::fabs(clock.effectivePpm()) < 0.5);
    // A day on the corrected crystal is within 50 ms of a day.
    const int64_t day = 86400LL * 1000000000LL;
    QVERIFY(std::llabs(clock.elapsedAt(day) - day) < 50000000LL);
    // hostAt is the inverse of elapsedAt and must not round down. Otherwise someone waiting until
    // that host instant would find that the logger's clock had not got there yet.
    QCOMPARE(clock.elapsedAt(clock.hostAt(day)) >= day, true);
}

void tst_VirtualLoggerModel::firmware_keepAliveExpiry_endsStreamAtItsInstantHoweverLateTheWakeUp()
{
    FirmwareBench b(30);
    const int64_t lastHeard = 100 * Ms;
    // Writes 1 to temporary 0, which starts the stream. It is also the last request the firmware
    // hears, so the keep-alive runs from here.
    QCOMPARE(b.request(PacketType::C2S_WriteTemporary16, {0, 0, 1, 0}, lastHeard).size(), 12);
    b.run(lastHeard, 4 * Second, 10 * Ms);
    // Leaves just what the late wake-up sends. The stream ran normally up to 4 s, still before the
    // expiry at 5.1 s.
    b.sent.clear();
    // The loop next wakes long after the keep-alive (5 s) ran out.
    const int64_t expiry = lastHeard + 5 * Second;
    // One call has to make up for 1.8 s: about 1.1 s of samples up to the expiry, then the expiry
    // itself, and no samples for the 0.7 s after it.
    b.firmware.advance(expiry + 700 * Ms);

    int64_t lastStamp = 0;
    bool expiredNote = false;
    for (const QByteArray &p : b.sent) {
        const auto *d = reinterpret_cast<const uint8_t *>(p.constData());
        const uint16_t type = LittleEndian::readU16(d);
        if (type == uint16_t(PacketType::S2C_DebugMessage))
            expiredNote = expiredNote || p.mid(8).startsWith("Keep-alive expired");
        if (type != uint16_t(PacketType::S2C_DataPoints))
            continue;
        QVERIFY(!expiredNote); // the samples up to the expiry go out before it
        lastStamp = LittleEndian::readI64(d + 6);
        // Up to four more samples follow the first. Bit 0 of each word says that the sample is
        // there, and the upper bits are its distance in nanoseconds from the packet's first stamp,
        // not from the sample before.
        for (int k = 0; k < 4 && (LittleEndian::readU32(d + 44 + 4 * k) & 1); ++k)
            lastStamp = LittleEndian::readI64(d + 6) + (LittleEndian::readU32(d + 44 + 4 * k) >> 1);
    }
    QVERIFY(expiredNote);
    // Samples until the expiry (whole packets of five at 2.5 ms), none after it.
    const int64_t expiryEpoch = FirmwareBench::Epoch0 + expiry;
    // The test would fail here if the stream were ended at the wake-up and not at the expiry: the
    // last stamp would then lie up to 700 ms too late.
    QVERIFY2(lastStamp <= expiryEpoch, qPrintable(QString::number((lastStamp - expiryEpoch) / Ms)));
    QVERIFY2(
        lastStamp > expiryEpoch - 5 * 2500000, qPrintable(QString::number((lastStamp - expiryEpoch) / Ms)));
    QCOMPARE(b.firmware.streaming(), false);
}

void tst_VirtualLoggerModel::firmware_bootAfterBootloader_doesNotCountTurnsWhileHalted()
{
    FirmwareBench b(600); // ten turns a second
    b.run(0, 500 * Ms, 10 * Ms);
    QCOMPARE(b.request(PacketType::C2S_EnterBootloader, {}, 500 * Ms).size(), 8);
    // The firmware just notes the request and leaves the hand-over to its host. The bench plays
    // that part by not advancing it until the next boot.
    QVERIFY(b.firmware.takeBootloaderRequest());
    // Twenty seconds in the bootloader, then the firmware boots and runs for a second.
    const int64_t booted = 20500 * Ms;
    b.firmware.boot(booted);
    b.run(booted, booted + Second, 10 * Ms);
    const QByteArray stats = b.request(PacketType::C2S_GetStats, {}, booted + Second);
    QCOMPARE(stats.size(), 116);
    // Uptime counts from the second boot, and the bench clock has no error, so it is one second to
    // the nanosecond.
    QCOMPARE(LittleEndian::readI64(reinterpret_cast<const uint8_t *>(stats.constData()) + 64), Second);
    // One second at 600 rpm is ten turns. The 200 turns of the halted time would show as about
    // 210.
    QVERIFY2(std::abs(int(u32At(stats, 36)) - 10) <= 1, qPrintable(QString::number(u32At(stats, 36))));
}

void tst_VirtualLoggerModel::firmware_commitMinutesPersistent_setsTheFlashCommitInterval_data()
{
    QTest::addColumn<int>("minutes"); // -1: not written
    QTest::addColumn<int>("records"); // state records in seven minutes of revolutions
    QTest::newRow("factory hour") << -1 << 1;
    // One record from the opening of the session, and commits after 2, 4 and 6 minutes.
    QTest::newRow("every two minutes") << 2 << 4;
    QTest::newRow("0 means the factory hour") << 0 << 1;
}

void tst_VirtualLoggerModel::firmware_commitMinutesPersistent_setsTheFlashCommitInterval()
{
    QFETCH(int, minutes);
    QFETCH(int, records);
    // At 60 rpm there is one turn in each one-second step, so there is always something new to
    // commit.
    FirmwareBench b(60);
    if (minutes >= 0) {
        // The payload is two little-endian 16-bit numbers: name 6 and the minutes. It is sent
        // before the loop runs, so the interval holds from the start.
        const QByteArray r = b.request(
            PacketType::C2S_WritePersistent16, {6, 0, uint8_t(minutes), uint8_t(minutes >> 8)}, 0);
        QCOMPARE(LittleEndian::readU16(reinterpret_cast<const uint8_t *>(r.constData()) + 10), uint16_t(0));
    }
    // The sequence number grows with each record written. Taking the difference leaves out
    // whatever initialising the flash has written.
    const uint64_t before = b.flash.writer().sequence();
    // The first revolution opens the live session (one record), then the timer commits.
    b.run(0, 7 * 60 * Second, Second);
    QCOMPARE(int(b.flash.writer().sequence() - before), records);
    QVERIFY(b.flash.writer().openSessionIndex() != 0);
}

// Each test source has a main function of its own and so must be built as a separate program.
QTEST_GUILESS_MAIN(tst_VirtualLoggerModel)
#include "tst_VirtualLoggerModel.moc"
