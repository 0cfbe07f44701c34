// Response readers and the exact log lines of each response family.

#include "LinkTestUtil.h"
#include "PacketResponses.h"
#include "ResponseLog.h"

#include "FastLz.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace Network;
using LinkTest::i64;
using LinkTest::LogCapture;
using LinkTest::packet;
using LinkTest::u16;
using LinkTest::u32;
using LinkTest::view;

namespace {

// The capture object is created before logResponse runs, so the lines logged for this packet end
// up in it, and take() hands them back in order. An empty list therefore means that the response
// was accepted or refused without a word.
QStringList logOf(const QByteArray &p)
{
    LogCapture log;
    logResponse(view(p));
    return log.take();
}

// Gives exactly size bytes: longer text is cut by left(), shorter text is filled with zeros.
// "release" padded to 12 becomes 7 letters and 5 zeros. The max() keeps the fill length from going
// negative when the text is too long.
QByteArray padded(const QByteArray &text, int size)
{
    return text.left(size) + QByteArray(std::max(0, size - text.size()), '\0');
}

// Builds the identity response field by field in wire order: server type 5, version 0.1, the patch
// level, 32 bytes of unique id, model type 1, model revision 3 and 12 bytes of build type, then 6
// filler bytes. That is 64 bytes of body, 72 with the 8-byte header. Both texts go through
// padded(), because a text of another length would shift the fields behind it.
QByteArray identityPacket(
    uint16_t id, uint32_t patch, const QByteArray &uniqueId, const QByteArray &buildType)
{
    return packet(PacketType::S2C_GetDeviceIdResult, id,
        u16(5) + u16(0) + u16(1) + u32(patch) + padded(uniqueId, 32) + u16(1) + u16(3) + padded(buildType, 12)
            + QByteArray(6, '\x7f'));
}

} // namespace

