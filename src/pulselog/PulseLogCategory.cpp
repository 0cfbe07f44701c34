/*
 * Defines the logging category that the header declares, once for all users.
 */
#include "PulseLogCategory.h"

Q_LOGGING_CATEGORY(lcPulseLog, "vantrel.pulselog")
