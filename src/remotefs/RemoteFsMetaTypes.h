#pragma once

// The filesystem service's types (its status crosses from its worker thread), with the link's and
// the revolution log's.
// Idempotent: every caller may call it, as often as it likes.
void registerRemoteFsMetaTypes();
