/*
 * Registers the link's enumerations and the VantrelFirmware pointer with Qt's meta-type system,
 * after the bootloader's types. The work is done once per process; later calls find the static
 * already initialised and return.
 */
#include "LinkMetaTypes.h"

#include "BootloaderMetaTypes.h"
#include "NetworkEnums.h"
#include "VantrelFirmware.h"
#include "VantrelLogger.h"

#include <QMetaType>

void registerLinkMetaTypes()
{
    // Initialisation of a local static is thread-safe: callers arriving meanwhile wait until the
    // lambda has finished.
    static const bool done = [] {
        registerBootloaderMetaTypes();
        // The string is the name by which queued connections look the type up, so it carries the
        // namespace.
        qRegisterMetaType<Network::Algorithm>("Network::Algorithm");
        qRegisterMetaType<Network::ServerType>("Network::ServerType");
        qRegisterMetaType<Network::ModelType>("Network::ModelType");
        qRegisterMetaType<Network::TemporaryName16>("Network::TemporaryName16");
        qRegisterMetaType<Network::PersistentName16>("Network::PersistentName16");
        qRegisterMetaType<Network::PersistentName256>("Network::PersistentName256");
        qRegisterMetaType<Network::PermanentName16>("Network::PermanentName16");
        qRegisterMetaType<Network::PermanentName256>("Network::PermanentName256");
        qRegisterMetaType<Network::ReadStatus>("Network::ReadStatus");
        qRegisterMetaType<VantrelFirmware::PacketOutcome>("VantrelFirmware::PacketOutcome");
        qRegisterMetaType<VantrelFirmware::ConnectionState>("VantrelFirmware::ConnectionState");
        qRegisterMetaType<VantrelFirmware *>("VantrelFirmware*");
        qRegisterMetaType<VantrelLogger::OperatingMode>("VantrelLogger::OperatingMode");
        return true;
    }();
    Q_UNUSED(done)
}
