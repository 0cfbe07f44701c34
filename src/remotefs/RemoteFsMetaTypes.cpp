/*
 * Registers types by name so that queued signals can carry their values.
 */
#include "RemoteFsMetaTypes.h"

#include "LinkMetaTypes.h"
#include "PulseLog.h"
#include "RemoteFileSystem.h"

#include <QMetaType>

void registerRemoteFsMetaTypes()
{
    // A static local is initialised once, even with concurrent first callers.
    static const bool done = [] {
        registerLinkMetaTypes();
        PulseLog::registerMetaTypes();
        qRegisterMetaType<RemoteFileSystem::Status>("RemoteFileSystem::Status");
        return true;
    }();
    Q_UNUSED(done)
}
