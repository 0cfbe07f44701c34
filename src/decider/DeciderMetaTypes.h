#pragma once

// The signal sources' types (the phone magnetometer's state), with the link's.
// Idempotent: every caller may call it, as often as it likes.
void registerDeciderMetaTypes();
