// Firmware update end to end: the public stm32flash against the virtual logger's bootloader (so
// the emulation is known to speak the real protocol), then the utility's own path through
// SerialComm and VantrelLogger: into the bootloader, erase-program-verify, back to the firmware.

#include "LinkMetaTypes.h"
#include "UtilityLink.h"
#include "VirtualLoggerProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using VF = VantrelFirmware;
using VL = VantrelLogger;
using Boot = StmBootLoader;

namespace {

constexpr int FlashSize = 256 * 1024;
// The largest image the utility programs (it ends at 0x0803F000).
constexpr int ImageSize = int(Boot::FlashProgramEnd - Boot::FlashBase);

QByteArray randomImage(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char(random.generate() & 0xFF);
    return image;
}

// What the flash holds after programming `image` over erased pages: the image, then 0xFF.
QByteArray flashWith(const QByteArray &image)
{
    return image + QByteArray(FlashSize - image.size(), char(0xFF));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Runs one operation and waits for its end; returns the error (or -1 on time-out).
int runOperation(
    Boot &boot, Boot::Operation operation, uint32_t maxVerifyFailures, const QByteArray &data, int timeoutMs)
{
    QSignalSpy finished(&boot, &Boot::operationFinished);
    boot.beginOperation(operation, maxVerifyFailures, data);
    if (!finished.wait(timeoutMs) && finished.isEmpty())
        return -1;
    return int(finished.first().first().value<Boot::Error>());
}

} // namespace

class tst_FirmwareUpdateEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerLinkMetaTypes(); }

    void stm32flash_writesAndVerifiesThroughTheVirtualLogger()
    {
        const QString tool = QStandardPaths::findExecutable("stm32flash");
        if (tool.isEmpty())
            QFAIL("stm32flash is not installed (scripts/install-deps.sh installs it)");
        VirtualLoggerProcess vl;
        const QString flash = vl.filePath("flash.bin");
        // A stale program in the flash: stm32flash must erase before it writes.
        QVERIFY(writeFile(flash, randomImage(FlashSize, 7)));
        QVERIFY2(
            vl.start({"--start-in-bootloader", "--bootloader-flash", flash}), qPrintable(vl.lastError()));
        const QByteArray image = randomImage(100 * 1024 + 77, 1);
        const QString imagePath = vl.filePath("image.bin");
        QVERIFY(writeFile(imagePath, image));

        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(tool, {"-b", "115200", "-m", "8n1", "-w", imagePath, "-v", vl.portPath()});
        QVERIFY(p.waitForFinished(60000));
        const QByteArray out = p.readAll();
        QVERIFY2(p.exitCode() == 0, out.right(600).constData());
        QVERIFY(out.contains("Device ID    : 0x0435"));
        QVERIFY(out.contains("Done."));
        QCOMPARE(vl.stop(), 0);

        // stm32flash erased the pages the image covers (51) and no more.
        const QByteArray after = readFile(flash);
        QCOMPARE(after.size(), FlashSize);
        QVERIFY(after.left(image.size()) == image);
        const int covered = 51 * 2048;
        QVERIFY(after.mid(image.size(), covered - image.size())
            == QByteArray(covered - image.size(), char(0xFF)));
        QVERIFY(after.mid(covered) == randomImage(FlashSize, 7).mid(covered));
    }

    void otherBootloaderId_isWhatStm32flashSees()
    {
        const QString tool = QStandardPaths::findExecutable("stm32flash");
        if (tool.isEmpty())
            QFAIL("stm32flash is not installed (scripts/install-deps.sh installs it)");
        VirtualLoggerProcess vl;
        QVERIFY2(vl.start({"--start-in-bootloader", "--bootloader-id", "0x414"}), qPrintable(vl.lastError()));
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(tool, {"-b", "115200", "-m", "8n1", vl.portPath()}); // identify only
        QVERIFY(p.waitForFinished(20000));
        const QByteArray out = p.readAll();
        QVERIFY2(out.contains("Device ID    : 0x0414"), out.constData());
    }

    void loggerSittingInItsBootloader_isFoundAndStartedByTheController()
    {
        VirtualLoggerProcess vl;
        QVERIFY2(vl.start({"--start-in-bootloader"}), qPrintable(vl.lastError()));
        UtilityLink link;
        QSignalSpy modes(&link.logger, &VL::currentOperatingModeChanged);
        QElapsedTimer clock;
        clock.start();
        link.open(vl.portPath());
        // No firmware answers: after one period the controller tries the bootloader, which gets Go.
        QTRY_COMPARE_WITH_TIMEOUT(link.firmware().connectionState(), VF::ConnectionState_Ready, 10000);
        QVERIFY2(clock.elapsed() >= VL::ModeChangeIntervalMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(modes.size(), 2);
        QCOMPARE(modes.at(0).at(0).value<VL::OperatingMode>(), VL::OperatingMode_Bootloader);
        QCOMPARE(modes.at(1).at(0).value<VL::OperatingMode>(), VL::OperatingMode_Firmware);
        QCOMPARE(link.serial.parity(), QxSerialPort::NoParity);
        QCOMPARE(link.logger.modeChangeRemainingMs(), -1);
    }

    void fullUpdatePath_throughTheModeController()
    {
        VirtualLoggerProcess vl;
        const QString flash = vl.filePath("flash.bin");
        QVERIFY2(vl.start({"--bootloader-flash", flash}), qPrintable(vl.lastError()));
        UtilityLink link;
        QSignalSpy modes(&link.logger, &VL::currentOperatingModeChanged);
        link.open(vl.portPath());
        QTRY_COMPARE_WITH_TIMEOUT(link.firmware().connectionState(), VF::ConnectionState_Ready, 5000);
        const QString uniqueId = link.firmware().uniqueId();
        QVERIFY(!uniqueId.isEmpty());

        // Into the bootloader: C2S_EnterBootloader, the port re-opened with even parity.
        link.logger.setTargetOperatingMode(VL::OperatingMode_Bootloader);
        QCOMPARE(link.logger.currentOperatingMode(), VL::OperatingMode_Bootloader);
        QCOMPARE(link.serial.parity(), QxSerialPort::EvenParity);
        QTRY_COMPARE_WITH_TIMEOUT(link.bootloader().state(), Boot::State_Ready, 5000);
        QCOMPARE(link.firmware().ioDevice(), nullptr);

        const QByteArray payload = randomImage(ImageSize, 42);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runOperation(link.bootloader(), Boot::EraseProgramVerify, 4, payload, 60000),
            int(Boot::Error_None));
        qInfo("erase-program-verify of %d bytes took %lld ms", ImageSize, clock.elapsed());
        QCOMPARE(link.bootloader().operationProgress(), 1.0f);
        QCOMPARE(link.logger.currentOperatingMode(), VL::OperatingMode_Bootloader); // no switch while busy

        // Read back through the engine: the same payload verifies, a changed one does not.
        QTRY_COMPARE_WITH_TIMEOUT(link.bootloader().state(), Boot::State_Ready, 3000);
        QCOMPARE(runOperation(link.bootloader(), Boot::VerifyOnly, 1, payload, 60000), int(Boot::Error_None));
        QTRY_COMPARE_WITH_TIMEOUT(link.bootloader().state(), Boot::State_Ready, 3000);
        QByteArray changed = payload;
        changed[ImageSize - 3] = char(~changed[ImageSize - 3]); // in the first block verified
        QCOMPARE(
            runOperation(link.bootloader(), Boot::VerifyOnly, 1, changed, 60000), int(Boot::Error_Checksum));
        QCOMPARE(link.bootloader().operationErrorString(), QString("Too many verification failures"));

        // Back to the firmware: Go, the port re-opened without parity, the identity announced again.
        QTRY_COMPARE_WITH_TIMEOUT(link.bootloader().state(), Boot::State_Ready, 3000);
        link.logger.setTargetOperatingMode(VL::OperatingMode_Firmware);
        QCOMPARE(link.logger.currentOperatingMode(), VL::OperatingMode_Firmware);
        QTRY_COMPARE_WITH_TIMEOUT(link.firmware().connectionState(), VF::ConnectionState_Ready, 8000);
        QCOMPARE(link.firmware().uniqueId(), uniqueId);
        QCOMPARE(link.serial.parity(), QxSerialPort::NoParity);
        QCOMPARE(link.bootloader().ioDevice(), nullptr);
        QCOMPARE(modes.size(), 2);

        // Go saved the simulator's flash: it holds the payload.
        const QByteArray saved = readFile(flash);
        QCOMPARE(saved.size(), FlashSize);
        QVERIFY(saved == flashWith(payload));
        QCOMPARE(vl.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_FirmwareUpdateEndToEnd)
#include "tst_FirmwareUpdateEndToEnd.moc"
