/*
 * Gives each request type its first wait and number of resends for PendingRequests::tick. With {3,
 * 6} a request is resent on ticks 4, 10, 16, 22, 28 and 34 and expires on tick 40.
 */
#include "RequestTiming.h"

namespace Network {

RequestTiming requestTiming(PacketType type)
{
    switch (type) {
    case PacketType::C2S_FlashRead528:
    case PacketType::C2S_FlashReadLz528:
        return {50, 6};
    case PacketType::C2S_PushAlgorithmParameters:
    case PacketType::C2S_PullAlgorithmParameters:
        return {60, 3};
    case PacketType::C2S_SetDateTime:
        return {25, 0};
    case PacketType::C2S_SavePersistents:
        return {20, 0};
    case PacketType::C2S_KeepAlive:
        return {7, 0};
    case PacketType::C2S_EnterBootloader:
        return {3, 0};
    default:
        // Polls, variable reads and writes, and the remaining commands.
        return {3, 6};
    }
}

} // namespace Network
