#include "MetaTypes.h"

#include "NetworkEnums.h"
#include "QxSerialPort.h"
#include "SharedTypes.h"
#include "TimeTypes.h"
#include "Uint256.h"
#include "VantrelFirmware.h"
#include "XyzSample.h"

#include <QMetaType>

namespace Cli {

void registerMetaTypes()
{
    // The fixed-width names alias the Qt integer types, so that signals declared with them queue.
    qRegisterMetaType<quint64>("uint64_t");
    qRegisterMetaType<quint32>("uint32_t");
    qRegisterMetaType<quint16>("uint16_t");
    qRegisterMetaType<quint8>("uint8_t");
    qRegisterMetaType<qint64>("int64_t");
    qRegisterMetaType<qint32>("int32_t");
    qRegisterMetaType<quint64>("size_t");
    qRegisterMetaType<Network::uint256_t>("Network::uint256_t");
    qRegisterMetaType<Network::ReadStatus>("Network::ReadStatus");
    qRegisterMetaType<RemoteFilesystemSessionPtr>("RemoteFilesystemSessionPtr");
    qRegisterMetaType<XyzSampleTimestamped>("XyzSampleTimestamped");
    qRegisterMetaType<TimeTypes::Epoch1970::NanosI64>("TimeTypes::Epoch1970::NanosI64");
    qRegisterMetaType<QxSerialPort::Parity>("QxSerialPort::Parity");
    qRegisterMetaType<QxSerialPort::SerialPortError>("QxSerialPort::SerialPortError");
    qRegisterMetaType<QxSerialPort *>("QxSerialPort*");
    qRegisterMetaType<VantrelFirmware::PacketOutcome>("VantrelFirmware::PacketOutcome");
    qRegisterMetaType<VantrelFirmware::ConnectionState>("VantrelFirmware::ConnectionState");
}

} // namespace Cli
