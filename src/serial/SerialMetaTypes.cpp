/*
 * Registers the serial port pointer and enumerations under their text names once per process,
 * after the core types, so that queued signals can carry them.
 */
#include "SerialMetaTypes.h"

#include "CoreMetaTypes.h"
#include "QxSerialPort.h"

#include <QMetaType>

void registerSerialMetaTypes()
{
    static const bool done = [] {
        registerCoreMetaTypes();
        qRegisterMetaType<QxSerialPort::Parity>("QxSerialPort::Parity");
        qRegisterMetaType<QxSerialPort::SerialPortError>("QxSerialPort::SerialPortError");
        qRegisterMetaType<QxSerialPort *>("QxSerialPort*");
        return true;
    }();
    Q_UNUSED(done)
}
