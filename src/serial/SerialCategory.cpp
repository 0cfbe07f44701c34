/*
 * Defines the logging category shared by the serial code.
 */
#include "SerialCategory.h"

Q_LOGGING_CATEGORY(lcSerial, "vantrel.serial")
