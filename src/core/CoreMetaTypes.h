#pragma once

// The shared value types, and the fixed-width integer names (aliases of the Qt integer types of
// the same width), registered so that signals declared with them can be queued across threads.
// Idempotent: every caller may call it, as often as it likes.
void registerCoreMetaTypes();
