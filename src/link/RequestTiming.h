#pragma once

// How long the link waits for each request's response and how often it sends it again.
// Counted in ticks of the 50 ms retry timer.

#include "NetworkEnums.h"

#include <cstdint>

namespace Network {

constexpr int RetryTickMs = 50;
constexpr int16_t TicksBetweenResends = 5;

struct RequestTiming {
    int16_t firstWait = 3; // ticks before the first resend (or the expiry)
    int16_t resends = 6; // repeats after the first transmission
    int16_t resendWait = TicksBetweenResends; // ticks after each resend
};

RequestTiming requestTiming(PacketType type);

// The keep-alive poll's requests: never logged when resent or timed out, not counted for
// `queueClear`, and their expiry does not drop the connection.
constexpr bool isPollType(PacketType type)
{
    return type == PacketType::C2S_GetDeviceId || type == PacketType::C2S_GetStats
        || type == PacketType::C2S_GetDateTime;
}

constexpr bool isSectorRead(PacketType type)
{
    return type == PacketType::C2S_FlashRead528 || type == PacketType::C2S_FlashReadLz528;
}

} // namespace Network
