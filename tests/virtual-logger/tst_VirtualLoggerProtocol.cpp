// The simulator's answers, byte by byte, as a scripted client sees them on the pseudo-terminal.

#include "LoggerClient.h"

#include "LittleEndian.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using Network::PacketType;
// Checks a simulated logger from outside: a test starts the simulator with flags that fix its
// behaviour, sends packets through LoggerClient and compares the answers field by field at fixed
// offsets. Answers begin with an 8-byte header that carries the type and the request id, so
// payload checks start at offset 8. Table tests take request, payload and expected response from
// their data function, and this declaration lets packet types travel through those tables. Most
// tests start a process of their own, because counters, clock and stored parameters are state that
// an earlier test would change; the bad-name rows share one.
Q_DECLARE_METATYPE(Network::PacketType)

namespace {

// The packet holds its type as a raw 16-bit number, so the enum is cast down to it instead of the
// number being cast up to an enum value that may not exist.
bool isType(const ServerPacket &p, PacketType t)
{
    return p.type() == uint16_t(t);
}

// Makes a text exactly 32 bytes long, the fixed width of the 256-bit values: "Job 7" becomes 5
// characters and 27 zeros, and a longer text is cut. A text of 32 bytes or more therefore ends
// without a zero.
QByteArray text32(const QByteArray &text)
{
    return text.leftJustified(32, '\0', true);
}

// Payload of the flash reads: the sector number as four bytes in the link's byte order, whatever
// the byte order of the host.
QByteArray u32le(uint32_t v)
{
    QByteArray b(4, '\0');
    LittleEndian::writeU32(reinterpret_cast<uint8_t *>(b.data()), v);
    return b;
}

// The host's clock in the logger's unit. It advances in whole milliseconds, so the result can lie
// almost 1,000,000 ns behind the true time; comparisons with a logger time need at least that much
// slack.
int64_t wallNanos()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000000;
}

} // namespace

// Qt Test runs these slots in the order of their declaration. A slot ending in _data fills the
// table for the slot of the same name without the ending, which then runs once per row.
class tst_VirtualLoggerProtocol : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once after the last test function, so the shared client is destroyed here
    // and not as late as the test object itself.
    void cleanupTestCase() { m_shared.reset(); }
    void identity_isAnnouncedWithFieldsAtOffsets();
    void everyRequest_isAnsweredWithItsResponse_data();
    void everyRequest_isAnsweredWithItsResponse();
    void badNames_giveNonZeroErrors_data();
    void badNames_giveNonZeroErrors();
    void multiReads_matchSingleReadsAndStopAtClassCount_data();
    void multiReads_matchSingleReadsAndStopAtClassCount();
    void stats_fieldsAtOffsetsFollowBehaviour();
    void clock_followsOffsetAndSetDateTime();
    void corruptedRequest_isIgnoredAndCounted_data();
    void corruptedRequest_isIgnoredAndCounted();
    void olderPatchLevel_ignoresNewerRequests_data();
    void olderPatchLevel_ignoresNewerRequests();
    void algorithmParameters_pushPullRoundTripAndOtherAlgorithmRefused();
    void calibrated_bootsWithTheLearnedParameters();
    void rtcCalibrate_storesCorrectionAndClearsFlag();
    void help_documentsEveryFlag();

private:
    // One logger shared by the rows of a table whose rows do not disturb each other.
    std::unique_ptr<LoggerClient> m_shared;
};

// Follows the identity packet through its three situations: sent unasked after the start, repeated
// while the client stays silent, and sent as an answer. The order matters, since the first request
// ends the announcements.
void tst_VirtualLoggerProtocol::identity_isAnnouncedWithFieldsAtOffsets()
{
    LoggerClient c;
    const QByteArray uid = "0123456789ABCDEF0123456789abcdef"; // all 32 bytes: no terminator
    // The patch level 70000 does not fit in 16 bits, so reading it back at offset 14 also proves
    // that the field is four bytes wide.
    QVERIFY2(c.startAndOpen({"--unique-id", uid, "--major", "2", "--minor", "3", "--patch-level", "70000",
                 "--build-type", "debug-x", "--model-revision", "9"}),
        qPrintable(c.lastError()));

    const auto isId = [](const ServerPacket &p) { return isType(p, PacketType::S2C_GetDeviceIdResult); };
    const ServerPacket first = c.waitFor(isId, 1500);
    QCOMPARE(first.bytes.size(), 72);
    // An announcement carries request id 0. The client's nextId() skips 0 when it wraps around, so
    // an announcement cannot be mistaken for the answer to a request numbered by it.
    QCOMPARE(first.requestId(), uint16_t(0));
    QCOMPARE(first.u16(8), uint16_t(Network::ServerType::ServerType_Quorvex));
    QCOMPARE(first.u16(10), uint16_t(2));
    QCOMPARE(first.u16(12), uint16_t(3));
    QCOMPARE(first.u32(14), uint32_t(70000));
    QCOMPARE(first.bytes.mid(18, 32), uid);
    QCOMPARE(first.u16(50), uint16_t(Network::ModelType::ModelType_Vantrel3X));
    QCOMPARE(first.u16(52), uint16_t(9));
    // "debug-x" has 7 characters, so 5 zeros must fill the 12-byte field. The 6 bytes after it,
    // from 66 up to the packet's end at 72, must be zero too.
    QCOMPARE(first.bytes.mid(54, 12), QByteArray("debug-x").leftJustified(12, '\0'));
    QCOMPARE(first.bytes.mid(66, 6), QByteArray(6, '\0'));

    // Unheard, it announces again about a second later.
    const ServerPacket second = c.waitFor(isId, 1800);
    QVERIFY(!second.bytes.isEmpty());
    // Both times are arrivals on the client's clock, in nanoseconds. The wait above is longer than
    // the largest gap accepted here, so an announcement that is somewhat late fails with its
    // measured gap in the message.
    const double gap = double(second.arrivalNanos - first.arrivalNanos) * 1e-9;
    QVERIFY2(gap > 0.8 && gap < 1.4, qPrintable(QString::number(gap)));
    QCOMPARE(second.bytes, first.bytes);

    // Asked, it answers with the request id and the same identity; then it stays quiet.
    const ServerPacket asked = c.request(PacketType::C2S_GetDeviceId, {}, PacketType::S2C_GetDeviceIdResult);
    QCOMPARE(asked.bytes.size(), 72);
    QVERIFY(asked.requestId() != 0);
    // Compared from offset 8 on, because the header holds the request id and so differs between an
    // announcement and an answer.
    QCOMPARE(asked.bytes.mid(8), first.bytes.mid(8));
    // Listens for longer than the 1.4 s allowed between two announcements, so a logger that went
    // on announcing would be caught. An empty packet means the wait timed out, which is the wanted
    // result here.
    QVERIFY(c.waitFor(isId, 1500).bytes.isEmpty());
}

