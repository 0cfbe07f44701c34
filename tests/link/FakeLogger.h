/*
 * Lets link code be exercised without hardware: whatever the link writes is recorded, turned into
 * a reply packet, and appended to the bytes the link will read next. The device holds both
 * directions of traffic, while the responder hooks itself into the device's write path when
 * constructed and builds each reply from public fields that a test may change at any time. A reply
 * is therefore computed at the moment of the write but stays unread until the reader is signalled
 * or polls. Request handling assumes that one write call carries one whole packet, with the type
 * at byte 0, the id at byte 6 and arguments from byte 8.
 */
#pragma once

// An in-process stand-in for a logger: a QIODevice the link writes its requests to, and a small
// responder that answers them from its own variables. Answers are queued on the device without a
// signal; deliver() (or the link's own reading loop) hands them over, so tests decide when.

#include "LinkTestUtil.h"
#include "NetworkEnums.h"
#include "PacketFraming.h"

#include <QIODevice>
#include <QSet>
#include <array>
#include <cstring>
#include <functional>

namespace LinkTest {

class FakeDevice : public QIODevice {
public:
    FakeDevice() { open(QIODevice::ReadWrite | QIODevice::Unbuffered); }

    // Bytes for the link to read: incoming[readPos..). Reading never modifies the array, so a
    // benchmark can hand the same stream over and over without copying it.
    QByteArray incoming;
    int readPos = 0;
    QList<QByteArray> written; // one entry per write call, while `recording`
    bool recording = true;
    std::function<void(const QByteArray &)> onWrite;

    bool isSequential() const override { return true; }
    // The base class count is added because QIODevice can hold bytes of its own, for example after
    // a peek.
    qint64 bytesAvailable() const override { return incoming.size() - readPos + QIODevice::bytesAvailable(); }

    // Makes queued bytes readable, as the serial port does when data arrive.
    void deliver()
    {
        // A slot may read only part of the data, or write a request whose reply lands in
        // `incoming`, so the signal repeats until everything is consumed. The limit of 1000 keeps
        // a reader that takes nothing from hanging the test.
        for (int guard = 0; guard < 1000 && readPos < incoming.size(); ++guard)
            emit readyRead();
    }
    void push(const QByteArray &bytes)
    {
        incoming += bytes;
        deliver();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // With nothing queued this is 0, which on a sequential device means no data for now rather
        // than an error.
        const qint64 n = std::min<qint64>(maxSize, incoming.size() - readPos);
        std::memcpy(data, incoming.constData() + readPos, size_t(n));
        readPos += int(n);
        // Array and position are reset together, so bytes appended later are read from index 0.
        if (readPos == incoming.size()) {
            incoming.clear();
            readPos = 0;
        }
        return n;
    }
    qint64 writeData(const char *data, qint64 size) override
    {
        // With no one interested in the bytes, skip the copy and report the write as complete.
        if (!recording && !onWrite)
            return size;
        const QByteArray bytes(data, int(size));
        if (recording)
            written << bytes;
        if (onWrite)
            onWrite(bytes);
        return size;
    }
};

inline uint16_t typeOf(const QByteArray &packet)
{
    return LittleEndian::readU16(reinterpret_cast<const uint8_t *>(packet.constData()));
}
// The packet must hold at least 8 bytes, as the id occupies bytes 6 and 7.
inline uint16_t idOf(const QByteArray &packet)
{
    return LittleEndian::readU16(reinterpret_cast<const uint8_t *>(packet.constData()) + 6);
}
inline uint16_t u16At(const QByteArray &packet, int offset)
{
    return LittleEndian::readU16(reinterpret_cast<const uint8_t *>(packet.constData()) + offset);
}

class FakeLogger {
public:
    using PacketType = Network::PacketType;

    FakeDevice device;
    uint16_t majorVersion = 0;
    uint16_t minorVersion = 1;
    uint32_t patchLevel = 4215;
    QByteArray uniqueId = "VL3X-000123";
    QByteArray buildType = "release";
    std::array<uint16_t, 6> temporaries {{0, 2, 6, 0, 0, 0}};
    std::array<uint16_t, 15> persistents16 {};
    std::array<uint16_t, 6> permanents16 {{5, 1, 100, 200, 1, 3}};
    std::array<QByteArray, 2> persistents256 {{"Pump house 7", "Job 42"}};
    QByteArray serialNumber = "SN-778899";
    int64_t uptimeNanos = 5000000000LL;
    int64_t clockNanos = 1700000000000000000LL;

    // Checked when a request is written, so switching it back on does not answer earlier requests.
    // They are still recorded.
    bool answering = true;
    QSet<uint16_t> unanswered; // request types left without an answer

    FakeLogger()
    {
        // Gives the slots distinct values, 10 to 24, so a read from the wrong index shows up in a
        // test.
        for (size_t i = 0; i < persistents16.size(); ++i)
            persistents16[i] = uint16_t(10 + i);
        // The handler keeps `this`, which stays valid because the QIODevice member makes the
        // logger impossible to copy or move.
        device.onWrite = [this](const QByteArray &request) {
            if (answering && !unanswered.contains(typeOf(request)))
                device.incoming += answer(request);
        };
    }

    // The logger announcing itself unasked.
    void announce() { device.push(identity(0)); }

