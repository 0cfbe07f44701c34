// The operating mode controller against a fake port to a logger with both personalities: the
// packet-speaking firmware (FakeLogger) and the STM32 system bootloader (the protocol model behind
// Stm32PeerDevice). The mode-change timer is ticked by hand where the test is about a switch; the
// engines run on their real timers.

#include "FakeLogger.h"
#include "IODeviceFactory.h"
#include "LinkMetaTypes.h"
#include "LinkTestUtil.h"
#include "Stm32PeerDevice.h"
#include "VantrelLogger.h"

#include <QPointer>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace LinkTest;
using VL = VantrelLogger;
using VF = VantrelFirmware;
using Boot = StmBootLoader;

namespace {

const QByteArray GoFrame = QByteArray::fromHex("21de0800000008");

// The cable to the logger, standing in for the serial transport. As in the program's wiring, the
// port's line settings follow the controller's current mode; the logger answers only when they
// match the mode its chip is in (with the wrong settings its bytes are noise, which the deaf device
// stands for). Like the real transport, a re-open hands the new port over on a later event-loop turn.
class LoggerLine : public IODeviceFactory {
public:
    enum class Chip { Firmware, Bootloader, Dead };

    FakeLogger firmwareSide;
    Stm32PeerDevice bootSide;
    FakeDevice deaf;
    Chip chip = Chip::Firmware;
    const VL *controller = nullptr;
    QIODevice *offered = nullptr;
    int reinits = 0;
    int reinitsWhileHeld = 0; // re-opens while an engine still held the old port

    LoggerLine()
    {
        firmwareSide.device.onWrite = [this](const QByteArray &request) {
            if (typeOf(request) == uint16_t(Network::PacketType::C2S_EnterBootloader)) {
                chip = Chip::Bootloader;
                bootSide.model().reset();
                return;
            }
            if (firmwareSide.answering && !firmwareSide.unanswered.contains(typeOf(request)))
                firmwareSide.device.incoming += firmwareSide.answer(request);
            QTimer::singleShot(0, this, [this] { firmwareSide.device.deliver(); });
        };
    }

    QIODevice *ioDevice() override { return offered; }

    void reinit() override
    {
        ++reinits;
        if (controller && (controller->firmware()->ioDevice() || controller->bootloader()->ioDevice()))
            ++reinitsWhileHeld;
        offered = nullptr;
        emit ioDeviceChanged();
        QTimer::singleShot(0, this, [this] { open(); });
    }

    // The port (re)opened with the settings of the controller's current mode.
    void open()
    {
        if (chip == Chip::Bootloader && bootSide.model().started()) {
            chip = Chip::Firmware; // Go ran the firmware
            bootSide.model().reset();
        }
        const bool bootSettings
            = controller && controller->currentOperatingMode() == VL::OperatingMode_Bootloader;
        if (chip == Chip::Firmware && !bootSettings)
            offered = &firmwareSide.device;
        else if (chip == Chip::Bootloader && bootSettings)
            offered = &bootSide;
        else
            offered = &deaf;
        emit ioDeviceChanged();
        if (offered == &firmwareSide.device)
            firmwareSide.announce(); // the firmware announces itself when its port opens
    }
};

// A bootloader line on which Go is lost.
class GoSwallowingPeer : public Stm32PeerDevice {
protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        if (QByteArray::fromRawData(data, int(size)) == GoFrame)
            return size;
        return Stm32PeerDevice::writeData(data, size);
    }
};

void tick(VL &controller)
{
    QVERIFY(QMetaObject::invokeMethod(&controller, "modeChangeTimerTick", Qt::DirectConnection));
}

QList<VL::OperatingMode> modes(const QSignalSpy &spy)
{
    QList<VL::OperatingMode> out;
    for (const QList<QVariant> &args : spy)
        out << args[0].value<VL::OperatingMode>();
    return out;
}

// Firmware and bootloader never hold a port at the same time.
bool exclusive(const VL &controller)
{
    return !(controller.firmware()->ioDevice() && controller.bootloader()->ioDevice());
}

} // namespace