// One row per request: what to send, which response must come, its full size in bytes, and one
// 16-bit field to look at. The field is an error code, a byte count or a known start value, so a
// response of the right size with the wrong content still fails.
void tst_VirtualLoggerProtocol::everyRequest_isAnsweredWithItsResponse_data()
{
    QTest::addColumn<PacketType>("request");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<PacketType>("response");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("checkOffset"); // a u16 of the response, -1 for none
    QTest::addColumn<int>("checkValue");

    const QByteArray block = [] {
        QByteArray b(130, '\0');
        b[2 + 24] = char(0x80); // inner radius 1.0f, and enough to tell it from zeros
        b[2 + 27] = char(0x3F);
        return b;
    }();
    using P = PacketType;
    // The 5 at offset 8 is the server type, the field the identity test compares with its enum
    // name.
    QTest::newRow("GetDeviceId") << P::C2S_GetDeviceId << QByteArray() << P::S2C_GetDeviceIdResult << 72 << 8
                                 << 5;
    // A single 16-bit read is answered with the name at 8, the error at 10 and the value at 12, 14
    // bytes in all. The answer to a write ends after the error, which makes 12.
    QTest::newRow("ReadPersistent16")
        << P::C2S_ReadPersistent16 << u16s({7}) << P::S2C_ReadPersistent16Result << 14 << 12 << 5;
    // A multi-read sends the first name and a count, and its answer gives the number of value
    // bytes at offset 8. Fifteen values make 30 bytes, and 12 + 30 = 42 in all; the six permanents
    // below make 12 and 24.
    QTest::newRow("ReadPersistents16")
        << P::C2S_ReadPersistents16 << u16s({0, 15}) << P::S2C_ReadPersistents16Result << 42 << 8 << 30;
    QTest::newRow("WritePersistent16")
        << P::C2S_WritePersistent16 << u16s({9, 7}) << P::S2C_WritePersistent16Result << 12 << 10 << 0;
    QTest::newRow("ReadPermanent16") << P::C2S_ReadPermanent16 << u16s({4}) << P::S2C_ReadPermanent16Result
                                     << 14 << 12 << 1;
    QTest::newRow("ReadPermanents16")
        << P::C2S_ReadPermanents16 << u16s({0, 6}) << P::S2C_ReadPermanents16Result << 24 << 8 << 12;
    QTest::newRow("WritePermanent16")
        << P::C2S_WritePermanent16 << u16s({5, 4}) << P::S2C_WritePermanent16Result << 12 << 10 << 0;
    // The 32-byte values follow the same pattern as the 16-bit ones: name at 8, error at 10, text
    // from 12, so 12 + 32 = 44 bytes.
    QTest::newRow("ReadPersistent256")
        << P::C2S_ReadPersistent256 << u16s({0}) << P::S2C_ReadPersistent256Result << 44 << 10 << 0;
    QTest::newRow("WritePersistent256") << P::C2S_WritePersistent256 << u16s({1}) + text32("Job 7")
                                        << P::S2C_WritePersistent256Result << 12 << 10 << 0;
    QTest::newRow("ReadPermanent256")
        << P::C2S_ReadPermanent256 << u16s({0}) << P::S2C_ReadPermanent256Result << 44 << 10 << 0;
    QTest::newRow("WritePermanent256") << P::C2S_WritePermanent256 << u16s({0}) + text32("SN 99")
                                       << P::S2C_WritePermanent256Result << 12 << 10 << 0;
    // Saving and clearing concern no single name, so their answers have the error directly at
    // offset 8 and are 10 bytes long.
    QTest::newRow("SavePersistents") << P::C2S_SavePersistents << QByteArray() << P::S2C_SavePersistentsResult
                                     << 10 << 8 << 0;
    QTest::newRow("ClearPersistents")
        << P::C2S_ClearPersistents << QByteArray() << P::S2C_ClearPersistentsResult << 10 << 8 << 0;
    QTest::newRow("SavePermanents") << P::C2S_SavePermanents << QByteArray(4, '\0')
                                    << P::S2C_SavePermanentsResult << 10 << 8 << 0;
    QTest::newRow("WriteTemporary16")
        << P::C2S_WriteTemporary16 << u16s({1, 3}) << P::S2C_WriteTemporary16Result << 12 << 10 << 0;
    QTest::newRow("ReadTemporary16") << P::C2S_ReadTemporary16 << u16s({2}) << P::S2C_ReadTemporary16Result
                                     << 14 << 12 << int(Network::LedMode::Status);
    QTest::newRow("ReadTemporaries16")
        << P::C2S_ReadTemporaries16 << u16s({0, 6}) << P::S2C_ReadTemporaries16Result << 24 << 8 << 12;
    // A plain acknowledgement is the 8-byte header alone. There is no field to look at, hence the
    // -1; reading at offset 8 would go past its end.
    QTest::newRow("EnterBootloader") << P::C2S_EnterBootloader << QByteArray() << P::S2C_EnterBootloaderAck
                                     << 8 << -1 << 0;
    QTest::newRow("Restart") << P::C2S_Restart << QByteArray() << P::S2C_RestartAck << 8 << -1 << 0;
    QTest::newRow("DebugFunc") << P::C2S_DebugFunc << QByteArray() << P::S2C_DebugFuncAck << 8 << -1 << 0;
    QTest::newRow("LearnAlgorithmParameters") << P::C2S_LearnAlgorithmParameters << QByteArray()
                                              << P::S2C_LearnAlgorithmParametersAck << 8 << -1 << 0;
    QTest::newRow("KeepAlive") << P::C2S_KeepAlive << QByteArray() << P::S2C_KeepAliveAck << 8 << -1 << 0;
    // The field at offset 80 counts the requests understood so far. The row has a logger of its
    // own, so this request is the first and counts itself.
    QTest::newRow("GetStats") << P::C2S_GetStats << QByteArray() << P::S2C_GetStatsResult << 116 << 80 << 1;
    QTest::newRow("PushAlgorithmParameters")
        << P::C2S_PushAlgorithmParameters << block << P::S2C_PushAlgorithmParametersResult << 10 << 8 << 0;
    // The answer is the header and the whole 130-byte parameter block, 138 bytes. Offset 8 is the
    // block's algorithm number, here the 0 that was asked for.
    QTest::newRow("PullAlgorithmParameters") << P::C2S_PullAlgorithmParameters << u16s({0})
                                             << P::S2C_PullAlgorithmParametersResult << 138 << 8 << 0;
    QTest::newRow("SetDateTime") << P::C2S_SetDateTime << i64le(wallNanos()) << P::S2C_SetDateTimeAck << 8
                                 << -1 << 0;
    QTest::newRow("GetDateTime") << P::C2S_GetDateTime << QByteArray() << P::S2C_GetDateTimeResult << 16 << -1
                                 << 0;
    QTest::newRow("FlashCreate") << P::C2S_FlashCreate << QByteArray() << P::S2C_FlashCreateAck << 8 << -1
                                 << 0;
    // The size stays 542 although nothing could be read: header 8, sector number 4, status 2 and
    // 528 data bytes. The compressed read below has its sector and status two bytes further on, at
    // 10 and 14, and shrinks to 17 bytes when it fails.
    QTest::newRow("FlashRead528") << P::C2S_FlashRead528 << u32le(42) << P::S2C_FlashRead528Result << 542
                                  << 12 << int(Network::ReadStatus::NotMounted);
    QTest::newRow("FlashReadLz528") << P::C2S_FlashReadLz528 << u32le(42) << P::S2C_FlashReadLz528Result << 17
                                    << 14 << int(Network::ReadStatus::NotMounted);
    QTest::newRow("FlashCommitNow") << P::C2S_FlashCommitNow << QByteArray() << P::S2C_FlashCommitNowAck << 8
                                    << -1 << 0;
    QTest::newRow("FlashGetState") << P::C2S_FlashGetState << QByteArray() << P::S2C_FlashGetStateResult
                                   << 536 << 8 << 0;
    QTest::newRow("RtcCalibrate") << P::C2S_RtcCalibrate << QByteArray() << P::S2C_RtcCalibrateAck << 8 << -1
                                  << 0;
}

