#pragma once

#include <QMetaType>
#include <QSerialPort>

// The framework's serial port under the name the UI and the transport use. An alias, not a subclass,
// so every port the framework creates is one.
using QxSerialPort = QSerialPort;

// Parity and SerialPortError are Q_ENUMs and QSerialPort* is a QObject pointer: the meta-type system
// knows all three by type already. Queued signals declared with the alias spelling (for example
// "QxSerialPort::Parity") additionally need those names registered, which the application does at
// start-up with qRegisterMetaType<T>("QxSerialPort::...").
