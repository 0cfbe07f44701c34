/*
 * Anchors the abstract bootloader interface by defining its destructor out of line.
 */
#include "BootloaderDevice.h"

BootloaderDevice::~BootloaderDevice() = default;
