#pragma once

// Turns the unreliable byte stream from the logger into whole, verified packets.
//
// Works in place in one fixed 560-byte buffer: nothing is allocated after construction, a packet is handed
// on as a view of the buffer, and the buffer is compacted only when it is full. Every rejection
// advances by one byte, so a valid packet starting inside rejected data is still found.
// Pure byte-level code: no device, thread or event loop (see DeviceFeed.h for reading a device).

#include "PacketFraming.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace Network {

class PacketAssembler {
public:
    static constexpr size_t BufferSize = MaxReceivePacketSize;

    // Called synchronously from within feed() for each packet whose checksum verifies, in arrival
    // order. The view must not be kept after returning, and feed() must not be called from it.
    using PacketHandler = std::function<void(const PacketView &packet)>;

    explicit PacketAssembler(PacketHandler handler = {});

    void setPacketHandler(PacketHandler handler);

    // Appends bytes and assembles what it can. Returns false (consuming nothing) when called from
    // within the packet handler.
    bool feed(const uint8_t *data, size_t size);

    // Bytes skipped while hunting because they were not 'S', since the last take.
    uint64_t badHeaderByteCount() const { return m_badHeaderBytes; }
    uint64_t takeBadHeaderByteCount();
    // Logs "Bad data (Header bytes:N)" when N is non-zero and resets the count. The link engine
    // calls this periodically, so noise costs one line per period, not one per byte.
    void reportBadHeaderBytes();

    size_t unreadSize() const { return m_write - m_read; }
    bool isFeeding() const { return m_feeding; }

private:
    enum class Rejection { HeaderEnumFailure, ChecksumFailure, InvalidContents };

    void assemble();
    void reject(Rejection why);

    // Allocated once with exactly BufferSize bytes, so that memory checkers see its bounds.
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_read = 0;
    size_t m_write = 0;
    size_t m_expected = 0; // total length of the packet being assembled; 0 while hunting
    size_t m_lengthFieldOffset = 0; // 0 when the packet has none or it was already applied
    uint64_t m_badHeaderBytes = 0;
    bool m_feeding = false;
    PacketHandler m_handler;
};

} // namespace Network
