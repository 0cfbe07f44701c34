#pragma once

// The logger's receive side of the link: it hunts for client packets (type low byte 'X'), knows
// the size of every request it understands, verifies the checksum and hands each good packet on.
// Every received byte ends up either in a delivered packet or in the bad-byte count, so the
// count is exactly the number of bytes the logger had to throw away.
//
// Hunting: a byte that is not 'X' is bad. 'X' + an unknown command byte: the 'X' is bad. A known
// type waits for its full size; a checksum failure makes only its first byte bad and hunting
// resumes one byte later, so a good packet that starts inside rejected bytes is still found.

#include <cstddef>
#include <cstdint>
#include <functional>

class ClientFramer {
public:
    using PacketHandler = std::function<void(const uint8_t *packet, size_t size)>;

    // Large enough for the largest request (138 bytes) plus a fresh chunk.
    static constexpr size_t BufferSize = 512;

    // Firmware older than 4040 has no multi reads, older than 4162 no compressed flash reads;
    // their requests are unknown types there, exactly as on such a logger.
    explicit ClientFramer(uint32_t patchLevel = UINT32_MAX);

    // Size of a request of `type` for the given firmware patch level, 0 when it is not a request
    // that firmware knows.
    static uint16_t requestSize(uint16_t type, uint32_t patchLevel);

    void setHandler(PacketHandler handler) { m_handler = std::move(handler); }
    void setPatchLevel(uint32_t patchLevel) { m_patchLevel = patchLevel; }

    void feed(const uint8_t *data, size_t size);

    // Drops any partial packet and zeroes the counters (a reboot of the logger).
    void reset();

    uint64_t receivedBytes() const { return m_received; }
    uint64_t badBytes() const { return m_bad; }
    uint64_t packets() const { return m_packets; }
    size_t bufferedBytes() const { return m_length; }

private:
    void assemble();

    PacketHandler m_handler;
    uint32_t m_patchLevel;
    uint8_t m_buffer[BufferSize];
    size_t m_length = 0;
    uint64_t m_received = 0;
    uint64_t m_bad = 0;
    uint64_t m_packets = 0;
};
