/*
 * Cuts a byte stream, split at arbitrary points, into checked request packets. feed() copies input
 * into a fixed buffer and calls assemble() after each piece; assemble() consumes what it can
 * decide on and moves the undecided tail to the front for the next call. The packet length comes
 * from the type and patch level through requestSize(), so a new request must be listed there
 * before it can be delivered.
 */
#include "ClientFramer.h"

#include "LittleEndian.h"
#include "NetworkEnums.h"
#include "PacketFraming.h"

#include <algorithm>
#include <cstring>

using Network::PacketType;

ClientFramer::ClientFramer(uint32_t patchLevel)
    : m_patchLevel(patchLevel)
{
}

uint16_t ClientFramer::requestSize(uint16_t type, uint32_t patchLevel)
{
    switch (PacketType(type)) {
    case PacketType::C2S_GetDeviceId:
    case PacketType::C2S_SavePersistents:
    case PacketType::C2S_ClearPersistents:
    case PacketType::C2S_EnterBootloader:
    case PacketType::C2S_Restart:
    case PacketType::C2S_DebugFunc:
    case PacketType::C2S_LearnAlgorithmParameters:
    case PacketType::C2S_KeepAlive:
    case PacketType::C2S_GetStats:
    case PacketType::C2S_GetDateTime:
    case PacketType::C2S_FlashCreate:
    case PacketType::C2S_FlashCommitNow:
    case PacketType::C2S_FlashGetState:
    case PacketType::C2S_RtcCalibrate:
        return 8;
    case PacketType::C2S_ReadPersistent16:
    case PacketType::C2S_ReadPermanent16:
    case PacketType::C2S_ReadPersistent256:
    case PacketType::C2S_ReadPermanent256:
    case PacketType::C2S_ReadTemporary16:
    case PacketType::C2S_PullAlgorithmParameters:
        return 10;
    case PacketType::C2S_WritePersistent16:
    case PacketType::C2S_WritePermanent16:
    case PacketType::C2S_SavePermanents:
    case PacketType::C2S_WriteTemporary16:
    case PacketType::C2S_FlashRead528:
        return 12;
    case PacketType::C2S_ReadPersistents16:
    case PacketType::C2S_ReadPermanents16:
    case PacketType::C2S_ReadTemporaries16:
        // Returning 0 makes the type unknown to older firmware, so assemble() discards it byte by
        // byte.
        return patchLevel >= 4040 ? 12 : 0;
    case PacketType::C2S_FlashReadLz528:
        return patchLevel >= 4162 ? 12 : 0;
    case PacketType::C2S_SetDateTime:
        return 16;
    case PacketType::C2S_WritePersistent256:
    case PacketType::C2S_WritePermanent256:
        return 42;
    case PacketType::C2S_PushAlgorithmParameters:
        return 138;
    default:
        return 0;
    }
}

void ClientFramer::reset()
{
    m_length = 0;
    m_received = 0;
    m_bad = 0;
    m_packets = 0;
}

void ClientFramer::feed(const uint8_t *data, size_t size)
{
    m_received += size;
    while (size > 0) {
        // There is always room here: assemble() leaves at most 137 bytes, one short of the largest
        // request, so at least 375 are free and the loop makes progress.
        const size_t piece = std::min(size, BufferSize - m_length);
        std::memcpy(m_buffer + m_length, data, piece);
        m_length += piece;
        data += piece;
        size -= piece;
        assemble();
    }
}

void ClientFramer::assemble()
{
    size_t pos = 0;
    while (pos < m_length) {
        const uint8_t *p = m_buffer + pos;
        const size_t unread = m_length - pos;
        if (p[0] != Network::ClientToServerMarker) {
            ++m_bad;
            ++pos;
            continue;
        }
        // The type is two bytes, so a marker at the end of the input waits for its second half.
        if (unread < 2)
            break;
        const uint16_t size = requestSize(LittleEndian::readU16(p), m_patchLevel);
        if (size == 0) {
            ++m_bad;
            ++pos;
            continue;
        }
        // Nothing is counted as bad yet; the same bytes are examined again when more arrive.
        if (unread < size)
            break;
        if (!Network::verifyPacket(p, size)) {
            ++m_bad;
            ++pos;
            continue;
        }
        ++m_packets;
        pos += size;
        // The packet pointer refers to m_buffer, whose contents shift after this loop, so a
        // handler must copy whatever it wants to keep.
        if (m_handler)
            m_handler(p, size);
    }
    if (pos > 0) {
        // The two ranges can overlap, which memmove allows and memcpy does not.
        std::memmove(m_buffer, m_buffer + pos, m_length - pos);
        m_length -= pos;
    }
}
