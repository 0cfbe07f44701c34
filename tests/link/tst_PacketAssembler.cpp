// The receive assembler: resynchronisation after noise, split packets, size limits and reports.

#include "DeviceFeed.h"
#include "LinkTestUtil.h"
#include "PacketAssembler.h"

#include <QBuffer>
#include <QtTest>
#include <random>

using namespace Network;
using LinkTest::LogCapture;
using LinkTest::packet;
using LinkTest::u16;

namespace {

// An assembler that records every delivered packet.
struct Receiver {
    PacketAssembler assembler;
    QList<QByteArray> packets;

    Receiver()
    {
        // The view is just a pointer and a size, so the bytes are copied to remain valid after the
        // callback returns.
        assembler.setPacketHandler([this](const PacketView &p) {
            packets << QByteArray(reinterpret_cast<const char *>(p.data), int(p.size));
        });
    }
    // Fails the test if the assembler refuses the bytes, which it does for a call made from inside
    // its own packet handler.
    void feed(const QByteArray &bytes)
    {
        QVERIFY(assembler.feed(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())));
    }
};

QByteArray keepAliveAck(uint16_t id = 7)
{
    return packet(PacketType::S2C_KeepAliveAck, id);
}

// The total is 8 header bytes, 9 bytes of fields and the data, so 17 + dataSize: 543 gives 560.
QByteArray lz528(uint16_t dataSize)
{
    return packet(PacketType::S2C_FlashReadLz528Result, 3,
        u16(dataSize) + LinkTest::u32(12) + u16(0) + QByteArray(1, '\1') + QByteArray(dataSize, 'z'));
}

} // namespace

class tst_PacketAssembler : public QObject {
    Q_OBJECT
private slots:
    void thousandZeros_thenPacket_deliversItAndReportsCountOnce()
    {
        LogCapture log;
        Receiver r;
        // A zero byte cannot start a packet, so each of the thousand is skipped and counted until
        // the 'S' of the real packet.
        r.feed(QByteArray(1000, '\0') + keepAliveAck());
        QCOMPARE(r.packets, QList<QByteArray> {keepAliveAck()});
        QVERIFY(log.lines.isEmpty()); // skipped bytes write no line of their own
        QCOMPARE(r.assembler.badHeaderByteCount(), uint64_t(1000));
        // Reporting writes the total as one line and sets the counter back to zero.
        r.assembler.reportBadHeaderBytes();
        QCOMPARE(log.take(), QStringList {"Bad data (Header bytes:1000)"});
        r.assembler.reportBadHeaderBytes(); // reset: nothing more to report
        QVERIFY(log.lines.isEmpty());
        QCOMPARE(r.assembler.unreadSize(), size_t(0));
    }

    void splitPacket_atEveryBoundary_isDeliveredOnceAfterSecondRead_data()
    {
        QTest::addColumn<QByteArray>("whole");
        QTest::newRow("KeepAliveAck") << keepAliveAck();
        QTest::newRow("GetStatsResult") << packet(PacketType::S2C_GetStatsResult, 9, QByteArray(108, 'S'));
        // This type keeps its payload length in bytes 6-7, and the text is 5 bytes long, so field
        // and payload agree.
        QTest::newRow("DebugMessage (length at 6)") << packet(PacketType::S2C_DebugMessage, 5, "hi\n\n\n");
        QTest::newRow("ReadPersistents16Result (length at 8)")
            << packet(PacketType::S2C_ReadPersistents16Result, 2, u16(4) + u16(0) + u16(1) + u16(2));
        QTest::newRow("FlashReadLz528Result of 560") << lz528(543);
    }
    void splitPacket_atEveryBoundary_isDeliveredOnceAfterSecondRead()
    {
        QFETCH(QByteArray, whole);
        LogCapture log;
        // Tries each cut inside the packet with a fresh receiver, so the break also falls within
        // the type, the length field and the checksum. An incomplete packet must neither be
        // delivered early nor be reported as bad.
        for (int cut = 1; cut < whole.size(); ++cut) {
            Receiver r;
            r.feed(whole.left(cut));
            QVERIFY2(r.packets.isEmpty(), qPrintable(QString("cut %1").arg(cut)));
            r.feed(whole.mid(cut));
            QCOMPARE(r.packets, QList<QByteArray> {whole});
        }
        QVERIFY(log.lines.isEmpty());
    }

