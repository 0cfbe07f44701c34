/*
 * Delegates registration to two helpers, filesystem types before decider types.
 */
#include "MetaTypes.h"

#include "DeciderMetaTypes.h"
#include "RemoteFsMetaTypes.h"

namespace Cli {

void registerMetaTypes()
{
    registerRemoteFsMetaTypes();
    registerDeciderMetaTypes();
}

} // namespace Cli