// Qt Test runs each private slot as a test and pairs a slot with the one of the same name plus
// "_data", calling it once per row. The type streamed into a row must match its column, hence the
// uint() casts; a string literal is stored as QString. QVERIFY and QCOMPARE return from the slot
// when they fail, so QVERIFY(r) has to stand before the first use of r.
class tst_PacketCodecs : public QObject {
    Q_OBJECT
private slots:
    // The expected line is the enumerator's name without its "S2C_" prefix. A new acknowledgement
    // needs a row here, which then also checks how isAcknowledgement and answersRequest classify
    // it.
    void acknowledgements_logTheirNameWithoutPrefix_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<QString>("line");
        QTest::newRow("EnterBootloaderAck")
            << uint(PacketType::S2C_EnterBootloaderAck) << "EnterBootloaderAck";
        QTest::newRow("RestartAck") << uint(PacketType::S2C_RestartAck) << "RestartAck";
        QTest::newRow("DebugFuncAck") << uint(PacketType::S2C_DebugFuncAck) << "DebugFuncAck";
        QTest::newRow("LearnAlgorithmParametersAck")
            << uint(PacketType::S2C_LearnAlgorithmParametersAck) << "LearnAlgorithmParametersAck";
        QTest::newRow("KeepAliveAck") << uint(PacketType::S2C_KeepAliveAck) << "KeepAliveAck";
        QTest::newRow("SetDateTimeAck") << uint(PacketType::S2C_SetDateTimeAck) << "SetDateTimeAck";
        QTest::newRow("FlashCreateAck") << uint(PacketType::S2C_FlashCreateAck) << "FlashCreateAck";
        QTest::newRow("FlashCommitNowAck") << uint(PacketType::S2C_FlashCommitNowAck) << "FlashCommitNowAck";
        QTest::newRow("RtcCalibrateAck") << uint(PacketType::S2C_RtcCalibrateAck) << "RtcCalibrateAck";
    }
    void acknowledgements_logTheirNameWithoutPrefix()
    {
        QFETCH(uint, type);
        QFETCH(QString, line);
        // An acknowledgement is a bare header with no body. The id 77 must not show up in the
        // line, since the expected text holds the name alone.
        const QByteArray p = packet(uint16_t(type), 77);
        QCOMPARE(logOf(p), QStringList {line});
        QVERIFY(isAcknowledgement(PacketType(type)));
        QVERIFY(answersRequest(PacketType(type)));
    }

    // Error 0 is logged like any other value, so success leaves a line too. 65535 shows that the
    // field is unsigned: read as signed 16 bits it would print as -1.
    void errorResults_readAndLog_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("line");
        QTest::newRow("ClearPersistents")
            << uint(PacketType::S2C_ClearPersistentsResult) << 0 << "ClearPersistentsResult[error:0]";
        QTest::newRow("SavePersistents")
            << uint(PacketType::S2C_SavePersistentsResult) << 3 << "SavePersistentsResult[error:3]";
        QTest::newRow("SavePermanents")
            << uint(PacketType::S2C_SavePermanentsResult) << 65535 << "SavePermanentsResult[error:65535]";
        QTest::newRow("PushAlgorithmParameters") << uint(PacketType::S2C_PushAlgorithmParametersResult) << 1
                                                 << "PushAlgorithmParametersResult[error:1]";
        QTest::newRow("FlashCreateResult")
            << uint(PacketType::S2C_FlashCreateResult) << 2 << "FlashCreateResult[createStatus:2]";
    }
    void errorResults_readAndLog()
    {
        QFETCH(uint, type);
        QFETCH(int, error);
        QFETCH(QString, line);
        // The body is one 16-bit word behind the 8-byte header, 10 bytes in all.
        const QByteArray p = packet(uint16_t(type), 1, u16(uint16_t(error)));
        QCOMPARE(p.size(), 10);
        QCOMPARE(logOf(p), QStringList {line});
        // FlashCreateResult has the same layout as the other rows but its own reader and its own
        // label, createStatus, so the check has to pick the reader by type.
        if (PacketType(type) == PacketType::S2C_FlashCreateResult)
            QCOMPARE(FlashCreateResult::read(view(p))->createStatus, uint16_t(error));
        else
            QCOMPARE(ErrorResult::read(view(p))->error, uint16_t(error));
    }

    // The value 513 is 0x0201, whose two bytes differ, so swapped byte order would show up as 258.
    // Error 4 is printed next to the value: a failed read does not hide what the packet carried.
    void singleValueReads_readAndLog_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<int>("name");
        QTest::addColumn<QString>("line");
        QTest::newRow("temporary")
            << uint(PacketType::S2C_ReadTemporary16Result) << 2
            << "ReadTemporary16Result[name:Network::TemporaryName16::LedMode_Orange value:513 "
               "error:4]";
        QTest::newRow("persistent")
            << uint(PacketType::S2C_ReadPersistent16Result) << 0
            << "ReadPersistent16Result[name:Network::PersistentName16::Algorithm value:513 "
               "error:4]";
        QTest::newRow("permanent")
            << uint(PacketType::S2C_ReadPermanent16Result) << 4
            << "ReadPermanent16Result[name:Network::PermanentName16::ModelType value:513 "
               "error:4]";
        // A number without an enumerator is still logged, as the type name with the number in
        // brackets. An unknown name from the device thus stays visible in the log.
        QTest::newRow("name beyond the enumeration")
            << uint(PacketType::S2C_ReadPersistent16Result) << 99
            << "ReadPersistent16Result[name:Network::PersistentName16(99) value:513 error:4]";
    }
    void singleValueReads_readAndLog()
    {
        QFETCH(uint, type);
        QFETCH(int, name);
        QFETCH(QString, line);
        // On the wire the order is name, error, value, while the log line prints name, value,
        // error. Three different numbers make a mix-up of these fields visible.
        const QByteArray p = packet(uint16_t(type), 1, u16(uint16_t(name)) + u16(4) + u16(513));
        QCOMPARE(p.size(), 14);
        const auto r = Value16ReadResult::read(view(p));
        QVERIFY(r);
        QCOMPARE(r->name, uint16_t(name));
        QCOMPARE(r->error, uint16_t(4));
        QCOMPARE(r->value, uint16_t(513));
        QCOMPARE(logOf(p), QStringList {line});
    }

    // Name 0 is used throughout, so each row expects the first enumerator of its own class; a line
    // that looked the name up in the wrong class would differ. The two 256 rows have the same
    // 12-byte size as the rest, because a write result carries only name and error and does not
    // echo the written value.
    void writes_readAndLog_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("line");
        QTest::newRow("temporary")
            << uint(PacketType::S2C_WriteTemporary16Result) << 12
            << "WriteTemporary16Result[name:Network::TemporaryName16::RawXyzOutput_Enable "
               "error:0]";
        QTest::newRow("persistent")
            << uint(PacketType::S2C_WritePersistent16Result) << 12
            << "WritePersistent16Result[name:Network::PersistentName16::Algorithm error:0]";
        QTest::newRow("permanent")
            << uint(PacketType::S2C_WritePermanent16Result) << 12
            << "WritePermanent16Result[name:Network::PermanentName16::Deprecated_ServerType "
               "error:0]";
        QTest::newRow("persistent256") << uint(PacketType::S2C_WritePersistent256Result) << 12
                                       << "WritePersistent256Result[name:Network::PersistentName256::"
                                          "DeviceName_UserString error:0]";
        QTest::newRow("permanent256")
            << uint(PacketType::S2C_WritePermanent256Result) << 12
            << "WritePermanent256Result[name:Network::PermanentName256::SerialNumber "
               "error:0]";
    }
    void writes_readAndLog()
    {
        QFETCH(uint, type);
        QFETCH(int, size);
        QFETCH(QString, line);
        const QByteArray p = packet(uint16_t(type), 1, u16(0) + u16(0));
        QCOMPARE(p.size(), size);
        QVERIFY(ValueWriteResult::read(view(p)));
        QCOMPARE(logOf(p), QStringList {line});
    }

    void reads256_quoteTextUpToFirstZero_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("line");
        // The explicit length 11 is needed: without it the byte array would end at the embedded
        // zero and "junk" would never reach the packet. The log must stop after "Pump 7".
        QTest::newRow("device name") << uint(PacketType::S2C_ReadPersistent256Result)
                                     << padded(QByteArray("Pump 7\0junk", 11), 32)
                                     << "ReadPersistent256Result[name:Network::PersistentName256::DeviceName_"
                                        "UserString value:\"Pump 7\" "
                                        "error:0]";
        // A value that fills the field has no terminating zero, so the text must end at 32 bytes
        // by length and not run on behind the field.
        QTest::newRow("serial number, all 32 bytes")
            << uint(PacketType::S2C_ReadPermanent256Result) << QByteArray(32, 'N')
            << "ReadPermanent256Result[name:Network::PermanentName256::SerialNumber value:\""
                + QString(32, 'N') + "\" error:0]";
    }
    void reads256_quoteTextUpToFirstZero()
    {
        QFETCH(uint, type);
        QFETCH(QByteArray, value);
        QFETCH(QString, line);
        // Header 8, name 2, error 2 and value 32 bytes make 44.
        const QByteArray p = packet(uint16_t(type), 1, u16(0) + u16(0) + value);
        QCOMPARE(p.size(), 44);
        const auto r = Value256ReadResult::read(view(p));
        QVERIFY(r);
        // The reader keeps the raw 32 bytes, including those after the first zero. Cutting the
        // text is left to the log line.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r->value.bytes.data()), 32), value);
        QCOMPARE(logOf(p), QStringList {line});
    }

    void multiReads_readAndLogOneLinePerValue()
    {
        QByteArray values;
        for (uint16_t i = 0; i < 15; ++i)
            values += u16(uint16_t(1000 + i));
        // The first word is the length of the values in bytes, not their number: 30 bytes give a
        // count of 15. The second word is the name of the first value; the following values belong
        // to the names after it.
        const QByteArray p = packet(PacketType::S2C_ReadPersistents16Result, 1, u16(30) + u16(0) + values);
        const auto r = MultiRead16Result::read(view(p));
        QVERIFY(r);
        QCOMPARE(r->count(), uint16_t(15));
        for (uint16_t i = 0; i < 15; ++i)
            QCOMPARE(r->value(i), uint16_t(1000 + i));
        const QStringList lines = logOf(p);
        // One opening line, 15 value lines and the closing bracket. The value with index i stands
        // in lines[i + 1], so lines[8] holds index 7 with the value 1007.
        QCOMPARE(lines.size(), 17);
        QCOMPARE(
            lines.first(), "ReadPersistents16Result[first:Network::PersistentName16::Algorithm count:15");
        QCOMPARE(lines[1], "  Network::PersistentName16::Algorithm:1000");
        QCOMPARE(lines[8], "  Network::PersistentName16::Network_Keepalive_Seconds:1007");
        QCOMPARE(lines[15], "  Network::PersistentName16::Deprecated_RtcCalP:1014");
        QCOMPARE(lines.last(), "]");
    }

    // Both rows start at name 4 rather than 0, which shows that the names count up from the first
    // name in the packet: the second value must get name 5 of the row's own class.
    void multiReads_otherClasses_useTheirNames_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("temporaries, from 4")
            << uint(PacketType::S2C_ReadTemporaries16Result)
            << QStringList {"ReadTemporaries16Result[first:Network::TemporaryName16::FlashLogging_"
                            "InhibitStorageWrites "
                            "count:2",
                   "  Network::TemporaryName16::FlashLogging_InhibitStorageWrites:7",
                   "  Network::TemporaryName16::RawXyzOutput_ForceHz:400", "]"};
        QTest::newRow("permanents, from 4")
            << uint(PacketType::S2C_ReadPermanents16Result)
            << QStringList {"ReadPermanents16Result[first:Network::PermanentName16::ModelType count:2",
                   "  Network::PermanentName16::ModelType:7", "  Network::PermanentName16::ModelRevision:400",
                   "]"};
    }
    void multiReads_otherClasses_useTheirNames()
    {
        QFETCH(uint, type);
        QFETCH(QStringList, lines);
        // The two fours mean different things: the first is the length, 4 bytes for two values,
        // the second is the first name.
        const QByteArray p = packet(uint16_t(type), 1, u16(4) + u16(4) + u16(7) + u16(400));
        QCOMPARE(logOf(p), lines);
    }

    // The count is the byte length halved and rounded down, so length 1 gives 0 values. The packet
    // is still accepted, because its size agrees with its length field, and the log shows the
    // opening and closing lines with nothing between them.
    void multiRead_oddLengthOne_carriesNoValue()
    {
        const QByteArray p
            = packet(PacketType::S2C_ReadPersistents16Result, 1, u16(1) + u16(0) + QByteArray(1, 'x'));
        QCOMPARE(p.size(), 13);
        const auto r = MultiRead16Result::read(view(p));
        QVERIFY(r);
        QCOMPARE(r->count(), uint16_t(0));
        QCOMPARE(logOf(p),
            (QStringList {
                "ReadPersistents16Result[first:Network::PersistentName16::Algorithm count:0", "]"}));
    }

    void flashGetState_readsMountedFlag()
    {
        const QByteArray mounted
            = packet(PacketType::S2C_FlashGetStateResult, 1, u32(1) + QByteArray(524, 'f'));
        // A state word of 2 must count as not mounted, so a test for "not zero" would be wrong
        // here; of the two values tried, only 1 means mounted.
        const QByteArray unmounted
            = packet(PacketType::S2C_FlashGetStateResult, 1, u32(2) + QByteArray(524, 'f'));
        QCOMPARE(mounted.size(), 536);
        QVERIFY(FlashGetStateResult::read(view(mounted))->mounted);
        QVERIFY(!FlashGetStateResult::read(view(unmounted))->mounted);
        // state points into the packet itself, directly behind the header and therefore at the
        // flag word, not at the 524 bytes after it. Nothing is copied, so the pointer is valid
        // only while the packet's bytes are.
        QCOMPARE(FlashGetStateResult::read(view(mounted))->state, view(mounted).data + 8);
        QCOMPARE(logOf(mounted), QStringList {"FileSystemStateResult ..."});
    }

    // Status 0 must stay silent, while the nonzero statuses tried here are logged, EccCorrected
    // among them. The number 9 has no enumerator and falls back to the bracketed form.
    void flashRead528_logsOnlyFailedStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("Ok") << 0 << QStringList {};
        QTest::newRow("Busy") << 1
                              << QStringList {
                                     "FlashRead528Result[offset528:70000, status:Network::ReadStatus::Busy]"};
        QTest::newRow("EccCorrected")
            << 6
            << QStringList {"FlashRead528Result[offset528:70000, status:Network::ReadStatus::EccCorrected]"};
        QTest::newRow("unknown") << 9
                                 << QStringList {
                                        "FlashRead528Result[offset528:70000, status:Network::ReadStatus(9)]"};
    }
    void flashRead528_logsOnlyFailedStatus()
    {
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        // The bytes count up and wrap after 255, so data taken from a slightly wrong offset would
        // not compare equal. A uniform fill would hide such a shift.
        QByteArray sector(528, '\0');
        for (int i = 0; i < sector.size(); ++i)
            sector[i] = char(i);
        // The offset 70000 does not fit into 16 bits; a reader that took only the low word would
        // return 4464. Header 8, offset 4, status 2 and data 528 bytes make 542.
        const QByteArray p
            = packet(PacketType::S2C_FlashRead528Result, 1, u32(70000) + u16(uint16_t(status)) + sector);
        QCOMPARE(p.size(), 542);
        const auto r = FlashRead528Result::read(view(p));
        QVERIFY(r);
        QCOMPARE(r->offset528, 70000u);
        QCOMPARE(r->status, uint16_t(status));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r->data), 528), sector);
        QCOMPARE(logOf(p), lines);
    }

    void flashReadLz528_readsFieldsAndLogsFailedStatus()
    {
        const QByteArray data("\x01\x02\x03", 3);
        // The layout differs from the uncompressed read: the data size comes first, then offset,
        // status and a one-byte compression flag, so the data starts at byte 17. With 3 bytes of
        // data the packet has 20; its size follows the data size.
        const QByteArray p = packet(PacketType::S2C_FlashReadLz528Result, 1,
            u16(3) + u32(9) + u16(uint16_t(ReadStatus::HwFailure)) + QByteArray(1, '\1') + data);
        QCOMPARE(p.size(), 20);
        const auto r = FlashReadLz528Result::read(view(p));
        QVERIFY(r);
        QCOMPARE(r->dataSize, uint16_t(3));
        QCOMPARE(r->offset528, 9u);
        QCOMPARE(r->status, uint16_t(2));
        QCOMPARE(r->compressed, uint8_t(1));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r->data), 3), data);
        // This line keeps the "S2C_" prefix, unlike those of the other families, so the expected
        // text must not be made uniform with them.
        QCOMPARE(logOf(p),
            QStringList {"S2C_FlashReadLz528Result[offset528:9, status:Network::ReadStatus::HwFailure, "
                         "compressSuccess:1, dataSize:3]"});
        // With status 0 nothing is logged, even though the data size is 0 and the compression flag
        // is clear: only the status decides whether this response writes a line.
        const QByteArray ok
            = packet(PacketType::S2C_FlashReadLz528Result, 1, u16(0) + u32(9) + u16(0) + QByteArray(1, '\0'));
        QVERIFY(logOf(ok).isEmpty());
    }

    // Each line of the vector file is a JSON object with the hex texts "plain" and "compressed". A
    // blank or broken line is not passed over: it yields an empty compressed array, which the
    // decoder refuses, so the test fails.
    void decodeCompressedSector_referenceSectors_expandTo528()
    {
        QFile f(QStringLiteral(VANTREL_VECTORS_DIR "/fastlz-sectors.jsonl"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        int checked = 0;
        LogCapture log;
        while (!f.atEnd()) {
            const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
            const QByteArray plain = QByteArray::fromHex(o.value("plain").toString().toLatin1());
            const QByteArray compressed = QByteArray::fromHex(o.value("compressed").toString().toLatin1());
            if (compressed.size() > 543)
                continue; // a logger sends such a sector plain
            // A fresh zeroed buffer for each vector keeps the result of the previous one from
            // passing as the current result.
            std::array<uint8_t, Sector528Size> sector {};
            QVERIFY(decodeCompressedSector(reinterpret_cast<const uint8_t *>(compressed.constData()),
                size_t(compressed.size()), 1, sector));
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(sector.data()), 528), plain);
            ++checked;
        }
        // Without this check the test would pass on an empty file, or on one whose sectors were
        // all skipped for their size.
        QVERIFY(checked > 0);
        // The capture spans the whole loop, so one complaint from any decoded vector is enough to
        // fail here.
        QVERIFY(log.lines.isEmpty());
    }

    // With flag 0 the data is taken as a plain sector and must be exactly 528 bytes; 527 is as
    // wrong as 0. With flag 1 a result of fewer than 528 bytes counts as a decompression failure,
    // just like malformed or empty input.
    void decodeCompressedSector_failures_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("compressSuccess");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain, 527 bytes")
            << QByteArray(527, 'p') << 0 << "S2C_FlashReadLz528Result wrong data size!";
        QTest::newRow("plain, 0 bytes") << QByteArray() << 0 << "S2C_FlashReadLz528Result wrong data size!";
        // One literal run of 32 bytes: decodes to fewer than 528.
        QTest::newRow("compressed, too short") << (QByteArray(1, '\x1f') + QByteArray(32, 'c')) << 1
                                               << "S2C_FlashReadLz528Result decompression failure!";
        QTest::newRow("compressed, malformed")
            << QByteArray("\xe0\xff\xff", 3) << 1 << "S2C_FlashReadLz528Result decompression failure!";
        QTest::newRow("compressed, empty")
            << QByteArray() << 1 << "S2C_FlashReadLz528Result decompression failure!";
    }
    void decodeCompressedSector_failures()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, compressSuccess);
        QFETCH(QString, line);
        LogCapture log;
        std::array<uint8_t, Sector528Size> sector;
        // The buffer starts out as 0xAA so that the final check proves the decoder cleared it. On
        // failure the caller must get zeros and neither its old contents nor a partly decoded
        // sector, as in the row that decodes to only 32 bytes.
        sector.fill(0xAA);
        QVERIFY(!decodeCompressedSector(reinterpret_cast<const uint8_t *>(data.constData()),
            size_t(data.size()), uint8_t(compressSuccess), sector));
        QCOMPARE(log.take(), QStringList {line});
        QVERIFY(std::all_of(sector.begin(), sector.end(), [](uint8_t b) { return b == 0; }));
    }

    // The counterpart of the plain failure rows: at exactly 528 bytes with flag 0 the sector is
    // accepted and passed on unchanged.
    void decodeCompressedSector_plain528_isCopied()
    {
        const QByteArray plain(528, 'k');
        std::array<uint8_t, Sector528Size> sector {};
        QVERIFY(decodeCompressedSector(reinterpret_cast<const uint8_t *>(plain.constData()), 528, 0, sector));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(sector.data()), 528), plain);
    }

    // The divisor is 65535, not 65536, so that the highest value gives exactly 1. Hence 32768 lies
    // just above one half: 32768 / 65535 = 0.5000076, printed with six significant digits as
    // 0.500008.
    void flashCreateProgress_isFractionOf65535_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("line");
        QTest::newRow("full") << 65535 << 1.0 << "FlashCreateProgress[progress:1]";
        QTest::newRow("half") << 32768 << 32768 / 65535.0 << "FlashCreateProgress[progress:0.500008]";
        QTest::newRow("zero") << 0 << 0.0 << "FlashCreateProgress[progress:0]";
    }
    void flashCreateProgress_isFractionOf65535()
    {
        QFETCH(int, value);
        QFETCH(double, fraction);
        QFETCH(QString, line);
        // There is no body: the progress travels in the header field that holds the id in other
        // responses.
        const QByteArray p = packet(PacketType::S2C_FlashCreateProgress, uint16_t(value));
        QCOMPARE(FlashCreateProgress::read(view(p))->fraction(), fraction);
        QCOMPARE(logOf(p), QStringList {line});
        // Because that field holds the progress, it cannot be matched to a request, so this packet
        // must not count as an answer.
        QVERIFY(!answersRequest(PacketType::S2C_FlashCreateProgress));
    }

    // Only one line feed at the end is dropped. For "a\n\n" the second one remains and is logged
    // in escaped form, as a backslash and an n, so the message stays on one log line. The text is
    // decoded as UTF-8, and an empty message is valid and still logged.
    void debugMessage_logsQuotedTextWithoutOneLineFeed_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("usual") << QByteArray("boot ok\n") << "DebugMessage[message:\"boot ok\"]";
        QTest::newRow("empty: 8 bytes") << QByteArray() << "DebugMessage[message:\"\"]";
        QTest::newRow("only one line feed removed")
            << QByteArray("a\n\n") << "DebugMessage[message:\"a\\n\"]";
        QTest::newRow("utf-8") << QByteArray("T=21\xc2\xb0")
                               << QString::fromUtf8("DebugMessage[message:\"T=21\xc2\xb0\"]");
    }
    void debugMessage_logsQuotedTextWithoutOneLineFeed()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, line);
        // The header's id field carries the text length here, so it has to agree with the body.
        const QByteArray p = packet(PacketType::S2C_DebugMessage, uint16_t(text.size()), text);
        QCOMPARE(p.size(), 8 + text.size());
        QVERIFY(DebugMessage::read(view(p)));
        QCOMPARE(logOf(p), QStringList {line});
    }

    // Each of the four words belongs to samples 1 to 4. Its low bit says whether that sample is
    // present, and the remaining 31 bits are the offset in nanoseconds from the first time stamp:
    // 2001 is odd and gives 2001 >> 1 = 1000. The first even word ends the list, whatever follows,
    // so {2001, 4001, 0, 9} yields three samples. Offsets do not add up: 3, 5, 7 mean 1, 2, 3 and
    // not 1, 3, 6.
    void dataPoints_takeSamplesUpToFirstClearTimeWord_data()
    {
        QTest::addColumn<QList<uint>>("words");
        QTest::addColumn<QList<qint64>>("offsets");
        QTest::newRow("only sample 0, later bits ignored") << QList<uint> {2, 3, 3, 3} << QList<qint64> {0};
        QTest::newRow("all five") << QList<uint> {3, 5, 7, 0xFFFFFFFFu}
                                  << QList<qint64> {0, 1, 2, 3, 2147483647};
        QTest::newRow("three") << QList<uint> {2001, 4001, 0, 9} << QList<qint64> {0, 1000, 2000};
    }
    void dataPoints_takeSamplesUpToFirstClearTimeWord()
    {
        QFETCH(QList<uint>, words);
        QFETCH(QList<qint64>, offsets);
        const int64_t t0 = 1700000000123456789LL;
        QByteArray body = i64(t0).mid(2); // bytes 8-13 of the time stamp; 6-7 go in the header
        // All five samples are always written, and only the time words decide how many count. The
        // packet thus keeps its 60 bytes: header 8, rest of the time stamp 6, samples 30, words
        // 16.
        for (int i = 0; i < 5; ++i)
            body += u16(uint16_t(-1 - i)) + u16(uint16_t(i * 100)) + u16(uint16_t(i + 1));
        for (uint w : words)
            body += u32(w);
        // The two low bytes of the time stamp take the place of the id in the header, which is why
        // the body starts with mid(2). The reader has to join both parts again.
        const QByteArray p = packet(PacketType::S2C_DataPoints,
            LittleEndian::readU16(reinterpret_cast<const uint8_t *>(i64(t0).constData())), body);
        QCOMPARE(p.size(), 60);
        const auto d = DataPoints::read(view(p));
        QVERIFY(d);
        QCOMPARE(int(d->count), offsets.size());
        for (int i = 0; i < offsets.size(); ++i) {
            const XyzSampleTimestamped &s = d->samples[size_t(i)];
            const XyzSample sample = s.sample; // copied out of the packed record
            // Copied to a local for the same reason: QCOMPARE takes its arguments by reference,
            // and a field of a packed record may not be aligned for that.
            const int64_t time = s.time.nanos;
            QCOMPARE(sample, (XyzSample {int16_t(-1 - i), int16_t(i * 100), int16_t(i + 1)}));
            QCOMPARE(time, t0 + offsets[i]);
        }
        QVERIFY(logOf(p).isEmpty());
    }

    void dataPoints_extremeTimes_saturateAtTheEndOfTime()
    {
        // A logger clock at the very end of the 64-bit range: the offsets of samples 1-4 cannot be
        // added without overflow, so their times stop at the last representable instant.
        const int64_t t0 = INT64_MAX - 1000;
        QByteArray body = i64(t0).mid(2);
        for (int i = 0; i < 5; ++i)
            body += u16(uint16_t(i)) + u16(uint16_t(i)) + u16(uint16_t(i));
        // The first word gives 1999 >> 1 = 999, which still fits and ends one below INT64_MAX. The
        // other three give 2147483647, far more than the 1000 left, so they must stop at the limit
        // instead of wrapping to a negative time. Every low bit is set, so all five samples count.
        body += u32(1999u) + u32(0xFFFFFFFFu) + u32(0xFFFFFFFFu) + u32(0xFFFFFFFFu);
        const QByteArray p = packet(PacketType::S2C_DataPoints,
            LittleEndian::readU16(reinterpret_cast<const uint8_t *>(i64(t0).constData())), body);
        const auto d = DataPoints::read(view(p));
        QVERIFY(d);
        QCOMPARE(int(d->count), 5);
        const QList<int64_t> expected {t0, t0 + 999, INT64_MAX, INT64_MAX, INT64_MAX};
        for (int i = 0; i < 5; ++i) {
            const int64_t time = d->samples[size_t(i)].time.nanos;
            QCOMPARE(time, expected[i]);
        }
    }

    void deviceId_readsIdentityRecord()
    {
        // A unique id of 32 bytes 0xE9 tests two things at once: it fills the field without a
        // terminator, and it is not valid UTF-8, so only a Latin-1 reading gives 32 characters.
        const QByteArray p = identityPacket(3, 4215, QByteArray(32, '\xe9'), "release");
        QCOMPARE(p.size(), 72);
        const auto d = DeviceIdResult::read(view(p));
        QVERIFY(d);
        QCOMPARE(d->serverType, ServerType::ServerType_Quorvex);
        QCOMPARE(d->majorVersion, uint16_t(0));
        QCOMPARE(d->minorVersion, uint16_t(1));
        QCOMPARE(d->patchLevelVersion, 4215u);
        QCOMPARE(d->uniqueId(), QString(32, QChar(0xe9))); // Latin-1, no terminator when full
        QCOMPARE(d->modelType, ModelType::ModelType_Vantrel3X);
        QCOMPARE(d->modelRevision, uint16_t(3));
        QCOMPARE(d->buildType(), QString("release"));
        QVERIFY(logOf(p).isEmpty());
    }

    // Picks values that come out differently if a field is widened with the wrong sign. 0xFFFFFFFF
    // must become 4294967295 and not -1, and 0xFFFFF000 must become 4294963200 and not -4096,
    // while the 64-bit uptime keeps its -5.
    void stats_widenUnsignedFieldsAndKeepSignedOnes()
    {
        QByteArray body(108, '\0');
        // Only offsets from 8 upwards may be used with this pointer, since the body holds nothing
        // before its first byte.
        auto *b = reinterpret_cast<uint8_t *>(body.data()) - 8; // offsets count from the packet start
        LittleEndian::writeU32(b + 8, 0x10001);
        LittleEndian::writeU32(b + 36, 0xFFFFFFFFu);
        LittleEndian::writeI64(b + 64, -5);
        LittleEndian::writeI64(b + 72, 1700000000000000000LL);
        LittleEndian::writeU16(b + 94, 0xFFFF);
        LittleEndian::writeU16(b + 110, 12000);
        LittleEndian::writeU32(b + 112, 0xFFFFF000u);
        const QByteArray p = packet(PacketType::S2C_GetStatsResult, 1, body);
        QCOMPARE(p.size(), 116);
        const auto s = StatsResult::read(view(p));
        QVERIFY(s);
        QCOMPARE(s->errorFlags, 0x10001u);
        QCOMPARE(s->pulseCount, 0xFFFFFFFFu);
        QCOMPARE(s->uptimeNanos, int64_t(-5));
        QCOMPARE(s->lastClockSyncNanos, int64_t(1700000000000000000LL));

        QMap<QString, qint64> values;
        // Reads the fields through the StatsFields table instead of the named members checked
        // above. The names are map keys, so the size of 28 also shows that no name appears twice
        // in the table.
        for (const StatsField &f : StatsFields)
            values.insert(f.name, statsFieldValue(s->record, f));
        QCOMPARE(values.size(), 28);
        QCOMPARE(values.value("errorFlags"), qint64(0x10001));
        QCOMPARE(values.value("pulseCount"), qint64(4294967295LL));
        QCOMPARE(values.value("uptimeNanos"), qint64(-5));
        QCOMPARE(values.value("flashPercentUsed"), qint64(65535));
        QCOMPARE(values.value("vinputMilliVolts"), qint64(12000));
        QCOMPARE(values.value("temperatureCelsiusMilliDegrees"), qint64(0xFFFFF000LL));
        QCOMPARE(values.value("magIrqCount"), qint64(0));
        QVERIFY(logOf(p).isEmpty());
    }

    // Every field of the statistics record at its own offset and width: each holds a distinct value
    // with its top bit set, so a wrong offset, width or sign extension shows.
    void stats_everyFieldAtItsOffset()
    {
        struct Field {
            const char *name;
            int offset;
            int width;
        };
        // A second copy of the layout, kept apart from StatsFields so that an error in that table
        // cannot confirm itself. The rows cover bytes 8 to 115 without gap or overlap; a change to
        // the record has to be made in both places.
        const Field layout[] = {{"errorFlags", 8, 4}, {"genericErrorCount", 12, 4}, {"i2cIrqCount", 16, 4},
            {"i2cReinitCount", 20, 4}, {"magIrqCount", 24, 4}, {"rtcIrqCount", 28, 4},
            {"timerWakeCount", 32, 4}, {"pulseCount", 36, 4}, {"sleepCount", 40, 4},
            {"uartRxReinitCount", 44, 4}, {"uartRxBytes", 48, 4}, {"uartRxBadBytes", 52, 4},
            {"magSamplesProcessed", 56, 4}, {"accelSamplesProcessed", 60, 4}, {"uptimeNanos", 64, 8},
            {"lastClockSyncNanos", 72, 8}, {"packetsUnderstood", 80, 4}, {"largestMagBacklog", 84, 4},
            {"currentMagBacklog", 88, 4}, {"flashStatus", 92, 2}, {"flashPercentUsed", 94, 2},
            {"flashSessionIndex", 96, 4}, {"flashBadPageCount", 100, 4}, {"cpuFrequency", 104, 2},
            {"vbatMilliVolts", 106, 2}, {"vrefIntMilliVolts", 108, 2}, {"vinputMilliVolts", 110, 2},
            {"temperatureCelsiusMilliDegrees", 112, 4}};
        QByteArray body(108, '\0');
        auto *b = reinterpret_cast<uint8_t *>(body.data()) - 8;
        QMap<QString, qint64> expected;
        int i = 0;
        for (const Field &f : layout) {
            // Counting starts at 1 and goes into the value, so two fields of equal width never
            // hold the same number and a swap is noticed.
            ++i;
            qint64 v = 0;
            if (f.width == 2) {
                // The twentieth row, flashStatus, gets 0x8014 = 32788; with sign extension it
                // would read as -32748.
                v = 0x8000 + i;
                LittleEndian::writeU16(b + f.offset, uint16_t(v));
            } else if (f.width == 4) {
                v = 0x80000000LL + i;
                LittleEndian::writeU32(b + f.offset, uint32_t(v));
            } else {
                v = -1000000LL * i; // the two signed 64-bit fields
                LittleEndian::writeI64(b + f.offset, v);
            }
            expected.insert(f.name, v);
        }
        const QByteArray p = packet(PacketType::S2C_GetStatsResult, 1, body);
        const auto s = StatsResult::read(view(p));
        QVERIFY(s);
        QMap<QString, qint64> values;
        for (const StatsField &f : StatsFields)
            values.insert(f.name, statsFieldValue(s->record, f));
        // Comparing whole maps also catches a field that is missing from the table, extra or
        // differently named, not just a wrong value.
        QCOMPARE(values, expected);
    }

    // Well-formed packets of types that are read but not reported: their arrival must leave the
    // log empty.
    void silentResponses_writeNoLine_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::newRow("GetDateTimeResult") << packet(PacketType::S2C_GetDateTimeResult, 1, i64(1500));
        QTest::newRow("PullAlgorithmParametersResult")
            << packet(PacketType::S2C_PullAlgorithmParametersResult, 1, QByteArray(130, 'e'));
    }
    void silentResponses_writeNoLine()
    {
        // This local name hides the helper function packet(), so packets have to be built in the
        // data slot and not here.
        QFETCH(QByteArray, packet);
        QVERIFY(logOf(packet).isEmpty());
    }

    // A negative time must survive the reader: taken as unsigned, -1500 would turn into an instant
    // in the far future.
    void dateTime_readsSignedNanos()
    {
        const QByteArray p = packet(PacketType::S2C_GetDateTimeResult, 1, i64(-1500));
        QCOMPARE(DateTimeResult::read(view(p))->time.nanos, int64_t(-1500));
    }

    void readers_refuseWrongTypeOrSize()
    {
        const QByteArray read16 = packet(PacketType::S2C_ReadPersistent16Result, 1, u16(0) + u16(0) + u16(0));
        // Cutting 14 bytes to 12 removes just the value, so the type is right and only the size
        // check can refuse it. The view refers to a temporary array, which works only because the
        // read finishes within the same expression.
        QVERIFY(!Value16ReadResult::read(view(read16.left(12))));
        QVERIFY(!ValueWriteResult::read(view(read16)));
        QVERIFY(!StatsResult::read(view(read16)));
        // An empty view must be refused as well, before any header byte is looked at.
        QVERIFY(!DeviceIdResult::read(PacketView {}));
        // A multi read whose length field promises more than the packet holds.
        QByteArray multi
            = packet(PacketType::S2C_ReadPersistents16Result, 1, u16(4) + u16(0) + u16(1) + u16(2));
        // Raises the length field behind the header from 4 to 6, so the packet announces three
        // values but holds two. Reading on would go past its end.
        LittleEndian::writeU16(reinterpret_cast<uint8_t *>(multi.data()) + 8, 6);
        QVERIFY(!MultiRead16Result::read(view(multi)));
        // Logging has to refuse the packet too, without leaving an opening line or the values that
        // are present.
        QVERIFY(logOf(multi).isEmpty());
    }
};

// Provides a main() with a core application only, so no display is needed. The moc output is
// included after it because the class is declared in a source file and its meta-object code needs
// the complete class.
QTEST_GUILESS_MAIN(tst_PacketCodecs)
#include "tst_PacketCodecs.moc"