// Starts a new logger for each row, since rows such as the restart, the bootloader and the writes
// leave it in another state. The answer is found by type and request id, then checked for size,
// for the row's field and for what a single 16-bit field cannot express.
void tst_VirtualLoggerProtocol::everyRequest_isAnsweredWithItsResponse()
{
    QFETCH(PacketType, request);
    QFETCH(QByteArray, payload);
    QFETCH(PacketType, response);
    QFETCH(int, size);
    QFETCH(int, checkOffset);
    QFETCH(int, checkValue);

    LoggerClient c;
    // The flash rows expect the logger without a filesystem; the filesystem's answers are tested
    // with the remote filesystem.
    QVERIFY2(c.startAndOpen({"--no-flash"}), qPrintable(c.lastError()));
    const uint16_t id = c.nextId();
    QVERIFY(c.send(request, id, payload));
    const ServerPacket r = c.waitForResponse(response, id);
    // This must come before the offset checks: after a time-out the packet is empty and has no
    // bytes to read.
    QVERIFY2(!r.bytes.isEmpty(), "no response");
    QCOMPARE(r.bytes.size(), size);
    if (checkOffset >= 0)
        QCOMPARE(int(r.u16(checkOffset)), checkValue);

    switch (request) {
    case PacketType::C2S_FlashRead528:
    case PacketType::C2S_FlashReadLz528:
        QCOMPARE(r.u32(request == PacketType::C2S_FlashRead528 ? 8 : 10), 42u); // the sector asked for
        break;
    // Creating answers twice with the same request id: the acknowledgement checked above says the
    // request arrived, and a second packet of another type brings the outcome.
    case PacketType::C2S_FlashCreate: {
        // Without a filesystem model the create fails with a hardware error after its ack.
        const ServerPacket done = c.waitForResponse(PacketType::S2C_FlashCreateResult, id);
        QCOMPARE(done.bytes.size(), 10);
        QCOMPARE(done.u16(8), uint16_t(1));
        break;
    }
    case PacketType::C2S_GetDateTime:
        // The logger starts on the host's time when no offset is given. The two seconds leave room
        // for a slow answer, as the clock test checks the time much more closely.
        QVERIFY(std::llabs(r.i64(8) - wallNanos()) < 2000000000LL);
        break;
    case PacketType::C2S_ReadPersistent256:
        QCOMPARE(r.bytes.mid(12, 32), text32("Virtual logger"));
        break;
    default:
        break;
    }
}

