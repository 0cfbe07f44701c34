/*
 * Registers the enumerations with Qt's type system under their qualified names, the form in which
 * signal signatures spell them.
 */
#include "BootloaderMetaTypes.h"

#include "FirmwareMeta.h"
#include "SerialMetaTypes.h"
#include "StmBootLoader.h"

#include <QMetaType>

void registerBootloaderMetaTypes()
{
    // A function-local static is initialised once, so later calls skip the registrations.
    static const bool done = [] {
        registerSerialMetaTypes();
        qRegisterMetaType<StmBootLoader::State>("StmBootLoader::State");
        qRegisterMetaType<StmBootLoader::Error>("StmBootLoader::Error");
        qRegisterMetaType<FirmwareMeta::LoadStatus>("FirmwareMeta::LoadStatus");
        return true;
    }();
    Q_UNUSED(done)
}
