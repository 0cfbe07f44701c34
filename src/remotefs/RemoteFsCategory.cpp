/*
 * Defines the logging category that the module's qCDebug lines use.
 */
#include "RemoteFsCategory.h"

Q_LOGGING_CATEGORY(lcRemoteFs, "vantrel.remotefs")