// Tests both sides of the limit of each class of values: the last valid name must work and the
// next one must fail. Valid are temporaries 0 to 5, persistents 0 to 14, permanents 0 to 5, the
// 32-byte persistents 0 and 1, and the 32-byte permanent 0.
void tst_VirtualLoggerProtocol::badNames_giveNonZeroErrors_data()
{
    QTest::addColumn<PacketType>("request");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<PacketType>("response");
    QTest::addColumn<bool>("fails");
    using P = PacketType;
    // A value of full length, so that the bad name is the one thing wrong with the write requests
    // that use it.
    const QByteArray v32(32, 'a');
    QTest::newRow("temporary 5 read")
        << P::C2S_ReadTemporary16 << u16s({5}) << P::S2C_ReadTemporary16Result << false;
    QTest::newRow("temporary 6 read")
        << P::C2S_ReadTemporary16 << u16s({6}) << P::S2C_ReadTemporary16Result << true;
    QTest::newRow("temporary 6 write")
        << P::C2S_WriteTemporary16 << u16s({6, 1}) << P::S2C_WriteTemporary16Result << true;
    QTest::newRow("persistent 14 read")
        << P::C2S_ReadPersistent16 << u16s({14}) << P::S2C_ReadPersistent16Result << false;
    QTest::newRow("persistent 15 read")
        << P::C2S_ReadPersistent16 << u16s({15}) << P::S2C_ReadPersistent16Result << true;
    // The largest name that 16 bits can hold, for a limit check that would go wrong far beyond the
    // end of the table.
    QTest::newRow("persistent 65535 read")
        << P::C2S_ReadPersistent16 << u16s({65535}) << P::S2C_ReadPersistent16Result << true;
    QTest::newRow("persistent 15 write")
        << P::C2S_WritePersistent16 << u16s({15, 1}) << P::S2C_WritePersistent16Result << true;
    QTest::newRow("permanent 5 read")
        << P::C2S_ReadPermanent16 << u16s({5}) << P::S2C_ReadPermanent16Result << false;
    QTest::newRow("permanent 6 read")
        << P::C2S_ReadPermanent16 << u16s({6}) << P::S2C_ReadPermanent16Result << true;
    QTest::newRow("permanent 6 write")
        << P::C2S_WritePermanent16 << u16s({6, 1}) << P::S2C_WritePermanent16Result << true;
    QTest::newRow("persistent256 1 read")
        << P::C2S_ReadPersistent256 << u16s({1}) << P::S2C_ReadPersistent256Result << false;
    QTest::newRow("persistent256 2 read")
        << P::C2S_ReadPersistent256 << u16s({2}) << P::S2C_ReadPersistent256Result << true;
    QTest::newRow("persistent256 2 write")
        << P::C2S_WritePersistent256 << u16s({2}) + v32 << P::S2C_WritePersistent256Result << true;
    QTest::newRow("permanent256 0 read")
        << P::C2S_ReadPermanent256 << u16s({0}) << P::S2C_ReadPermanent256Result << false;
    QTest::newRow("permanent256 1 read")
        << P::C2S_ReadPermanent256 << u16s({1}) << P::S2C_ReadPermanent256Result << true;
    QTest::newRow("permanent256 1 write")
        << P::C2S_WritePermanent256 << u16s({1}) + v32 << P::S2C_WritePermanent256Result << true;
    // Values a careful firmware refuses.
    QTest::newRow("led mode 8") << P::C2S_WriteTemporary16 << u16s({1, 8}) << P::S2C_WriteTemporary16Result
                                << true;
    QTest::newRow("algorithm fft") << P::C2S_WritePersistent16 << u16s({0, 1})
                                   << P::S2C_WritePersistent16Result << true;
    // Here the name is valid and the value decides: 0 is refused for persistent 9 while 100 is
    // accepted, so a non-zero error must also come from checking values.
    QTest::newRow("divider 0") << P::C2S_WritePersistent16 << u16s({9, 0}) << P::S2C_WritePersistent16Result
                               << true;
    QTest::newRow("divider 100") << P::C2S_WritePersistent16 << u16s({9, 100})
                                 << P::S2C_WritePersistent16Result << false;
}

// The rows share a logger because none depends on what another leaves behind: the refused writes
// must change nothing, and the accepted one sets persistent 9, which no row reads.
void tst_VirtualLoggerProtocol::badNames_giveNonZeroErrors()
{
    QFETCH(PacketType, request);
    QFETCH(QByteArray, payload);
    QFETCH(PacketType, response);
    QFETCH(bool, fails);

    // The first row to run starts the logger and later rows find it in the member, which saves
    // starting a process per row. It also works when a single row is selected on the command line.
    if (!m_shared) {
        m_shared = std::make_unique<LoggerClient>();
        QVERIFY2(m_shared->start({}), qPrintable(m_shared->lastError()));
        QVERIFY(m_shared->open());
    }
    LoggerClient *c = m_shared.get();
    const ServerPacket r = c->request(request, payload, response);
    QVERIFY2(!r.bytes.isEmpty(), "no response");
    // The name is the first field of every payload in this table, and the answer repeats it even
    // when it refuses it.
    QCOMPARE(r.u16(8), LittleEndian::readU16(reinterpret_cast<const uint8_t *>(payload.constData())));
    // Any non-zero code counts as a refusal; the table does not fix which one.
    QCOMPARE(r.u16(10) != 0, fails);
    // A refused 16-bit read must give the value 0 and not some neighbour's. Write answers are left
    // out because they end at offset 12, and the 32-byte reads because they carry text there.
    if (fails
        && (response == PacketType::S2C_ReadTemporary16Result
            || response == PacketType::S2C_ReadPersistent16Result
            || response == PacketType::S2C_ReadPermanent16Result))
        QCOMPARE(r.u16(12), uint16_t(0));
}

// The expected number of values is what remains between the first name and the end of the class,
// or the count if that is smaller. From persistent 10 a count of 100 gives 15 - 10 = 5 values, and
// from 15 none are left.
void tst_VirtualLoggerProtocol::multiReads_matchSingleReadsAndStopAtClassCount_data()
{
    QTest::addColumn<PacketType>("request");
    QTest::addColumn<PacketType>("response");
    QTest::addColumn<PacketType>("single");
    QTest::addColumn<PacketType>("singleResponse");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expectedValues");
    using P = PacketType;
    // Shortens the rows. The last two packet types are the single read and its answer, which the
    // test uses to fetch the same values one by one.
    const auto t = [](const char *name, P req, P resp, P one, P oneResp, int first, int count, int expected) {
        QTest::newRow(name) << req << resp << one << oneResp << first << count << expected;
    };
    t("temporaries all", P::C2S_ReadTemporaries16, P::S2C_ReadTemporaries16Result, P::C2S_ReadTemporary16,
        P::S2C_ReadTemporary16Result, 0, 6, 6);
    t("persistents all", P::C2S_ReadPersistents16, P::S2C_ReadPersistents16Result, P::C2S_ReadPersistent16,
        P::S2C_ReadPersistent16Result, 0, 15, 15);
    t("persistents past the end", P::C2S_ReadPersistents16, P::S2C_ReadPersistents16Result,
        P::C2S_ReadPersistent16, P::S2C_ReadPersistent16Result, 10, 100, 5);
    t("persistents beyond", P::C2S_ReadPersistents16, P::S2C_ReadPersistents16Result, P::C2S_ReadPersistent16,
        P::S2C_ReadPersistent16Result, 15, 1, 0);
    t("permanents middle", P::C2S_ReadPermanents16, P::S2C_ReadPermanents16Result, P::C2S_ReadPermanent16,
        P::S2C_ReadPermanent16Result, 2, 3, 3);
    // The largest count 16 bits can hold must be cut to the class size like any other.
    t("permanents huge count", P::C2S_ReadPermanents16, P::S2C_ReadPermanents16Result, P::C2S_ReadPermanent16,
        P::S2C_ReadPermanent16Result, 0, 65535, 6);
}

