/*
 * Defines the logging category that the bootloader sources write to.
 */
#include "BootloaderCategory.h"

Q_LOGGING_CATEGORY(lcBootloader, "vantrel.bootloader")