    void loneS_staysUntilNextRead()
    {
        Receiver r;
        const QByteArray p = keepAliveAck();
        // A single 'S' may be the beginning of a packet, so it is kept as unread and not counted
        // as a skipped byte.
        r.feed(p.left(1));
        QCOMPARE(r.assembler.unreadSize(), size_t(1));
        QCOMPARE(r.assembler.badHeaderByteCount(), uint64_t(0));
        r.feed(p.mid(1));
        QCOMPARE(r.packets, QList<QByteArray> {p});
    }

    void unknownCommand_reportsHeaderEnumFailure_andResumesAtNextByte()
    {
        LogCapture log;
        Receiver r;
        // An old-format sample header 'S' 'D', then a valid packet.
        r.feed(QByteArray("SD") + keepAliveAck());
        // The rejected 'S' gets its own line, while the 'D' after it is passed over as an ordinary
        // skipped byte and adds just to the counter.
        QCOMPARE(log.take(), QStringList {"Bad data: 0x53 (Header enum failure)"});
        QCOMPARE(r.assembler.badHeaderByteCount(), uint64_t(1)); // the 'D'
        QCOMPARE(r.packets, QList<QByteArray> {keepAliveAck()});
    }

    void compressedReadLength_data()
    {
        QTest::addColumn<int>("dataSize");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("543: total 560, the largest accepted") << 543 << true;
        QTest::newRow("544: total 561, rejected") << 544 << false;
        QTest::newRow("65535") << 65535 << false;
    }
    void compressedReadLength()
    {
        QFETCH(int, dataSize);
        QFETCH(bool, accepted);
        LogCapture log;
        Receiver r;
        // Capped at 543 so that the accepted row has a full valid packet; the rejected rows use
        // just its first 17 bytes.
        const QByteArray p = lz528(uint16_t(std::min(dataSize, 543)));
        QByteArray header = p.left(17);
        // Sets the length under test without sealing again. For 543 the value is unchanged and the
        // checksum still holds; for the larger ones the length must be rejected before a checksum
        // can be tested.
        LittleEndian::writeU16(reinterpret_cast<uint8_t *>(header.data()) + 8, uint16_t(dataSize));
        r.feed(header);
        if (accepted) {
            QVERIFY(log.lines.isEmpty()); // waits for the rest
            r.feed(p.mid(17));
            QCOMPARE(r.packets.size(), 1);
            QCOMPARE(r.packets.first().size(), 560);
        } else {
            // Rejected at once, without waiting for bytes that could never fit.
            QCOMPARE(log.take(), QStringList {"Bad data: 0x53 (Invalid contents)"});
            // After the 'S' is rejected, the other 16 bytes are searched and dropped, so the next
            // packet starts from an empty buffer.
            QCOMPARE(r.assembler.unreadSize(), size_t(0));
            r.feed(keepAliveAck());
            QCOMPARE(r.packets, QList<QByteArray> {keepAliveAck()});
        }
    }

    void readPersistents16OfLength30_is42Bytes_checksumCoversWholePacket()
    {
        QByteArray values;
        for (uint16_t i = 0; i < 15; ++i)
            values += u16(uint16_t(100 + i));
        // 15 values of 2 bytes give the length 30, and 8 + 2 + 2 + 30 = 42 bytes in total.
        const QByteArray p = packet(PacketType::S2C_ReadPersistents16Result, 4, u16(30) + u16(0) + values);
        QCOMPARE(p.size(), 42);
        Receiver r;
        r.feed(p);
        QCOMPARE(r.packets, QList<QByteArray> {p});

        LogCapture log;
        QByteArray bad = p;
        bad[41] = char(bad[41] ^ 0x01); // the last value byte is covered too
        Receiver r2;
        r2.feed(bad);
        QVERIFY(r2.packets.isEmpty());
        QCOMPARE(log.take(), QStringList {"Bad data: 0x53 (Checksum failure)"});
    }

    void clientTypePacket_isSkippedByteByByte()
    {
        LogCapture log;
        Receiver r;
        // A correctly sealed C2S_GetStats: 'X' first, so never a packet start.
        const QByteArray request = QByteArray::fromHex("5841676907 7a0100");
        // Proves that the checksum is valid, so the skipping below is due to the first byte and
        // not to a damaged packet.
        QVERIFY(verifyPacket(reinterpret_cast<const uint8_t *>(request.constData()), 8));
        r.feed(request + keepAliveAck());
        QCOMPARE(r.packets, QList<QByteArray> {keepAliveAck()});
        QCOMPARE(r.assembler.badHeaderByteCount(), uint64_t(8));
        QVERIFY(log.lines.isEmpty());
    }

