#pragma once

// The logger's microcontroller runs either its firmware or the chip's serial bootloader, and both
// share the one port with different line settings. This controller owns the firmware link and the
// bootloader engine, routes the factory's port to exactly one of them, and alternates between the
// two modes until the logger answers in the one the user wants.
//
// Modes, as they happen:
//   current == target, target met (firmware Ready / bootloader Ready)    timer stopped
//   target not met                            every 3200 ms the current mode flips; each flip
//                                             detaches both engines and re-opens the port
//   firmware Ready, target bootloader         C2S_EnterBootloader, then current = bootloader
//   bootloader Ready, target firmware         Go, then current = firmware
//   bootloader Busy (flashing)                timer stopped, no switch to bootloader mode

#include "IODeviceFactory.h"
#include "StmBootLoader.h"
#include "VantrelFirmware.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class VantrelLogger : public QObject {
    Q_OBJECT
    Q_PROPERTY(IODeviceFactory *ioDeviceFactory READ ioDeviceFactory WRITE setIoDeviceFactory NOTIFY
            ioDeviceFactoryChanged)
    Q_PROPERTY(StmBootLoader *bootloader READ bootloader CONSTANT)
    Q_PROPERTY(VantrelFirmware *firmware READ firmware CONSTANT)
    Q_PROPERTY(OperatingMode targetOperatingMode READ targetOperatingMode WRITE setTargetOperatingMode NOTIFY
            targetOperatingModeChanged)
    Q_PROPERTY(
        OperatingMode currentOperatingMode READ currentOperatingMode NOTIFY currentOperatingModeChanged)

public:
    enum OperatingMode {
        OperatingMode_Firmware = 0,
        OperatingMode_Bootloader = 1,
    };
    Q_ENUM(OperatingMode)

    static constexpr int ModeChangeIntervalMs = 3200;

    explicit VantrelLogger(QObject *parent = nullptr);
    ~VantrelLogger() override;

    IODeviceFactory *ioDeviceFactory() const { return m_factory.data(); }
    StmBootLoader *bootloader() const { return m_bootloader; }
    VantrelFirmware *firmware() const { return m_firmware; }
    OperatingMode targetOperatingMode() const { return m_target; }
    OperatingMode currentOperatingMode() const { return m_current; }

    // For tests and diagnostics: milliseconds to the next mode switch, -1 while the timer is stopped.
    int modeChangeRemainingMs() const { return m_modeChangeTimer.remainingTime(); }

public slots:
    void setTargetOperatingMode(VantrelLogger::OperatingMode mode);
    void setIoDeviceFactory(IODeviceFactory *factory);

signals:
    void ioDeviceFactoryChanged();
    void targetOperatingModeChanged(VantrelLogger::OperatingMode targetOperatingMode);
    void currentOperatingModeChanged(VantrelLogger::OperatingMode currentOperatingMode);

private slots:
    void onFactoryIoDeviceChanged();
    void onFirmwareConnectionStateChanged();
    void onBootloaderStateChanged();
    void modeChangeTimerTick();
    void onTargetOperatingModeChanged();
    void onCurrentOperatingModeChanged();

private:
    bool bootloaderBusy() const;
    bool targetMet() const;
    void timerUpkeep();
    void restartTimer();
    void setCurrentOperatingMode(OperatingMode mode);
    void storeCurrentOperatingMode(OperatingMode mode);
    void enterBootloaderIfWanted();
    void startFirmwareIfWanted();

    // Owned; created without a parent so that the UI engine, told they are native-owned, never
    // deletes them, and destroyed here.
    VantrelFirmware *m_firmware = nullptr;
    StmBootLoader *m_bootloader = nullptr;
    QPointer<IODeviceFactory> m_factory;
    QMetaObject::Connection m_factoryConnection;
    OperatingMode m_target = OperatingMode_Firmware;
    OperatingMode m_current = OperatingMode_Firmware;
    QTimer m_modeChangeTimer;
};
