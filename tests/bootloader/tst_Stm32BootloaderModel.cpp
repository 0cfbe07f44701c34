/*
 * Checks the modelled bootloader on its own, by feeding it the bytes a host would send and
 * comparing its complete reply. Each test function makes its own model and sends the
 * synchronisation byte 0x7f before any command. In the replies 79 is an ACK and 1f a NACK, one for
 * each protocol step, so the place of a 1f tells which step was refused. Flash contents and the
 * transaction log are then read straight from the model.
 */
#include "Stm32BootloaderModel.h"

#include "Stm32Frames.h"

#include <QtTest>

#include <vector>

namespace {

// One call may carry several protocol steps, and the replies are collected in order. A Write
// Memory command with address and data gives 79 79 79.
QByteArray feed(Stm32BootloaderModel &model, const QByteArray &bytes)
{
    std::vector<uint8_t> reply;
    model.receive(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()), reply);
    return QByteArray(reinterpret_cast<const char *>(reply.data()), int(reply.size()));
}

using Stm32Frames::address;
using Stm32Frames::hex;
using Stm32Frames::writeFrame;

// Takes an offset from the start of flash, not an address. The range is not checked and must lie
// inside flash.
QByteArray flashAt(const Stm32BootloaderModel &model, uint32_t offset, int size)
{
    return QByteArray(reinterpret_cast<const char *>(model.flash().data()) + offset, size);
}

} // namespace

