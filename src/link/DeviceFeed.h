#pragma once

// Feeding the assembler from an I/O device when it signals readable data.

#include "PacketAssembler.h"

#include <QIODevice>
#include <algorithm>

namespace Network {

constexpr qint64 DeviceFeedChunkSize = 2048;

// Reads in chunks of at most what the device had available when called (at most 2048 bytes) until a
// read returns nothing or an error, feeding each chunk to the assembler. `stillAttached()` is
// asked after each chunk has been dispatched: a packet handler may detach the device from the
// link, and then the device is not touched again. Re-entered from a packet handler, it does
// nothing (the outer call keeps reading). Returns the number of bytes read.
template <typename StillAttached>
qint64 feedFromDevice(PacketAssembler &assembler, QIODevice *device, StillAttached &&stillAttached)
{
    if (!device || assembler.isFeeding())
        return 0;
    const qint64 chunk = std::min(device->bytesAvailable(), DeviceFeedChunkSize);
    if (chunk <= 0)
        return 0;
    char scratch[DeviceFeedChunkSize];
    qint64 total = 0;
    for (;;) {
        const qint64 n = device->read(scratch, chunk);
        if (n <= 0)
            break;
        total += n;
        assembler.feed(reinterpret_cast<const uint8_t *>(scratch), size_t(n));
        if (!stillAttached())
            break;
    }
    return total;
}

inline qint64 feedFromDevice(PacketAssembler &assembler, QIODevice *device)
{
    return feedFromDevice(assembler, device, [] { return true; });
}

} // namespace Network