// Compares two ways to the same values, so it needs no list of defaults. A range that runs past
// the end is shortened without an error: first 10 and count 100 give 10 value bytes and a packet
// of 12 + 10 = 22 bytes.
void tst_VirtualLoggerProtocol::multiReads_matchSingleReadsAndStopAtClassCount()
{
    QFETCH(PacketType, request);
    QFETCH(PacketType, response);
    QFETCH(PacketType, single);
    QFETCH(PacketType, singleResponse);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(int, expectedValues);

    LoggerClient c;
    QVERIFY2(c.startAndOpen({}), qPrintable(c.lastError()));
    const ServerPacket r = c.request(request, u16s({uint16_t(first), uint16_t(count)}), response);
    QVERIFY2(!r.bytes.isEmpty(), "no response");
    QCOMPARE(int(r.u16(8)), 2 * expectedValues);
    // The first name comes back as it was asked for, even when it lies beyond the end and no value
    // follows.
    QCOMPARE(int(r.u16(10)), first);
    QCOMPARE(r.bytes.size(), 12 + 2 * expectedValues);
    // With no expected values the loop does not run, and the size check above has already shown
    // that the packet ends after its 12 leading bytes.
    for (int i = 0; i < expectedValues; ++i) {
        const ServerPacket one = c.request(single, u16s({uint16_t(first + i)}), singleResponse);
        QCOMPARE(one.u16(10), uint16_t(0));
        QCOMPARE(r.u16(12 + 2 * i), one.u16(12));
    }
}

// Takes the statistics twice about a second apart and judges most counters by their growth, as the
// time from the logger's boot to the first request is not known here. The flags fix speed,
// voltages and temperature, so those fields have known targets.
void tst_VirtualLoggerProtocol::stats_fieldsAtOffsetsFollowBehaviour()
{
    LoggerClient c;
    QVERIFY2(c.startAndOpen({"--rpm", "600", "--battery-mv", "3100", "--input-mv", "3700", "--temperature",
                 "25", "--no-flash"}),
        qPrintable(c.lastError()));
    // Each request is handled between its sending and its answer's arrival.
    const qint64 sent1 = c.nowNanos();
    const ServerPacket s1 = c.request(PacketType::C2S_GetStats, {}, PacketType::S2C_GetStatsResult);
    QCOMPARE(s1.bytes.size(), 116);
    c.pump(1000);
    const qint64 sent2 = c.nowNanos();
    const ServerPacket s2 = c.request(PacketType::C2S_GetStats, {}, PacketType::S2C_GetStatsResult);
    QCOMPARE(s2.bytes.size(), 116);

    // Link counters: exactly the two 8-byte requests, both understood, nothing bad.
    QCOMPARE(s1.u32(48), 8u);
    QCOMPARE(s2.u32(48), 16u);
    QCOMPARE(s2.u32(52), 0u);
    QCOMPARE(s1.u32(80), 1u);
    QCOMPARE(s2.u32(80), 2u);

    // Uptime follows the host's clock; the magnetometer runs at 400 Hz and the magnet at 10 rev/s.
    const double uptime1 = double(s1.i64(64)) * 1e-9;
    const double uptime2 = double(s2.i64(64)) * 1e-9;
    // The logger took the first uptime before its answer arrived and the second after the second
    // request was sent, so at least this much time lies between them. The outermost two moments
    // give the upper limit in the same way.
    const double shortest = double(sent2 - s1.arrivalNanos) * 1e-9;
    const double longest = double(s2.arrivalNanos - sent1) * 1e-9;
    QVERIFY2(uptime2 - uptime1 >= shortest - 1e-4 && uptime2 - uptime1 <= longest + 1e-4,
        qPrintable(QString("%1 not in [%2, %3]").arg(uptime2 - uptime1).arg(shortest).arg(longest)));
    // The conversion drops the fraction, so an uptime of 1.7 s expects 1.
    QCOMPARE(s2.u32(28), uint32_t(uptime2)); // rtcIrqCount: one wake-up a second
    // The counters become doubles before the subtraction, because an unsigned difference would
    // wrap to a huge number if a counter ever went backwards. For 1.01 s about 404 samples are
    // expected, give or take 3.
    const double samples = double(s2.u32(56)) - double(s1.u32(56));
    QVERIFY2(std::fabs(samples - 400.0 * (uptime2 - uptime1)) <= 3, qPrintable(QString::number(samples)));
    QCOMPARE(s2.u32(24), s2.u32(56)); // one magnetometer interrupt per sample
    QVERIFY2(std::fabs(double(s2.u32(56)) - 400.0 * uptime2) <= 3, "samples since boot");
    // 600 rpm are 10 turns a second. The interval can begin anywhere within a turn, so the count
    // may differ by one from the exact product: 1.01 s give 10.1 turns and 10 or 11 pulses.
    const double pulses = double(s2.u32(36)) - double(s1.u32(36));
    QVERIFY2(std::fabs(pulses - 10.0 * (uptime2 - uptime1)) <= 1.0, qPrintable(QString::number(pulses)));

    QVERIFY(s2.u32(8) & Network::ErrorFlag_RtcNotCalibrated);
    QCOMPARE(s2.i64(72), int64_t(0)); // the clock was never set
    QCOMPARE(s2.u32(88), 0u); // no stream, no backlog
    QCOMPARE(s2.u16(92), uint16_t(0)); // flash not mounted
    QCOMPARE(s2.u16(104), uint16_t(320));
    QVERIFY(std::abs(int(s2.u16(106)) - 3100) <= 10);
    QVERIFY(std::abs(int(s2.u16(108)) - 1212) <= 10);
    QVERIFY(std::abs(int(s2.u16(110)) - 3700) <= 10);
    // The temperature is a signed number of thousandths of a degree, so 25 is sent as 25000 and
    // the tolerance is 0.3 degrees. The cast to a signed type is what would keep a reading below
    // zero negative.
    QVERIFY(std::abs(int(int32_t(s2.u32(112))) - 25000) <= 300);

    // Streaming sags the supply.
    QCOMPARE(c.request(PacketType::C2S_WriteTemporary16, u16s({0, 1}), PacketType::S2C_WriteTemporary16Result)
                 .u16(10),
        uint16_t(0));
    c.pump(200);
    // Stream packets now arrive along with the answer; the wait passes over them because it looks
    // for the response type and the request id.
    const ServerPacket s3 = c.request(PacketType::C2S_GetStats, {}, PacketType::S2C_GetStatsResult);
    QVERIFY(s3.u16(110) < 3700 - 5);
    QVERIFY(s3.u32(84) >= 1); // samples did wait for the line
}

