#pragma once

// The link's types: the Network enumerations, the engine's outcomes and states, the mode
// controller's modes; with the bootloader, serial and core types.
// Idempotent: every caller may call it, as often as it likes.
void registerLinkMetaTypes();
