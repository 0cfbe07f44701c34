/*
 * Builds byte-exact logger packets and records Qt log output, so tests can compare whole packets
 * and exact log lines. Payloads are put together by joining the little-endian integer helpers, and
 * packet() then adds the header and checksum. The log recorder routes Qt's global message handler
 * to its instance through one static pointer, which is why captures cannot be nested.
 */
#pragma once

// Helpers shared by the link tests: building logger-side packets and capturing log lines.

#include "PacketFraming.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <vector>

namespace LinkTest {

// A packet with the given type, bytes 6-7 and payload, sealed with its checksum.
inline QByteArray packet(uint16_t type, uint16_t field6, const QByteArray &payload = {})
{
    QByteArray p(int(Network::PacketBase::Size) + payload.size(), '\0');
    auto *d = reinterpret_cast<uint8_t *>(p.data());
    LittleEndian::writeU16(d, type);
    LittleEndian::writeU16(d + Network::PacketBase::RequestIdOffset, field6);
    std::copy(payload.begin(), payload.end(), p.begin() + Network::PacketBase::PayloadOffset);
    // Sealing comes last because the checksum covers the payload; a byte changed afterwards needs
    // a new seal.
    Network::sealPacket(d, size_t(p.size()));
    return p;
}
inline QByteArray packet(Network::PacketType type, uint16_t field6, const QByteArray &payload = {})
{
    return packet(uint16_t(type), field6, payload);
}

inline QByteArray u16(uint16_t v)
{
    QByteArray b(2, '\0');
    LittleEndian::writeU16(reinterpret_cast<uint8_t *>(b.data()), v);
    return b;
}
inline QByteArray u32(uint32_t v)
{
    QByteArray b(4, '\0');
    LittleEndian::writeU32(reinterpret_cast<uint8_t *>(b.data()), v);
    return b;
}
inline QByteArray i64(int64_t v)
{
    QByteArray b(8, '\0');
    LittleEndian::writeI64(reinterpret_cast<uint8_t *>(b.data()), v);
    return b;
}

// The view borrows the array's memory, so the array must outlive it and stay unmodified.
inline Network::PacketView view(const QByteArray &bytes)
{
    return Network::PacketView {reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())};
}

// Collects every log message while it exists (one at a time).
class LogCapture {
public:
    LogCapture()
    {
        // The pointer is set before the handler is installed, so the first message already finds
        // its target.
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines;

    // Returns the lines since the last take and empties the list, so the next check sees just the
    // new ones.
    QStringList take()
    {
        QStringList l = lines;
        lines.clear();
        return l;
    }
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &l : lines)
            n += l.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (s_current)
            s_current->lines << message;
    }
    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

} // namespace LinkTest
