#pragma once

// The log line (or lines) the utility writes for a received response. Identity, statistics,
// clock, parameters and sample packets write none.

#include "PacketFraming.h"

namespace Network {

void logResponse(const PacketView &packet);

} // namespace Network