void tst_VirtualLoggerProtocol::clock_followsOffsetAndSetDateTime()
{
    LoggerClient c;
    QVERIFY2(c.startAndOpen({"--clock-offset", "-3600"}), qPrintable(c.lastError()));
    // The logger reads its clock between the request's sending and the answer's arrival (wall
    // clock in whole milliseconds, hence the millisecond of slack).
    const int64_t hour = 3600LL * 1000000000LL;
    // One hour is taken off because the logger was started 3600 s behind the host. The two host
    // times enclose the request, so the result does not depend on how long the answer takes.
    const int64_t earliest = wallNanos() - hour - 1000000;
    const ServerPacket r = c.request(PacketType::C2S_GetDateTime, {}, PacketType::S2C_GetDateTimeResult);
    const int64_t latest = wallNanos() - hour + 1000000;
    QVERIFY2(r.i64(8) >= earliest && r.i64(8) <= latest,
        qPrintable(QString("%1 ms after the earliest, %2 ms before the latest")
                       .arg((r.i64(8) - earliest) / 1000000)
                       .arg((latest - r.i64(8)) / 1000000)));

    // The digits below a millisecond are not zero, so a logger that rounded the time would fail
    // the exact comparison at the end.
    const int64_t set = 1700000000123456789LL;
    const qint64 setAt = c.nowNanos();
    const ServerPacket ack
        = c.request(PacketType::C2S_SetDateTime, i64le(set), PacketType::S2C_SetDateTimeAck);
    QVERIFY(!ack.bytes.isEmpty());
    // Setting the clock also produces a debug message in words. Its text starts after the header
    // and has no fixed length, so the header gives the number of text bytes at offset 6.
    const ServerPacket note = c.waitFor(
        [](const ServerPacket &p) { return p.type() == uint16_t(PacketType::S2C_DebugMessage); }, 3000);
    QVERIFY(note.bytes.mid(8).startsWith("Clock set"));
    QCOMPARE(int(note.u16(6)), note.bytes.size() - 8);
    // Lets the clock run for a while. The later check for more than 250 ms would fail if the
    // logger just repeated the time it was given.
    c.pump(300);
    const qint64 getAt = c.nowNanos();
    const ServerPacket after = c.request(PacketType::C2S_GetDateTime, {}, PacketType::S2C_GetDateTimeResult);
    // Set and read each happen between their request's sending and their answer's arrival.
    const int64_t advanced = after.i64(8) - set;
    QVERIFY2(advanced >= getAt - ack.arrivalNanos && advanced <= after.arrivalNanos - setAt,
        qPrintable(QString::number(advanced)));
    QVERIFY(advanced > 250000000LL);
    const ServerPacket stats = c.request(PacketType::C2S_GetStats, {}, PacketType::S2C_GetStatsResult);
    // This field keeps the time that was set, not the current one, so it must match to the
    // nanosecond although the clock has moved on.
    QCOMPARE(stats.i64(72), set);
}

void tst_VirtualLoggerProtocol::corruptedRequest_isIgnoredAndCounted_data()
{
    QTest::addColumn<QByteArray>("bad");
    QByteArray flippedChecksum = LoggerClient::packet(PacketType::C2S_GetStats, 0x1111);
    // The packet is already sealed when the bit is flipped, so its checksum no longer fits its
    // content.
    flippedChecksum[3] = char(flippedChecksum[3] ^ 0x10);
    QByteArray flippedPayload = LoggerClient::packet(PacketType::C2S_ReadPersistent16, 0x2222, u16s({7}));
    // Turns name 7 into 6, which is also a valid name. Nothing but the checksum can tell the
    // logger that this request is damaged.
    flippedPayload[8] = char(flippedPayload[8] ^ 0x01);
    QTest::newRow("flipped checksum bit") << flippedChecksum;
    QTest::newRow("flipped name bit") << flippedPayload;
    // Five of the 8 header bytes, so the logger is left with the start of a packet whose rest does
    // not come.
    QTest::newRow("truncated request") << LoggerClient::packet(PacketType::C2S_GetStats, 0x3333).left(5);
    QTest::newRow("noise") << QByteArray::fromHex("00ff5800585813");
}

