#pragma once

// Registers the value types that the tool's objects pass through queued signals (the serial
// worker, the filesystem worker). Idempotent.
namespace Cli {
void registerMetaTypes();
}
