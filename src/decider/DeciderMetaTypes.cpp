/*
 * Registers the signal sources' and link's types with Qt once, through a function-local static
 * whose initialisation is thread-safe.
 */
#include "DeciderMetaTypes.h"

#include "LinkMetaTypes.h"
#include "LocalMagnetometer.h"

#include <QMetaType>

void registerDeciderMetaTypes()
{
    static const bool done = [] {
        registerLinkMetaTypes();
        qRegisterMetaType<LocalMagnetometer::State>("LocalMagnetometer::State");
        return true;
    }();
    Q_UNUSED(done)
}