class tst_Stm32BootloaderModel : public QObject {
    Q_OBJECT
private slots:
    void identityCommands_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        // 07 is the number of bytes that follow, less one: version 31 and seven command codes. Get
        // ID counts the same way, 01 for two bytes.
        QTest::newRow("Get") << hex("00ff") << hex("79 07 31 00 01 02 11 21 31 44 79");
        QTest::newRow("Get Version") << hex("01fe") << hex("79 31 00 00 79");
        QTest::newRow("Get ID") << hex("02fd") << hex("79 01 04 35 79");
        // The second byte must be the complement of the first. 7f with 7f is not, so the pair
        // earns a single NACK.
        QTest::newRow("keep-alive probe") << hex("7f7f") << hex("1f");
        QTest::newRow("bad complement") << hex("0000") << hex("1f");
        // The complement is right here, so the command code itself is refused.
        QTest::newRow("unsupported command") << hex("43bc") << hex("1f");
    }
    void identityCommands()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        Stm32BootloaderModel model;
        QCOMPARE(feed(model, hex("00 11 7f")).toHex(' '), QByteArray("79")); // noise before sync is lost
        QCOMPARE(feed(model, request).toHex(' '), reply.toHex(' '));
        QVERIFY(model.synchronised());
    }

    void getId_reportsTheConfiguredProductId()
    {
        Stm32BootloaderModel model;
        model.setProductId(0x0413);
        feed(model, hex("7f"));
        QCOMPARE(feed(model, hex("02fd")).toHex(' '), QByteArray("79 01 04 13 79"));
    }

    void writeMemory_onlyClearsBits_untilErased()
    {
        Stm32BootloaderModel model;
        model.setRecording(true);
        feed(model, hex("7f"));
        // Offset 0x900 is 2304, which lies in page 1 with its range of 2048 to 4095.
        const uint32_t at = Stm32BootloaderModel::FlashBase + 0x900; // page 1
        QCOMPARE(feed(model, hex("31ce") + address(at) + writeFrame(hex("f0 f0 3c 3c"))).toHex(' '),
            QByteArray("79 79 79"));
        QCOMPARE(feed(model, hex("31ce") + address(at) + writeFrame(hex("0f ff 0f ff"))).toHex(' '),
            QByteArray("79 79 79"));
        // Each byte is the AND of both writes: f0 & 0f = 00, f0 & ff = f0, 3c & 0f = 0c and 3c &
        // ff = 3c. The request 03fc asks for four bytes, as the length is sent less one.
        QCOMPARE(feed(model, hex("11ee") + address(at) + hex("03fc")).toHex(' '),
            QByteArray("79 79 79 00 f0 0c 3c"));

        // Extended erase of page 1 only (count 0 = one page, then the page number, then the XOR).
        QCOMPARE(feed(model, hex("44bb 0000 0001 01")).toHex(' '), QByteArray("79 79"));
        QCOMPARE(flashAt(model, 0x900, 4), hex("ffffffff"));
        QVERIFY(!model.transactions().empty());
        QCOMPARE(model.transactions().back().command, uint8_t(Stm32BootloaderModel::ExtendedErase));
        // For a page erase the log holds the page number in the address field.
        QCOMPARE(model.transactions().back().address, 1u);
    }

    void extendedErase_pageListAndMassErase()
    {
        Stm32BootloaderModel model;
        model.setRecording(true);
        // Six pages of zeros, so that erased pages stand out as ff.
        const QByteArray zeros(4096 * 3, '\0');
        model.setFlashContents(0, reinterpret_cast<const uint8_t *>(zeros.constData()), size_t(zeros.size()));
        feed(model, hex("7f"));
        // Two pages, 0 and 2: count 0x0001, pages 0x0000 0x0002, XOR 0x03.
        QCOMPARE(feed(model, hex("44bb 0001 0000 0002 03")).toHex(' '), QByteArray("79 79"));
        QCOMPARE(flashAt(model, 0, 2048), QByteArray(2048, char(0xFF)));
        QCOMPARE(flashAt(model, 2048, 2048), QByteArray(2048, '\0'));
        QCOMPARE(flashAt(model, 4096, 2048), QByteArray(2048, char(0xFF)));
        QCOMPARE(model.transactions().back().count, 2u);

        // ffff asks for a mass erase, and its checksum is ff ^ ff = 00. Page 1, spared before,
        // must now be erased too.
        QCOMPARE(feed(model, hex("44bb ffff 00")).toHex(' '), QByteArray("79 79"));
        QCOMPARE(flashAt(model, 2048, 2048), QByteArray(2048, char(0xFF)));
    }

    void refusals_leaveFlashUntouched_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        const uint32_t base = Stm32BootloaderModel::FlashBase;
        // The checksum should be 03, the XOR of the length byte and four zeros.
        QTest::newRow("write, bad data checksum")
            << (hex("31ce") + address(base) + hex("03 00 00 00 00 00")) << hex("79 79 1f");
        QTest::newRow("write, bad address checksum") << (hex("31ce") + hex("08 00 00 00 00")) << hex("79 1f");
        // Four bytes written two bytes before the end of flash would run two bytes over.
        QTest::newRow("write past the end of flash") << (hex("31ce")
            + address(base + Stm32BootloaderModel::FlashSize - 2) + writeFrame(hex("00000000")))
                                                     << hex("79 79 1f");
        QTest::newRow("read outside flash") << (hex("11ee") + address(0x20000000)) << hex("79 1f");
        QTest::newRow("read, bad length complement")
            << (hex("11ee") + address(base) + hex("ff ff")) << hex("79 79 1f");
        // The checksum 80 is right, so it is the page number that is refused. The same holds for
        // the bank erase below, where ff ^ fe = 01.
        QTest::newRow("erase page 128") << hex("44bb 0000 0080 80") << hex("79 1f");
        QTest::newRow("erase, bad checksum") << hex("44bb 0000 0000 01") << hex("79 1f");
        QTest::newRow("bank erase") << hex("44bb fffe 01") << hex("79 1f");
    }
    void refusals_leaveFlashUntouched()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        Stm32BootloaderModel model;
        const QByteArray zeros(Stm32BootloaderModel::FlashSize, '\0');
        model.setFlashContents(0, reinterpret_cast<const uint8_t *>(zeros.constData()), size_t(zeros.size()));
        feed(model, hex("7f"));
        QCOMPARE(feed(model, request).toHex(' '), reply.toHex(' '));
        QVERIFY(model.flash() == std::vector<uint8_t>(Stm32BootloaderModel::FlashSize, 0));
        // Still in step with the host afterwards.
        QCOMPARE(feed(model, hex("01fe")).toHex(' '), QByteArray("79 31 00 00 79"));
    }

    void faults_nackAndCorruptRead()
    {
        Stm32BootloaderModel model;
        feed(model, hex("7f"));
        model.nackCommands(Stm32BootloaderModel::WriteMemory, 2);
        // Two refusals, then the third command is accepted. The model now waits for the address
        // and data that the next call supplies.
        QCOMPARE(feed(model, hex("31ce 31ce 31ce")).toHex(' '), QByteArray("1f 1f 79"));
        feed(model, address(Stm32BootloaderModel::FlashBase) + writeFrame(hex("12345678")));

        model.corruptReads(1);
        const QByteArray read = hex("11ee") + address(Stm32BootloaderModel::FlashBase) + hex("03fc");
        // Only the first byte of one read is altered, 12 to 13. The second read shows that flash
        // itself still holds the right data.
        QCOMPARE(feed(model, read).toHex(' '), QByteArray("79 79 79 13 34 56 78"));
        QCOMPARE(feed(model, read).toHex(' '), QByteArray("79 79 79 12 34 56 78"));
    }

    void go_startsProgram_thenSilentUntilReset()
    {
        Stm32BootloaderModel model;
        feed(model, hex("7f"));
        QCOMPARE(feed(model, hex("21de 08000000 08")).toHex(' '), QByteArray("79 79"));
        QVERIFY(model.started());
        QCOMPARE(model.startAddress(), Stm32BootloaderModel::FlashBase);
        // Once the program has started, even the synchronisation byte gets no answer.
        QCOMPARE(feed(model, hex("7f 00ff")), QByteArray());

        model.reset();
        QVERIFY(!model.synchronised());
        QCOMPARE(feed(model, hex("7f")).toHex(' '), QByteArray("79"));
    }
};

QTEST_GUILESS_MAIN(tst_Stm32BootloaderModel)
#include "tst_Stm32BootloaderModel.moc"
