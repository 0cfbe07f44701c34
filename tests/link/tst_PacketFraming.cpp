// The checksum, the header and every request builder, checked against exact bytes.

#include "Crc32.h"
#include "LinkTestUtil.h"
#include "PacketFraming.h"
#include "PacketRequests.h"

#include <QtTest>

using namespace Network;
using LinkTest::u16;
using LinkTest::u32;

// Lets OutgoingPacket be a column type in the data tables, since addColumn and QFETCH go by the
// metatype. The macro has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(Network::OutgoingPacket)

class tst_PacketFraming : public QObject {
    Q_OBJECT
private slots:
    void crc_matchesGoldenValues_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<uint>("crc");
        QTest::newRow("abc") << QByteArray("abc") << 0x2C17398Cu;
        // CRC-32/POSIX check value 0x765E7680 before its final inversion.
        QTest::newRow("123456789") << QByteArray("123456789") << ~0x765E7680u;
        // No input leaves the start value as the result, so the sum begins at 0 and has no final
        // inversion.
        QTest::newRow("empty") << QByteArray() << 0u;
        // Bits go in from the top. With a zero start value the byte becomes 0x01000000; seven
        // shifts bring the set bit to the top, and the eighth pushes it out and leaves the
        // polynomial 0x04C11DB7.
        QTest::newRow("one byte 0x01 gives T[1]") << QByteArray("\x01", 1) << 0x04C11DB7u;
    }
    void crc_matchesGoldenValues()
    {
        QFETCH(QByteArray, input);
        QFETCH(uint, crc);
        QCOMPARE(Crc32::compute(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size())),
            uint32_t(crc));
    }

    // Splits 13 bytes into 5 and 8. As no final inversion is applied, the result of compute() is
    // itself the running value that update() can carry on from; an inversion at the end would
    // break this chaining.
    void crc_continuesRunningValue()
    {
        const QByteArray s("hello, logger");
        const auto *d = reinterpret_cast<const uint8_t *>(s.constData());
        QCOMPARE(Crc32::update(Crc32::compute(d, 5), d + 5, size_t(s.size()) - 5),
            Crc32::compute(d, size_t(s.size())));
    }

    void getStatsRequest_isGoldenBytes()
    {
        const OutgoingPacket p = Requests::getStats(1);
        // Read as little-endian fields: type 0x4158 in bytes 0 and 1, checksum 0x7A076967 in bytes
        // 2 to 5, request id 1 in bytes 6 and 7. There is no payload, so the packet is just the
        // 8-byte header.
        QCOMPARE(p.toByteArray().toHex(' '), QByteArray("58 41 67 69 07 7a 01 00"));
        QVERIFY(verifyPacket(p.data(), p.size));
    }

    void checksum_skipsItsOwnField()
    {
        QByteArray p = LinkTest::packet(PacketType::S2C_KeepAliveAck, 0x1234, QByteArray("\x05\x06", 2));
        auto *d = reinterpret_cast<uint8_t *>(p.data());
        // The sum runs over the type and then everything from the request id on, leaving out bytes
        // 2 to 5 where it is stored itself.
        const QByteArray covered = p.left(2) + p.mid(6);
        QCOMPARE(LittleEndian::readU32(d + 2),
            Crc32::compute(reinterpret_cast<const uint8_t *>(covered.constData()), size_t(covered.size())));
        // Any covered byte changes the sum; a changed checksum byte fails verification.
        for (int i : {0, 1, 6, 7, 8, 9}) {
            // Starts from an intact copy each time, so exactly one byte differs. The indices are
            // the type (0, 1), the request id (6, 7) and the two payload bytes (8, 9).
            QByteArray bad = p;
            bad[i] = char(bad[i] ^ 0x10);
            QVERIFY2(!verifyPacket(reinterpret_cast<const uint8_t *>(bad.constData()), size_t(bad.size())),
                qPrintable(QString::number(i)));
        }
        d[3] ^= 1;
        QVERIFY(!verifyPacket(d, size_t(p.size())));
        QVERIFY(!verifyPacket(d, 7)); // shorter than a header
    }

    void builders_haveTypeSizePayloadAndChecksum_data()
    {
        QTest::addColumn<OutgoingPacket>("packet");
        QTest::addColumn<uint>("type");
        QTest::addColumn<QByteArray>("payload");

        // The two bytes differ, so a swapped byte order would show. The checking method compares
        // against the same literal, so both must change together.
        const uint16_t id = 0xBEEF;
        uint256_t v;
        // Gives 32 distinct bytes, 0xA0 to 0xBF, so that a shifted or reversed copy of the 256-bit
        // value can't pass unnoticed.
        for (size_t i = 0; i < v.bytes.size(); ++i)
            v.bytes[i] = uint8_t(0xA0 + i);
        const QByteArray vb(reinterpret_cast<const char *>(v.bytes.data()), 32);
        // The payload given here is only what follows the 8-byte header; the checking method
        // derives the expected total size from it.
        auto row = [&](const char *name, const OutgoingPacket &p, PacketType t, const QByteArray &payload) {
            QTest::newRow(name) << p << uint(t) << payload;
        };
        row("GetDeviceId", Requests::getDeviceId(id), PacketType::C2S_GetDeviceId, {});
        row("ReadPersistent16", Requests::readVariable(id, PersistentName16::PulseOutput_Divider),
            PacketType::C2S_ReadPersistent16, u16(9));
        // A multi read carries the first name and then a count, not a last name: 0 and 15 ask for
        // names 0 to 14.
        row("ReadPersistents16", Requests::readVariables(id, PersistentName16::Algorithm, 15),
            PacketType::C2S_ReadPersistents16, u16(0) + u16(15));
        row("WritePersistent16",
            Requests::writeVariable(id, PersistentName16::Network_Keepalive_Seconds, 0x1234),
            PacketType::C2S_WritePersistent16, u16(7) + u16(0x1234));
        row("ReadPermanent16", Requests::readVariable(id, PermanentName16::ModelRevision),
            PacketType::C2S_ReadPermanent16, u16(5));
        row("ReadPermanents16", Requests::readVariables(id, PermanentName16::RtcCalibrated, 5),
            PacketType::C2S_ReadPermanents16, u16(1) + u16(5));
        row("WritePermanent16", Requests::writeVariable(id, PermanentName16::RtcCalM, 0xFFFF),
            PacketType::C2S_WritePermanent16, u16(2) + u16(0xFFFF));
        row("ReadPersistent256", Requests::readVariable(id, PersistentName256::DeviceName_JobNameString),
            PacketType::C2S_ReadPersistent256, u16(1));
        // The 2-byte name comes before the 32 value bytes, so the payload is 34 bytes and the
        // whole packet 42.
        row("WritePersistent256", Requests::writeVariable(id, PersistentName256::DeviceName_UserString, v),
            PacketType::C2S_WritePersistent256, u16(0) + vb);
        row("ReadPermanent256", Requests::readVariable(id, PermanentName256::SerialNumber),
            PacketType::C2S_ReadPermanent256, u16(0));
        row("WritePermanent256", Requests::writeVariable(id, PermanentName256::SerialNumber, v),
            PacketType::C2S_WritePermanent256, u16(0) + vb);
        row("SavePersistents", Requests::savePersistents(id), PacketType::C2S_SavePersistents, {});
        row("ClearPersistents", Requests::clearPersistents(id), PacketType::C2S_ClearPersistents, {});
        row("SavePermanents", Requests::savePermanents(id, {1, 2, 3, 4}), PacketType::C2S_SavePermanents,
            QByteArray("\x01\x02\x03\x04"));
        row("WriteTemporary16", Requests::writeVariable(id, TemporaryName16::RawXyzOutput_Enable, 1),
            PacketType::C2S_WriteTemporary16, u16(0) + u16(1));
        row("ReadTemporary16", Requests::readVariable(id, TemporaryName16::RawXyzOutput_ForceHz),
            PacketType::C2S_ReadTemporary16, u16(5));
        row("ReadTemporaries16", Requests::readVariables(id, TemporaryName16::RawXyzOutput_Enable, 6),
            PacketType::C2S_ReadTemporaries16, u16(0) + u16(6));
        row("EnterBootloader", Requests::enterBootloader(id), PacketType::C2S_EnterBootloader, {});
        row("Restart", Requests::restart(id), PacketType::C2S_Restart, {});
        row("DebugFunc", Requests::debugFunc(id), PacketType::C2S_DebugFunc, {});
        row("LearnAlgorithmParameters", Requests::learnAlgorithmParameters(id),
            PacketType::C2S_LearnAlgorithmParameters, {});
        row("KeepAlive", Requests::keepAlive(id), PacketType::C2S_KeepAlive, {});
        row("GetStats", Requests::getStats(id), PacketType::C2S_GetStats, {});
        QByteArray image(138, '\0');
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 7);
        // The 138 bytes are a complete packet image, header included. Only the 130 bytes after its
        // header are expected to survive; type, id and checksum are built afresh, so the
        // meaningless header bytes here do no harm.
        row("PushAlgorithmParameters",
            Requests::pushAlgorithmParameters(id, reinterpret_cast<const uint8_t *>(image.constData()), 138),
            PacketType::C2S_PushAlgorithmParameters, image.mid(8));
        row("PullAlgorithmParameters", Requests::pullAlgorithmParameters(id, Algorithm::Deprecated_Fft),
            PacketType::C2S_PullAlgorithmParameters, u16(1));
        // A negative time shows that the sign survives: -2 as a 64-bit two's complement number,
        // lowest byte first, is FE followed by seven FF.
        row("SetDateTime", Requests::setDateTime(id, TimeTypes::Epoch1970::NanosI64(-2)),
            PacketType::C2S_SetDateTime, QByteArray::fromHex("feffffffffffffff"));
        row("GetDateTime", Requests::getDateTime(id), PacketType::C2S_GetDateTime, {});
        row("FlashCreate", Requests::flashCreate(id), PacketType::C2S_FlashCreate, {});
        // The number needs more than 16 bits, so a builder that cut it to a 16-bit field would
        // fail here.
        row("FlashRead528", Requests::flashRead528(id, 0x00080001), PacketType::C2S_FlashRead528,
            u32(0x00080001));
        row("FlashReadLz528", Requests::flashReadLz528(id, 524287), PacketType::C2S_FlashReadLz528,
            u32(524287));
        row("FlashCommitNow", Requests::flashCommitNow(id), PacketType::C2S_FlashCommitNow, {});
        row("FlashGetState", Requests::flashGetState(id), PacketType::C2S_FlashGetState, {});
        row("RtcCalibrate", Requests::rtcCalibrate(id), PacketType::C2S_RtcCalibrate, {});
    }
    // Checks each row against the raw bytes. The checksum is recomputed here from the covered
    // bytes rather than by verifyPacket(), so an error shared by sealing and verifying would still
    // be found.
    void builders_haveTypeSizePayloadAndChecksum()
    {
        QFETCH(OutgoingPacket, packet);
        QFETCH(uint, type);
        QFETCH(QByteArray, payload);
        const QByteArray bytes = packet.toByteArray();
        QCOMPARE(bytes.size(), 8 + payload.size());
        QCOMPARE(uint(LittleEndian::readU16(packet.data())), type);
        QCOMPARE(uint8_t(bytes[0]), uint8_t('X'));
        QCOMPARE(packet.requestId(), uint16_t(0xBEEF));
        QCOMPARE(bytes.mid(8).toHex(), payload.toHex());
        const QByteArray covered = bytes.left(2) + bytes.mid(6);
        QCOMPARE(LittleEndian::readU32(packet.data() + 2),
            Crc32::compute(reinterpret_cast<const uint8_t *>(covered.constData()), size_t(covered.size())));
        QVERIFY(packet.size <= MaxSendPacketSize);
    }

    // Besides the empty image, the rows sit on both sides of the one accepted length, 138, to
    // catch a check that tests only a minimum or a maximum.
    void pushAlgorithmParameters_otherLengths_buildNothing_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("empty") << 0;
        QTest::newRow("one short") << 137;
        QTest::newRow("one long") << 139;
    }
    void pushAlgorithmParameters_otherLengths_buildNothing()
    {
        QFETCH(int, length);
        const QByteArray image(length, 'P');
        const OutgoingPacket p = Requests::pushAlgorithmParameters(
            7, reinterpret_cast<const uint8_t *>(image.constData()), size_t(length));
        QVERIFY(p.isEmpty());
    }

    // The image is a valid packet of 8 + 130 bytes with id 999. The result must carry the new id
    // and a checksum that fits it, while the payload stays untouched.
    void pushAlgorithmParameters_replacesTypeIdAndChecksumOfImage()
    {
        QByteArray image
            = LinkTest::packet(PacketType::C2S_PushAlgorithmParameters, 999, QByteArray(130, 'q'));
        image[2] = 0; // a stale checksum in the image is not sent
        const OutgoingPacket p = Requests::pushAlgorithmParameters(
            42, reinterpret_cast<const uint8_t *>(image.constData()), 138);
        QCOMPARE(p.size, size_t(138));
        QCOMPARE(p.type(), PacketType::C2S_PushAlgorithmParameters);
        QCOMPARE(p.requestId(), uint16_t(42));
        QCOMPARE(p.toByteArray().mid(8), image.mid(8));
        QVERIFY(verifyPacket(p.data(), p.size));
    }

    // The request id lies in the part the checksum covers, so changing it alone would leave an
    // invalid packet. Comparing with a packet built with the new id from the start shows that
    // nothing else moved.
    void setRequestId_resealsPacket()
    {
        OutgoingPacket p = Requests::readVariables(1, PersistentName16::Algorithm, 15);
        p.setRequestId(0x4242);
        QCOMPARE(
            p.toByteArray(), Requests::readVariables(0x4242, PersistentName16::Algorithm, 15).toByteArray());
        QVERIFY(verifyPacket(p.data(), p.size));
    }

    // These types must have no known receive size.
    void receiveSize_rejectsClientTypesAndOldSamples_data()
    {
        QTest::addColumn<uint>("type");
        QTest::newRow("S2C_DataPointOld") << uint(PacketType::S2C_DataPointOld);
        QTest::newRow("C2S_GetStats") << uint(PacketType::C2S_GetStats);
        QTest::newRow("C2S_FlashReadLz528") << uint(PacketType::C2S_FlashReadLz528);
        QTest::newRow("unknown command") << 0x0053u;
    }
    void receiveSize_rejectsClientTypesAndOldSamples()
    {
        QFETCH(uint, type);
        QVERIFY(!receiveSize(uint16_t(type)).known());
    }

    // fixedSize counts the header and the length field as well, and a lengthAt of 0 means the
    // packet has no length field. In DebugMessage the length stands at offset 6, where other
    // packets have their request id, so that packet has no id.
    void receiveSize_variablePackets_haveLengthField_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<int>("fixedSize");
        QTest::addColumn<int>("lengthAt");
        QTest::newRow("DebugMessage") << uint(PacketType::S2C_DebugMessage) << 8 << 6;
        QTest::newRow("ReadPersistents16Result") << uint(PacketType::S2C_ReadPersistents16Result) << 12 << 8;
        QTest::newRow("ReadPermanents16Result") << uint(PacketType::S2C_ReadPermanents16Result) << 12 << 8;
        QTest::newRow("ReadTemporaries16Result") << uint(PacketType::S2C_ReadTemporaries16Result) << 12 << 8;
        QTest::newRow("FlashReadLz528Result") << uint(PacketType::S2C_FlashReadLz528Result) << 17 << 8;
        QTest::newRow("FlashRead528Result, fixed") << uint(PacketType::S2C_FlashRead528Result) << 542 << 0;
        QTest::newRow("FlashGetStateResult, fixed") << uint(PacketType::S2C_FlashGetStateResult) << 536 << 0;
    }
    void receiveSize_variablePackets_haveLengthField()
    {
        QFETCH(uint, type);
        QFETCH(int, fixedSize);
        QFETCH(int, lengthAt);
        const ReceiveSize r = receiveSize(uint16_t(type));
        QCOMPARE(int(r.fixedSize), fixedSize);
        QCOMPARE(int(r.lengthFieldOffset), lengthAt);
    }
};

QTEST_GUILESS_MAIN(tst_PacketFraming)
#include "tst_PacketFraming.moc"
