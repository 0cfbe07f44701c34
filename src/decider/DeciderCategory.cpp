/*
 * Defines the shared logging category; with no level given, debug lines pass.
 */
#include "DeciderCategory.h"

Q_LOGGING_CATEGORY(lcDecider, "vantrel.decider")