    QByteArray identity(uint16_t id) const
    {
        // Cuts or zero-fills to exactly n bytes, so the fields after it keep their offsets. The
        // 11-character default id gets 21 zero bytes.
        auto pad = [](const QByteArray &b, int n) {
            return b.left(n) + QByteArray(std::max(0, n - b.size()), '\0');
        };
        return packet(PacketType::S2C_GetDeviceIdResult, id,
            u16(5) + u16(majorVersion) + u16(minorVersion) + u32(patchLevel) + pad(uniqueId, 32) + u16(1)
                + u16(3) + pad(buildType, 12) + QByteArray(6, '\0'));
    }

    QByteArray stats(uint16_t id) const
    {
        QByteArray body(108, '\0');
        // Shifted back by the 8 header bytes so that offsets count from the start of the packet:
        // 36 is byte 28 of the body.
        auto *b = reinterpret_cast<uint8_t *>(body.data()) - 8;
        LittleEndian::writeU32(b + 36, 1234); // pulseCount
        LittleEndian::writeI64(b + 64, uptimeNanos);
        LittleEndian::writeU16(b + 110, 12000); // vinputMilliVolts
        return packet(PacketType::S2C_GetStatsResult, id, body);
    }

    QByteArray answer(const QByteArray &request)
    {
        const uint16_t id = idOf(request);
        // Arguments missing from a short request read as 0.
        const uint16_t a = request.size() >= 10 ? u16At(request, 8) : 0;
        const uint16_t b = request.size() >= 12 ? u16At(request, 10) : 0;
        // Replies with index, status and value. Index 6 on the six temporaries gives 6, 1, 0,
        // where status 1 marks an index outside the table.
        auto single = [&](PacketType t, const uint16_t *values, size_t n) {
            return packet(t, id, u16(a) + u16(a < n ? 0 : 1) + u16(a < n ? values[a] : 0));
        };
        // Here `a` is the first index and `b` the count. The run stops at the end of the table,
        // and the leading field is the length in bytes, not values: start 4, count 5 on six
        // temporaries returns two values and a length of 4.
        auto multi = [&](PacketType t, const uint16_t *values, size_t n) {
            QByteArray v;
            for (uint16_t i = 0; i < b && a + i < n; ++i)
                v += u16(values[a + i]);
            return packet(t, id, u16(uint16_t(v.size())) + u16(a) + v);
        };
        auto text32
            = [](const QByteArray &t) { return t.left(32) + QByteArray(32 - std::min(32, t.size()), '\0'); };
        switch (PacketType(typeOf(request))) {
        case PacketType::C2S_GetDeviceId:
            return identity(id);
        case PacketType::C2S_GetStats:
            return stats(id);
        case PacketType::C2S_GetDateTime:
            return packet(PacketType::S2C_GetDateTimeResult, id, i64(clockNanos));
        case PacketType::C2S_ReadTemporary16:
            return single(PacketType::S2C_ReadTemporary16Result, temporaries.data(), temporaries.size());
        case PacketType::C2S_ReadPersistent16:
            return single(PacketType::S2C_ReadPersistent16Result, persistents16.data(), persistents16.size());
        case PacketType::C2S_ReadPermanent16:
            return single(PacketType::S2C_ReadPermanent16Result, permanents16.data(), permanents16.size());
        case PacketType::C2S_ReadTemporaries16:
            return multi(PacketType::S2C_ReadTemporaries16Result, temporaries.data(), temporaries.size());
        case PacketType::C2S_ReadPersistents16:
            return multi(PacketType::S2C_ReadPersistents16Result, persistents16.data(), persistents16.size());
        case PacketType::C2S_ReadPermanents16:
            return multi(PacketType::S2C_ReadPermanents16Result, permanents16.data(), permanents16.size());
        case PacketType::C2S_ReadPersistent256:
            // An index past the two texts yields 32 zero bytes, still with status 0.
            return packet(PacketType::S2C_ReadPersistent256Result, id,
                u16(a) + u16(0) + text32(a < 2 ? persistents256[a] : QByteArray()));
        case PacketType::C2S_ReadPermanent256:
            return packet(PacketType::S2C_ReadPermanent256Result, id, u16(a) + u16(0) + text32(serialNumber));
        case PacketType::C2S_WriteTemporary16:
            // The bounds check protects the array; an index outside it changes nothing, and the
            // reply is the same.
            if (a < temporaries.size())
                temporaries[a] = b;
            return packet(PacketType::S2C_WriteTemporary16Result, id, u16(a) + u16(0));
        case PacketType::C2S_WritePersistent16:
            if (a < persistents16.size())
                persistents16[a] = b;
            return packet(PacketType::S2C_WritePersistent16Result, id, u16(a) + u16(0));
        case PacketType::C2S_WritePersistent256:
            return packet(PacketType::S2C_WritePersistent256Result, id, u16(a) + u16(0));
        case PacketType::C2S_KeepAlive:
            return packet(PacketType::S2C_KeepAliveAck, id);
        // An empty array adds nothing to the queue, so unknown types simply go unanswered.
        default:
            return {};
        }
    }

    // The requests written so far, optionally only those of one type.
    QList<QByteArray> requests(PacketType type) const
    {
        QList<QByteArray> out;
        for (const QByteArray &p : device.written)
            if (typeOf(p) == uint16_t(type))
                out << p;
        return out;
    }
};

} // namespace LinkTest
