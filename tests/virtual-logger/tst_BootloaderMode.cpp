// The simulator's bootloader mode in process, on a simulated clock: when its answers leave (flash
// work, line pacing), the hand-back on Go, and the flash file.

#include "BootloaderMode.h"

#include <QTemporaryDir>
#include "Stm32Frames.h"

#include <QtTest>

namespace {

// Nanoseconds in a millisecond; the simulated clock counts in nanoseconds.
constexpr int64_t Ms = 1000000;

// Gathers the answers in place of a serial line. It reports nothing pending, so the mode never
// sees a backlog, and take() empties it so that each check sees just what came since the last one.
class Collector : public ByteOutput {
public:
    QByteArray bytes;
    void send(const uint8_t *data, size_t size) override
    {
        bytes.append(reinterpret_cast<const char *>(data), int(size));
    }
    size_t pendingBytes() const override { return 0; }
    QByteArray take()
    {
        QByteArray b = bytes;
        bytes.clear();
        return b;
    }
};

using Stm32Frames::address;
using Stm32Frames::hex;
using Stm32Frames::writeFrame;

// Extended erase of the pages first .. first + count - 1.
QByteArray eraseFrame(int first, int count)
{
    QByteArray f;
    // Both the count less one and the page numbers go high byte first. Pages 4 to 6 give 00 02 00
    // 04 00 05 00 06, and the XOR of these bytes adds 05 at the end.
    f.append(char((count - 1) >> 8)).append(char(count - 1));
    for (int p = first; p < first + count; ++p)
        f.append(char(p >> 8)).append(char(p));
    char sum = 0;
    for (char c : f)
        sum ^= c;
    return f + QByteArray(1, sum);
}

// Drives one BootloaderMode on a clock that moves only through advanceTo(). Set config before
// start(), which hands it over. The baud is read through a lambda holding this object's address,
// so a started harness must stay where it is. With baud left at 0, input is handled without line
// delay.
struct Harness {
    BootloaderConfig config;
    uint32_t baud = 0;
    std::unique_ptr<BootloaderMode> mode;
    Collector out;
    int64_t now = 0;

    void start()
    {
        mode = std::make_unique<BootloaderMode>(config, [this] { return baud; });
        mode->enter(now);
    }
    void send(const QByteArray &bytes)
    {
        mode->receive(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()), now, out);
    }
    bool advanceTo(int64_t t)
    {
        now = t;
        return mode->advance(now, out);
    }
};

} // namespace