// Sends the damaged bytes, listens for an answer that must not come, then sends a good request.
// That request shows that the logger finds its place in the byte stream again, and brings the
// counters that prove where the bytes went.
void tst_VirtualLoggerProtocol::corruptedRequest_isIgnoredAndCounted()
{
    QFETCH(QByteArray, bad);
    LoggerClient c;
    QVERIFY2(c.startAndOpen({}), qPrintable(c.lastError()));
    QVERIFY(c.writeRaw(bad));
    c.pump(300);
    // Announcements may still arrive, as the logger has not yet understood a request; they are
    // known by their type and request id 0. Any other packet would be an answer to the damaged
    // bytes.
    for (const ServerPacket &p : c.takePackets())
        QVERIFY2(p.type() == uint16_t(PacketType::S2C_GetDeviceIdResult) && p.requestId() == 0,
            "a damaged request was answered");

    const ServerPacket s = c.request(PacketType::C2S_GetStats, {}, PacketType::S2C_GetStatsResult);
    QVERIFY2(!s.bytes.isEmpty(), "the good request after the damaged one was lost");
    // Received bytes include the bad ones. The truncated row sends 5 and then 8, so 13 are
    // received, 5 of them bad, and one request is understood. Exact numbers show that no byte of
    // the good request was thrown away with the damage.
    QCOMPARE(qint64(s.u32(48)), qint64(bad.size()) + 8);
    QCOMPARE(qint64(s.u32(52)), qint64(bad.size()));
    QCOMPARE(s.u32(80), 1u);
}

// Pairs of patch levels on both sides of the step at which a request appears: the multi-read is
// answered from 4040 on and the compressed read from 4162 on.
void tst_VirtualLoggerProtocol::olderPatchLevel_ignoresNewerRequests_data()
{
    QTest::addColumn<QString>("patchLevel");
    QTest::addColumn<PacketType>("request");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<PacketType>("response");
    QTest::addColumn<bool>("answered");
    using P = PacketType;
    QTest::newRow("4039 multi read") << "4039" << P::C2S_ReadPersistents16 << u16s({0, 15})
                                     << P::S2C_ReadPersistents16Result << false;
    QTest::newRow("4040 multi read") << "4040" << P::C2S_ReadPersistents16 << u16s({0, 15})
                                     << P::S2C_ReadPersistents16Result << true;
    QTest::newRow("4161 compressed read")
        << "4161" << P::C2S_FlashReadLz528 << QByteArray(4, '\0') << P::S2C_FlashReadLz528Result << false;
    QTest::newRow("4162 compressed read")
        << "4162" << P::C2S_FlashReadLz528 << QByteArray(4, '\0') << P::S2C_FlashReadLz528Result << true;
}

void tst_VirtualLoggerProtocol::olderPatchLevel_ignoresNewerRequests()
{
    QFETCH(QString, patchLevel);
    QFETCH(PacketType, request);
    QFETCH(QByteArray, payload);
    QFETCH(PacketType, response);
    QFETCH(bool, answered);

    LoggerClient c;
    QVERIFY2(c.startAndOpen({"--patch-level", patchLevel}), qPrintable(c.lastError()));
    // The logger answers in order: once the statistics are back, an answer to the request before
    // them would have come first.
    const uint16_t id = c.nextId();
    // Sent without waiting for its answer, because in half of the rows none comes and the wait
    // would run to its time-out.
    QVERIFY(c.send(request, id, payload));
    const ServerPacket s = c.request(PacketType::C2S_GetStats, {}, PacketType::S2C_GetStatsResult);
    QVERIFY2(!s.bytes.isEmpty(), "no statistics");
    bool gotAnswer = false;
    // The wait for the statistics passes over other packets but keeps them in the list, so an
    // answer that came before them is still found here.
    for (const ServerPacket &p : c.packets())
        gotAnswer = gotAnswer || (isType(p, response) && p.requestId() == id);
    QCOMPARE(gotAnswer, answered);
    // In both unanswered rows the request is the 8-byte header and 4 payload bytes, so 12 bytes
    // are counted as bad. The statistics request after it is understood and adds none.
    QCOMPARE(s.u32(52), answered ? 0u : 12u); // an unknown request is bad bytes to that firmware
}

// Shows that a pushed block is stored and returned unchanged, and that a block for another
// algorithm neither gets in nor disturbs what is there. The order matters: the refused push comes
// while the logger still holds its fresh block, to which the next pull is compared.
void tst_VirtualLoggerProtocol::algorithmParameters_pushPullRoundTripAndOtherAlgorithmRefused()
{
    LoggerClient c;
    QVERIFY2(c.startAndOpen({}), qPrintable(c.lastError()));
    const auto pull = [&c](uint16_t algorithm) {
        return c.request(PacketType::C2S_PullAlgorithmParameters, u16s({algorithm}),
            PacketType::S2C_PullAlgorithmParametersResult);
    };
    const auto push = [&c](const QByteArray &block) {
        return c.request(
            PacketType::C2S_PushAlgorithmParameters, block, PacketType::S2C_PushAlgorithmParametersResult);
    };

    // Never calibrated: an elliptical block with state 0.
    const ServerPacket fresh = pull(0);
    QCOMPARE(fresh.bytes.size(), 138);
    QCOMPARE(fresh.u16(8), uint16_t(0));
    // The state is at offset 90 of the block, which is 8 + 90 = 98 in the packet.
    QCOMPARE(fresh.u32(98), 0u);

    // The first two bytes stay 0, the algorithm number the logger accepts. The next 88 bytes all
    // differ from one another (17, 24, 31 and so on, modulo 256), so a field that was moved,
    // swapped or left out on the way would show.
    QByteArray block(130, '\0');
    for (int i = 2; i < 90; ++i)
        block[i] = char(i * 7 + 3);
    LittleEndian::writeI32(reinterpret_cast<uint8_t *>(block.data()) + 90, 1);
    for (int i = 94; i < 98; ++i)
        block[i] = char(0xFF);

    QByteArray fft = block;
    // Changes the algorithm number and nothing else, so the refusal cannot have another cause.
    fft[0] = 1;
    const ServerPacket refused = push(fft);
    QVERIFY(refused.u16(8) != 0);
    QCOMPARE(pull(0).bytes.mid(8), fresh.bytes.mid(8));

    QCOMPARE(push(block).u16(8), uint16_t(0));
    QCOMPARE(pull(0).bytes.mid(8), block);
    // Asking for the other algorithm still gets a block, marked with the number asked for and with
    // state 0, although a block with state 1 is now stored for algorithm 0.
    const ServerPacket other = pull(1);
    QCOMPARE(other.u16(8), uint16_t(1));
    QCOMPARE(other.u32(98), 0u);
}