    void truncatedPacket_isJudgedWithFollowingBytes_andPacketInsideIsFound()
    {
        LogCapture log;
        Receiver r;
        const QByteArray stats = packet(PacketType::S2C_GetStatsResult, 1, QByteArray(108, '\0'));
        // The tail of the statistics packet is lost; a valid packet follows inside its span.
        r.feed(stats.left(50) + keepAliveAck());
        QVERIFY(r.packets.isEmpty()); // still waiting for 116 bytes
        // Fills the promised length so that the checksum can be tested. On failure just the 'S' is
        // given up and the search goes on behind it, which finds the small packet at byte 50.
        r.feed(QByteArray(116 - 58, '\0'));
        QCOMPARE(log.take(), QStringList {"Bad data: 0x53 (Checksum failure)"});
        QCOMPARE(r.packets, QList<QByteArray> {keepAliveAck()});
    }

    void longNoisyStream_inRandomReads_deliversEveryPacketInOrder()
    {
        // The seed is fixed, so each run produces the same stream and a failure can be repeated.
        std::mt19937 rng(20240611);
        QList<QByteArray> sent;
        QByteArray stream;
        for (int i = 0; i < 400; ++i) {
            switch (rng() % 5) {
            case 0:
                sent << keepAliveAck(uint16_t(i));
                break;
            case 1:
                // The fill byte is 'S' for i = 83 and 339, so a payload may be full of start
                // bytes; inside a valid packet they must not be taken for packet starts.
                sent << packet(PacketType::S2C_DataPoints, 0, QByteArray(52, char(i)));
                break;
            case 2:
                sent << packet(PacketType::S2C_FlashRead528Result, uint16_t(i), QByteArray(534, char(i)));
                break;
            case 3:
                // The remainder lies between 0 and 543, so the largest packet is exactly the 560
                // bytes still accepted.
                sent << lz528(uint16_t(rng() % 544));
                break;
            default:
                sent << packet(PacketType::S2C_DebugMessage, 3, "abc");
                break;
            }
            stream += sent.last();
            // Noise without 'S', so it cannot start a packet.
            const int noise = int(rng() % 20);
            for (int n = 0; n < noise; ++n)
                stream += char('a' + rng() % 10);
        }
        LogCapture log;
        Receiver r;
        int pos = 0;
        while (pos < stream.size()) {
            // Reads of 1 to 900 bytes may end inside a packet or hold several at once.
            const int n = int(1 + rng() % 900);
            r.feed(stream.mid(pos, n));
            pos += n;
        }
        QCOMPARE(r.packets.size(), sent.size());
        QCOMPARE(r.packets, sent);
        QVERIFY(log.lines.isEmpty());
    }

    void feedFromHandler_isRefused()
    {
        PacketAssembler a;
        // Starts as true, so the check below passes only if the handler ran and its inner feed was
        // refused.
        bool nested = true;
        a.setPacketHandler([&a, &nested](const PacketView &) {
            const uint8_t byte = 'S';
            nested = a.feed(&byte, 1);
        });
        const QByteArray p = keepAliveAck();
        QVERIFY(a.feed(reinterpret_cast<const uint8_t *>(p.constData()), size_t(p.size())));
        QVERIFY(!nested);
        // The refused byte is an 'S', which would have stayed as unread had it been stored.
        QCOMPARE(a.unreadSize(), size_t(0));
    }

    void feedFromDevice_readsEverythingAndStopsWhenDetached()
    {
        QByteArray data;
        for (int i = 0; i < 300; ++i)
            data += keepAliveAck(uint16_t(i)); // 2400 bytes: more than one chunk
        QBuffer device(&data);
        QVERIFY(device.open(QIODevice::ReadOnly));
        Receiver r;
        // The result is the number of bytes read in this call, so a second call at the end of the
        // data gives 0.
        QCOMPARE(feedFromDevice(r.assembler, &device), qint64(2400));
        QCOMPARE(feedFromDevice(r.assembler, &device), qint64(0));
        QCOMPARE(r.packets.size(), 300);

        // Detached during dispatch: the device is not read again.
        QBuffer device2(&data);
        QVERIFY(device2.open(QIODevice::ReadOnly));
        Receiver r2;
        bool attached = true;
        r2.assembler.setPacketHandler([&attached](const PacketView &) { attached = false; });
        const qint64 n = feedFromDevice(r2.assembler, &device2, [&attached] { return attached; });
        // The first chunk of 2048 bytes was read before its packets were dispatched. The handler
        // then cleared the flag, so the other 352 bytes stay in the device.
        QCOMPARE(n, qint64(2048));
        QCOMPARE(device2.pos(), qint64(2048));
    }
};

QTEST_GUILESS_MAIN(tst_PacketAssembler)
#include "tst_PacketAssembler.moc"
