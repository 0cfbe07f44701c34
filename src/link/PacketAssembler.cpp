/*
 * Cuts verified packets out of incoming bytes by moving a read and a write index through one
 * buffer. feed() copies in as much as fits and calls assemble(), which hunts for 'S', takes a size
 * rule from the type, waits for that many bytes, then verifies the checksum and calls the handler.
 * A partial packet leaves its progress in m_expected and m_lengthFieldOffset, so the next feed()
 * resumes it; reject() clears both to return to hunting.
 */
#include "PacketAssembler.h"

#include "LinkCategory.h"

#include <QDebug>
#include <QString>
#include <algorithm>
#include <cstring>
#include <utility>

namespace Network {

PacketAssembler::PacketAssembler(PacketHandler handler)
    : m_buffer(new uint8_t[BufferSize]())
    , m_handler(std::move(handler))
{
}

void PacketAssembler::setPacketHandler(PacketHandler handler)
{
    m_handler = std::move(handler);
}

bool PacketAssembler::feed(const uint8_t *data, size_t size)
{
    if (m_feeding)
        return false;
    m_feeding = true;
    while (size > 0) {
        // After assembling, a full buffer always holds fewer unread bytes than it can take (a
        // packet is at most BufferSize long), so compaction below always makes room.
        const size_t piece = std::min(size, BufferSize - m_write);
        std::memcpy(m_buffer.get() + m_write, data, piece);
        m_write += piece;
        data += piece;
        size -= piece;
        assemble();
        if (m_write == BufferSize) {
            const size_t unread = m_write - m_read;
            // The two ranges can overlap, which memcpy does not allow. A packet in progress starts
            // at m_read, so it moves to offset 0 and m_expected stays valid.
            std::memmove(m_buffer.get(), m_buffer.get() + m_read, unread);
            m_read = 0;
            m_write = unread;
        }
    }
    m_feeding = false;
    return true;
}

void PacketAssembler::assemble()
{
    while (m_read < m_write) {
        const size_t unread = m_write - m_read;
        const uint8_t *p = m_buffer.get() + m_read;
        if (m_expected == 0) {
            if (p[0] != ServerToClientMarker) {
                ++m_badHeaderBytes;
                ++m_read;
                continue;
            }
            // The type needs two bytes; a lone 'S' stays unread until more data arrives.
            if (unread == 1)
                break;
            const ReceiveSize rule = receiveSize(LittleEndian::readU16(p));
            if (!rule.known()) {
                reject(Rejection::HeaderEnumFailure);
                continue;
            }
            m_expected = rule.fixedSize;
            m_lengthFieldOffset = rule.lengthFieldOffset;
        }
        // For a variable packet this first waits for the fixed part, which contains the length
        // field. With a fixed size of 12, a count of 30 then raises m_expected to 42.
        if (unread < m_expected)
            break;
        if (m_lengthFieldOffset != 0) {
            const size_t total = m_expected + LittleEndian::readU16(p + m_lengthFieldOffset);
            m_lengthFieldOffset = 0;
            if (total > BufferSize) {
                // Rejected at once: waiting for it could never complete.
                reject(Rejection::InvalidContents);
                continue;
            }
            m_expected = total;
            if (unread < m_expected)
                break;
        }
        if (verifyPacket(p, m_expected)) {
            const size_t length = m_expected;
            m_expected = 0;
            // m_read moves on only after the handler returns, so unreadSize() asked from inside it
            // still counts this packet.
            if (m_handler)
                m_handler(PacketView {p, length});
            m_read += length;
        } else {
            reject(Rejection::ChecksumFailure);
        }
    }
    if (m_read == m_write)
        m_read = m_write = 0;
}

void PacketAssembler::reject(Rejection why)
{
    const char *reason = "Header enum failure";
    if (why == Rejection::ChecksumFailure)
        reason = "Checksum failure";
    else if (why == Rejection::InvalidContents)
        reason = "Invalid contents";
    const uint8_t byte = m_buffer[m_read];
    qCDebug(lcLink).noquote().nospace()
        << "Bad data: 0x" << QString::number(byte, 16).rightJustified(2, QLatin1Char('0')) << " (" << reason
        << ")";
    ++m_read;
    // A leftover m_expected would make assemble() skip the header check for the next byte.
    m_expected = 0;
    m_lengthFieldOffset = 0;
}

uint64_t PacketAssembler::takeBadHeaderByteCount()
{
    return std::exchange(m_badHeaderBytes, 0);
}

void PacketAssembler::reportBadHeaderBytes()
{
    const uint64_t count = takeBadHeaderByteCount();
    if (count != 0)
        qCDebug(lcLink).noquote().nospace() << "Bad data (Header bytes:" << count << ")";
}

} // namespace Network