// An installed logger: calibrated from the first pull, with what learning would give it; a
// calibration it was given later survives its restart.
void tst_VirtualLoggerProtocol::calibrated_bootsWithTheLearnedParameters()
{
    // Holds the logger's stored state, so the restart below has something to read back. It is
    // declared before the client and therefore removed after the client is destroyed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LoggerClient c;
    // With no drift the magnet's centre stays where it was, so learning again later must give the
    // same block as the one at boot.
    QVERIFY2(c.startAndOpen({"--calibrated", "--drift", "0", "--state", dir.filePath("state")}),
        qPrintable(c.lastError()));
    const auto pull = [&c]() {
        return c
            .request(PacketType::C2S_PullAlgorithmParameters, u16s({0}), PacketType::S2C_PullAlgorithmParametersResult)
            .bytes.mid(8);
    };
    const QByteArray atBoot = pull();
    QCOMPARE(atBoot.size(), 130);
    QCOMPARE(LittleEndian::readU16(reinterpret_cast<const uint8_t *>(atBoot.constData())), uint16_t(0));
    QCOMPARE(LittleEndian::readI32(reinterpret_cast<const uint8_t *>(atBoot.constData()) + 90), 1);
    // Learning runs after its acknowledgement has been asked for, and the pull that follows must
    // still return the boot block byte for byte.
    QVERIFY(!c.request(PacketType::C2S_LearnAlgorithmParameters, {}, PacketType::S2C_LearnAlgorithmParametersAck)
                 .bytes.isEmpty());
    QCOMPARE(pull(), atBoot);

    QByteArray pushed = atBoot;
    // Changes a byte behind the algorithm number, so the block is accepted but differs from the
    // learned one. After the restart this difference tells a stored calibration from a newly
    // learned one.
    pushed[2] = char(pushed[2] ^ 0x55);
    QCOMPARE(c.request(PacketType::C2S_PushAlgorithmParameters, pushed, PacketType::S2C_PushAlgorithmParametersResult)
                 .u16(8),
        uint16_t(0));
    QVERIFY(!c.request(PacketType::C2S_Restart, {}, PacketType::S2C_RestartAck).bytes.isEmpty());
    // The announcement with id 0 tells that the logger is up again and can take the next request.
    // Packets seen by earlier waits are not looked at twice, so this one arrived after the
    // restart's acknowledgement.
    QVERIFY2(!c.waitFor(
                   [](const ServerPacket &p) { return p.type() == uint16_t(PacketType::S2C_GetDeviceIdResult) && p.requestId() == 0; }, 1500)
                  .bytes.isEmpty(),
        "no identity after the restart");
    QCOMPARE(pull(), pushed);
}

// Reads the flag before and after, so the test shows that the calibration clears it and not that
// it was clear from the start.
void tst_VirtualLoggerProtocol::rtcCalibrate_storesCorrectionAndClearsFlag()
{
    LoggerClient c;
    QVERIFY2(c.startAndOpen({"--ppm", "100"}), qPrintable(c.lastError()));
    QVERIFY(c.request(PacketType::C2S_GetStats, {}, PacketType::S2C_GetStatsResult).u32(8)
        & Network::ErrorFlag_RtcNotCalibrated);
    QVERIFY(!c.request(PacketType::C2S_RtcCalibrate, {}, PacketType::S2C_RtcCalibrateAck).bytes.isEmpty());
    // Reads all six permanents at once; the value with index i is at offset 12 + 2 * i, so the
    // correction with index 2 is at 16.
    const ServerPacket p
        = c.request(PacketType::C2S_ReadPermanents16, u16s({0, 6}), PacketType::S2C_ReadPermanents16Result);
    QCOMPARE(p.u16(12 + 2 * 1), uint16_t(1)); // RtcCalibrated
    // A crystal 100 ppm fast loses 2^20 * 100e-6 ~ 105 pulses per cycle.
    QVERIFY2(std::abs(int(p.u16(12 + 2 * 2)) - 105) <= 1, qPrintable(QString::number(p.u16(14))));
    QCOMPARE(p.u16(12 + 2 * 3), uint16_t(0));
    // The flag must go while the logger is running, as there is no restart between the calibration
    // and this request.
    QVERIFY(!(c.request(PacketType::C2S_GetStats, {}, PacketType::S2C_GetStatsResult).u32(8)
        & Network::ErrorFlag_RtcNotCalibrated));
}

// Runs the program without a pseudo-terminal, once for its help text and twice with bad arguments.
// A flag missing from this list is not noticed, so a new one has to be added here by hand.
void tst_VirtualLoggerProtocol::help_documentsEveryFlag()
{
    QProcess p;
    p.start(LoggerClient::executable(), {"--help"});
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
    const QString help = QString::fromUtf8(p.readAllStandardOutput());
    const QStringList flags
        = {"link", "exit-on-stdin-eof", "state", "unique-id", "major", "minor", "patch-level", "build-type",
            "model-revision", "serial", "name", "keepalive", "clock-offset", "ppm", "rpm", "noise", "drift",
            "seed", "battery-mv", "input-mv", "temperature", "bootloader-timeout", "pace", "drop", "corrupt",
            "stall-ms", "unplug-after", "replug-after", "sessions", "days", "flash-image", "ecc-rate",
            "no-flash", "start-in-bootloader", "bootloader-id", "bootloader-flash", "verbose"};
    // The space or line end after the flag keeps a longer flag that begins with the same letters
    // from passing for it.
    for (const QString &flag : flags)
        QVERIFY2(help.contains("--" + flag + " ") || help.contains("--" + flag + "\n"), qPrintable(flag));
    QVERIFY(help.contains("Error codes"));

    // A known flag with a value outside its range and an unknown flag must both end the program
    // with code 2. The same QProcess can be started again because the wait before has seen the
    // former run finish.
    p.start(LoggerClient::executable(), {"--drop", "2"});
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 2);
    p.start(LoggerClient::executable(), {"--no-such-flag"});
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 2);
}

// Runs the tests with an event loop but without a display. The generated file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_VirtualLoggerProtocol)
#include "tst_VirtualLoggerProtocol.moc"