class tst_BootloaderMode : public QObject {
    Q_OBJECT
private slots:
    // Erasing costs 22 ms a page, so three pages take 66 ms, while a mass erase costs 22 ms in
    // all. Writing costs 82 us for each started group of 8 bytes: 256 bytes make 32 groups, and 5
    // bytes still make one.
    void flashWork_holdsTheAckForItsDuration_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int64_t>("workNanos");
        QTest::newRow("erase 3 pages") << hex("44bb") << eraseFrame(4, 3) << int64_t(3 * 22 * Ms);
        QTest::newRow("mass erase") << hex("44bb") << hex("ffff00") << int64_t(22 * Ms);
        QTest::newRow("write 256 bytes")
            << hex("31ce") + address(0x08000400) << writeFrame(QByteArray(256, 'Z')) << int64_t(32 * 82000);
        QTest::newRow("write 5 bytes (one started word more)")
            << hex("31ce") + address(0x08000400) << writeFrame(hex("0102030405")) << int64_t(1 * 82000);
    }
    void flashWork_holdsTheAckForItsDuration()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, body);
        QFETCH(int64_t, workNanos);
        Harness h;
        h.start();
        h.send(hex("7f"));
        QCOMPARE(h.out.take(), hex("79"));
        h.send(command);
        QVERIFY(!h.out.take().isEmpty()); // the command (and address) are acknowledged at once
        h.send(body);
        QVERIFY(h.out.take().isEmpty());
        QCOMPARE(h.mode->nextDeadline(), h.now + workNanos);
        // One nanosecond short of the deadline the answer is still held. This call also moves
        // h.now there, so h.now + 1 below is the deadline itself.
        QVERIFY(h.advanceTo(h.now + workNanos - 1));
        QVERIFY(h.out.take().isEmpty());
        QVERIFY(h.advanceTo(h.now + 1));
        QCOMPARE(h.out.take(), hex("79"));
    }

    void busyChip_readsNothingUntilItIsDone()
    {
        Harness h;
        h.start();
        h.send(hex("7f"));
        h.out.take();
        h.send(hex("44bb") + eraseFrame(0, 1) + hex("02fd")); // Get ID right behind the erase
        QCOMPARE(h.out.take(), hex("79")); // the command only
        QVERIFY(h.advanceTo(22 * Ms - 1));
        QVERIFY(h.out.take().isEmpty());
        QVERIFY(h.advanceTo(22 * Ms));
        // First the held erase acknowledgement, then the answer to Get ID: acknowledgement, length
        // less one, the two bytes of the product id, acknowledgement.
        QCOMPARE(h.out.take(), hex("79 79 01 04 35 79"));
    }

    void pacedLine_hostBytesArriveAtTheBaudRate()
    {
        Harness h;
        h.baud = 115200; // 86.8 us a byte
        h.config.productId = 0x0413;
        h.start();
        h.send(hex("7f 02fd"));
        QVERIFY(h.out.take().isEmpty());
        // A byte takes ten bit times, 86805 ns when rounded down. At that moment just the first of
        // the three bytes has arrived, which is enough for the first acknowledgement.
        QVERIFY(h.advanceTo(86805));
        QCOMPARE(h.out.take(), hex("79"));
        // The command byte 02 is in by now, but its complement FD is not, so there is no answer
        // yet. Once FD arrives, the whole answer comes out together.
        QVERIFY(h.advanceTo(3 * 86805 - 10));
        QVERIFY(h.out.take().isEmpty());
        QVERIFY(h.advanceTo(3 * 86805));
        QCOMPARE(h.out.take(), hex("79 01 04 13 79"));
    }

    void go_handsBack_andTheFlashIsSavedAndLoadedAgain()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("flash.bin");
        const QByteArray data = hex("de ad be ef 01 23 45 67");
        {
            Harness h;
            h.config.flashPath = path;
            h.start();
            // Four acknowledgements are due: for 7F, the command, the address and the data. The
            // last waits for 82 us of flash work, well within the 10 ms allowed.
            h.send(hex("7f") + hex("31ce") + address(0x08000010) + writeFrame(data));
            QVERIFY(h.advanceTo(10 * Ms));
            QCOMPARE(h.out.take(), hex("79 79 79 79"));
            QVERIFY(!QFile::exists(path)); // written on Go or at the end
            h.send(hex("21de") + address(0x08000000));
            QCOMPARE(h.out.take(), hex("79 79"));
            // A false result from advance() tells the caller that the bootloader has handed over.
            // The file must exist by then, while this harness is still alive.
            QVERIFY(!h.advanceTo(11 * Ms)); // the firmware runs
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray saved = f.readAll();
            // The file is an image of the whole flash, 256 KiB, so address 0x08000010 lies at
            // offset 0x10. Bytes never written read as FF, the erased state.
            QCOMPARE(saved.size(), 262144);
            QCOMPARE(saved.mid(0x10, 8), data);
            QCOMPARE(saved.mid(0, 16), QByteArray(16, char(0xFF)));
        }
        // A new harness shares nothing with the first but the file, so finding the data in its
        // model proves that it was loaded from there.
        Harness again;
        again.config.flashPath = path;
        again.start();
        QCOMPARE(
            QByteArray(reinterpret_cast<const char *>(again.mode->model().flash().data()) + 0x10, 8), data);
        // Entered again (after the firmware asked for it), the bootloader waits for 0x7F once more.
        again.send(hex("02fd"));
        QVERIFY(again.out.take().isEmpty());
        again.send(hex("7f"));
        QCOMPARE(again.out.take(), hex("79"));
    }
};

QTEST_GUILESS_MAIN(tst_BootloaderMode)
#include "tst_BootloaderMode.moc"
