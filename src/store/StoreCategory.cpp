/*
 * Defines the logging category for the store code's debug lines.
 */
#include "StoreCategory.h"

Q_LOGGING_CATEGORY(lcStore, "vantrel.store")
