#pragma once

// The utility's side of the cable as the program wires it: a SerialComm on the port, a
// VantrelLogger taking its port from it, and the line settings bound to the operating mode (no
// parity in firmware mode, even parity in bootloader mode, request-to-send while the target is
// the bootloader).

#include "SerialComm.h"
#include "VantrelLogger.h"

#include <QObject>
#include <QString>

class UtilityLink {
public:
    SerialComm serial;
    VantrelLogger logger;

    UtilityLink()
    {
        // A pseudo-terminal is no FTDI adapter: nothing to check or repair.
        serial.setPortCheck({});
        QObject::connect(
            &logger, &VantrelLogger::currentOperatingModeChanged, &serial, [this] { applyLineSettings(); });
        QObject::connect(
            &logger, &VantrelLogger::targetOperatingModeChanged, &serial, [this] { applyLineSettings(); });
        applyLineSettings();
        logger.setIoDeviceFactory(&serial);
    }
    ~UtilityLink()
    {
        logger.setIoDeviceFactory(nullptr);
        logger.firmware()->setIoDevice(nullptr);
        logger.bootloader()->setIoDevice(nullptr);
    }

    VantrelFirmware &firmware() { return *logger.firmware(); }
    StmBootLoader &bootloader() { return *logger.bootloader(); }

    void open(const QString &port) { serial.setSerialPort(port); }

    void applyLineSettings()
    {
        const bool bootloader = logger.currentOperatingMode() == VantrelLogger::OperatingMode_Bootloader;
        serial.setBaud(115200);
        serial.setParity(bootloader ? QxSerialPort::EvenParity : QxSerialPort::NoParity);
        serial.setAssertRts(logger.targetOperatingMode() == VantrelLogger::OperatingMode_Bootloader);
    }
};
