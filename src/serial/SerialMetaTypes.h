#pragma once

// The serial transport's types (its port and the port's enumerations, which cross from the
// serial worker), with the core types.
// Idempotent: every caller may call it, as often as it likes.
void registerSerialMetaTypes();
