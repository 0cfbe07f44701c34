#pragma once

// The bootloader engine's and the firmware image's enumerations, with the serial and core types.
// Idempotent: every caller may call it, as often as it likes.
void registerBootloaderMetaTypes();