class tst_VantrelLogger : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerLinkMetaTypes(); }

    void construction_firmwareTarget_timerRunning_nativeOwnedParts()
    {
        QPointer<VF> firmware;
        QPointer<Boot> bootloader;
        {
            VL controller;
            QCOMPARE(controller.targetOperatingMode(), VL::OperatingMode_Firmware);
            QCOMPARE(controller.currentOperatingMode(), VL::OperatingMode_Firmware);
            QVERIFY(controller.modeChangeRemainingMs() > 3000);
            firmware = controller.firmware();
            bootloader = controller.bootloader();
            QVERIFY(firmware && bootloader);
            QCOMPARE(firmware->parent(), nullptr);
            QCOMPARE(bootloader->parent(), nullptr);
            QCOMPARE(QQmlEngine::objectOwnership(firmware), QQmlEngine::CppOwnership);
            QCOMPARE(QQmlEngine::objectOwnership(bootloader), QQmlEngine::CppOwnership);
        }
        QVERIFY(firmware.isNull());
        QVERIFY(bootloader.isNull());
    }

    void targetSetToItsValue_changesNothing()
    {
        LoggerLine line;
        VL controller;
        line.controller = &controller;
        controller.setIoDeviceFactory(&line);
        QSignalSpy target(&controller, &VL::targetOperatingModeChanged);
        QSignalSpy current(&controller, &VL::currentOperatingModeChanged);
        controller.setTargetOperatingMode(VL::OperatingMode_Firmware);
        QVERIFY(target.isEmpty());
        QVERIFY(current.isEmpty());
        QCOMPARE(line.reinits, 0);

        controller.setTargetOperatingMode(VL::OperatingMode_Bootloader);
        QCOMPARE(target.size(), 1);
        QCOMPARE(target.first().first().value<VL::OperatingMode>(), VL::OperatingMode_Bootloader);
        controller.setTargetOperatingMode(VL::OperatingMode_Bootloader);
        QCOMPARE(target.size(), 1);
        // Nothing was connected, so nothing was switched either.
        QVERIFY(current.isEmpty());
    }

    void loggerInFirmware_connectsOnTheFirstPort_andTheTimerStops()
    {
        LoggerLine line;
        VL controller;
        line.controller = &controller;
        controller.setIoDeviceFactory(&line);
        QSignalSpy current(&controller, &VL::currentOperatingModeChanged);
        line.open();
        QCOMPARE(controller.firmware()->ioDevice(), &line.firmwareSide.device);
        QCOMPARE(controller.bootloader()->ioDevice(), nullptr);
        QCOMPARE(controller.firmware()->connectionState(), VF::ConnectionState_Ready);
        QCOMPARE(controller.modeChangeRemainingMs(), -1);
        QVERIFY(current.isEmpty());
        QCOMPARE(line.reinits, 0);
    }

    void loggerInBootloader_targetFirmware_isStartedWithGoAndReconnected()
    {
        LoggerLine line;
        line.chip = LoggerLine::Chip::Bootloader;
        VL controller;
        line.controller = &controller;
        controller.setIoDeviceFactory(&line);
        QSignalSpy current(&controller, &VL::currentOperatingModeChanged);
        line.open();
        QCOMPARE(controller.firmware()->ioDevice(), &line.deaf);
        QVERIFY(controller.modeChangeRemainingMs() > 0); // no firmware answers

        tick(controller);
        QCOMPARE(modes(current), QList<VL::OperatingMode> {VL::OperatingMode_Bootloader});
        QCOMPARE(line.reinits, 1);
        QCOMPARE(controller.firmware()->ioDevice(), nullptr);
        QCOMPARE(controller.bootloader()->ioDevice(), nullptr);

        // The bootloader connects (sync, Get), gets Go, and the controller switches back at once.
        QTRY_COMPARE(controller.firmware()->connectionState(), VF::ConnectionState_Ready);
        QCOMPARE(modes(current),
            (QList<VL::OperatingMode> {VL::OperatingMode_Bootloader, VL::OperatingMode_Firmware}));
        QCOMPARE(line.bootSide.countWrites(GoFrame), 1);
        QCOMPARE(line.reinits, 2);
        QCOMPARE(line.reinitsWhileHeld, 0);
        QCOMPARE(controller.firmware()->ioDevice(), &line.firmwareSide.device);
        QCOMPARE(controller.bootloader()->ioDevice(), nullptr);
        QCOMPARE(controller.bootloader()->state(), Boot::State_NoDevice);
        QCOMPARE(controller.modeChangeRemainingMs(), -1);
    }

    void targetBootloaderWhileFirmwareReady_entersBootloader_thenGoBringsFirmwareBack()
    {
        LoggerLine line;
        VL controller;
        line.controller = &controller;
        controller.setIoDeviceFactory(&line);
        line.open();
        QCOMPARE(controller.firmware()->connectionState(), VF::ConnectionState_Ready);
        QSignalSpy current(&controller, &VL::currentOperatingModeChanged);

        controller.setTargetOperatingMode(VL::OperatingMode_Bootloader);
        QCOMPARE(line.firmwareSide.requests(Network::PacketType::C2S_EnterBootloader).size(), 1);
        QCOMPARE(controller.firmware()->connectionState(), VF::ConnectionState_Unconnected);
        QCOMPARE(controller.firmware()->ioDevice(), nullptr);
        QCOMPARE(modes(current), QList<VL::OperatingMode> {VL::OperatingMode_Bootloader});
        QCOMPARE(line.reinits, 1);
        QCOMPARE(line.reinitsWhileHeld, 0);

        QTRY_COMPARE(controller.bootloader()->state(), Boot::State_Ready);
        QCOMPARE(controller.bootloader()->ioDevice(), &line.bootSide);
        QCOMPARE(controller.firmware()->ioDevice(), nullptr);
        QCOMPARE(controller.modeChangeRemainingMs(), -1);
        // Idle probing keeps it ready; no switch comes.
        QTest::qWait(800);
        QCOMPARE(controller.bootloader()->state(), Boot::State_Ready);
        QCOMPARE(current.size(), 1);

        controller.setTargetOperatingMode(VL::OperatingMode_Firmware);
        QCOMPARE(line.bootSide.countWrites(GoFrame), 1);
        QCOMPARE(modes(current),
            (QList<VL::OperatingMode> {VL::OperatingMode_Bootloader, VL::OperatingMode_Firmware}));
        QCOMPARE(line.reinits, 2);
        QCOMPARE(line.reinitsWhileHeld, 0);
        QTRY_COMPARE(controller.firmware()->connectionState(), VF::ConnectionState_Ready);
        QCOMPARE(controller.firmware()->ioDevice(), &line.firmwareSide.device);
        QCOMPARE(line.firmwareSide.requests(Network::PacketType::C2S_EnterBootloader).size(), 1);
        QCOMPARE(controller.modeChangeRemainingMs(), -1);
    }

    void nothingAnswers_eachTickSwitchesAndReopens()
    {
        LoggerLine line;
        line.chip = LoggerLine::Chip::Dead;
        VL controller;
        line.controller = &controller;
        controller.setIoDeviceFactory(&line);
        QSignalSpy current(&controller, &VL::currentOperatingModeChanged);
        line.open();
        QList<VL::OperatingMode> expected;
        for (int i = 1; i <= 4; ++i) {
            tick(controller);
            expected << (i % 2 ? VL::OperatingMode_Bootloader : VL::OperatingMode_Firmware);
            QCOMPARE(modes(current), expected);
            QCOMPARE(line.reinits, i);
            // a full period for the new mode (a coarse timer may be adjusted by up to 5 %)
            QVERIFY(controller.modeChangeRemainingMs() > VL::ModeChangeIntervalMs * 94 / 100);
            QTRY_VERIFY(line.offered != nullptr);
            QVERIFY(exclusive(controller));
            QIODevice *holder = expected.last() == VL::OperatingMode_Bootloader
                ? controller.bootloader()->ioDevice()
                : controller.firmware()->ioDevice();
            QCOMPARE(holder, &line.deaf);
        }
        QCOMPARE(line.reinitsWhileHeld, 0);
    }

    void lostConnection_restartsTheTimer_butAnotherEventDoesNotRestartItsPeriod()
    {
        LoggerLine line;
        VL controller;
        line.controller = &controller;
        controller.setIoDeviceFactory(&line);
        line.open();
        QCOMPARE(controller.modeChangeRemainingMs(), -1);

        QVERIFY(QMetaObject::invokeMethod(controller.firmware(), "setConnectionState", Qt::DirectConnection,
            Q_ARG(VantrelFirmware::ConnectionState, VF::ConnectionState_Unconnected)));
        const int first = controller.modeChangeRemainingMs();
        // A coarse timer may be adjusted by up to 5 % either way.
        QVERIFY2(first > VL::ModeChangeIntervalMs * 94 / 100 && first <= VL::ModeChangeIntervalMs * 106 / 100,
            qPrintable(QString::number(first)));

        QTest::qWait(300);
        // A new identity moves the link to QueryingInfo: still not ready, and the period runs on.
        line.firmwareSide.answering = false;
        line.firmwareSide.uniqueId = "another logger";
        line.firmwareSide.announce();
        QCOMPARE(controller.firmware()->connectionState(), VF::ConnectionState_QueryingInfo);
        const int later = controller.modeChangeRemainingMs();
        QVERIFY2(later > 0 && later < first - 200, qPrintable(QString::number(later)));
        QCOMPARE(controller.currentOperatingMode(), VL::OperatingMode_Firmware);
    }

    void bootloaderBusy_noTickOrTargetSwitches_untilTheOperationEnds()
    {
        LoggerLine line;
        VL controller;
        line.controller = &controller;
        controller.setIoDeviceFactory(&line);
        line.open();
        controller.setTargetOperatingMode(VL::OperatingMode_Bootloader);
        QTRY_COMPARE(controller.bootloader()->state(), Boot::State_Ready);
        QSignalSpy current(&controller, &VL::currentOperatingModeChanged);

        QByteArray image(4096, '\0');
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 7 + 3);
        line.bootSide.setHolding(true); // the erase takes its time
        controller.bootloader()->beginOperation(Boot::EraseProgramVerify, 4, image);
        QCOMPARE(controller.bootloader()->state(), Boot::State_Busy);
        QCOMPARE(controller.modeChangeRemainingMs(), -1);

        controller.setTargetOperatingMode(VL::OperatingMode_Firmware);
        tick(controller);
        tick(controller);
        QVERIFY(current.isEmpty());
        QCOMPARE(line.reinits, 1);
        QCOMPARE(line.bootSide.countWrites(GoFrame), 0);
        QCOMPARE(controller.modeChangeRemainingMs(), -1);

        // Done flashing, the bootloader is ready again, and the target (firmware) is carried out.
        QSignalSpy finished(controller.bootloader(), &Boot::operationFinished);
        line.bootSide.release();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().value<Boot::Error>(), Boot::Error_None);
        QTRY_COMPARE(controller.firmware()->connectionState(), VF::ConnectionState_Ready);
        QCOMPARE(modes(current), QList<VL::OperatingMode> {VL::OperatingMode_Firmware});
        QCOMPARE(line.bootSide.countWrites(GoFrame), 1);
        const std::vector<uint8_t> &flash = line.bootSide.model().flash();
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(flash.data()), image.size()), image);
    }

    void switchToBootloaderWhileBootloaderBusy_isRefusedAndLogged()
    {
        // Only reachable when something outside the controller gave the bootloader a port: with the
        // target firmware it is sent Go at once, and stays busy while Go goes unanswered.
        LoggerLine line;
        VL controller;
        line.controller = &controller;
        controller.setIoDeviceFactory(&line);
        line.open();
        GoSwallowingPeer other;
        controller.bootloader()->setIoDevice(&other);
        QTRY_COMPARE(controller.bootloader()->state(), Boot::State_Busy);

        LogCapture log;
        QSignalSpy current(&controller, &VL::currentOperatingModeChanged);
        controller.setTargetOperatingMode(VL::OperatingMode_Bootloader);
        QCOMPARE(log.count("Tried to change operating mode while the bootloader is busy"), 1);
        QVERIFY(current.isEmpty());
        QCOMPARE(controller.currentOperatingMode(), VL::OperatingMode_Firmware);
        QCOMPARE(line.reinits, 0);
    }

    void factoryReplaced_onlyTheNewFactoryRoutesItsPort()
    {
        LoggerLine a;
        LoggerLine b;
        VL controller;
        a.controller = &controller;
        b.controller = &controller;
        QSignalSpy changed(&controller, &VL::ioDeviceFactoryChanged);
        controller.setIoDeviceFactory(&a);
        controller.setIoDeviceFactory(&a);
        QCOMPARE(changed.size(), 2); // notified on every call
        controller.setIoDeviceFactory(&b);
        QCOMPARE(changed.size(), 3);
        QCOMPARE(controller.ioDeviceFactory(), &b);

        a.open();
        QCOMPARE(controller.firmware()->ioDevice(), nullptr);
        b.open();
        QCOMPARE(controller.firmware()->ioDevice(), &b.firmwareSide.device);
        QCOMPARE(controller.firmware()->connectionState(), VF::ConnectionState_Ready);

        // A mode switch re-opens only the current factory's port.
        tick(controller); // target met: nothing
        QCOMPARE(b.reinits, 0);
        controller.setTargetOperatingMode(VL::OperatingMode_Bootloader);
        QCOMPARE(b.reinits, 1);
        QCOMPARE(a.reinits, 0);
    }
};

QTEST_GUILESS_MAIN(tst_VantrelLogger)
#include "tst_VantrelLogger.moc"
