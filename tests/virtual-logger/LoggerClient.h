#pragma once

// A scripted client for the tests: it starts vantrel-virtual-logger, opens its pseudo-terminal
// like a serial port (raw, with a baud rate) and speaks raw bytes. Requests are built with the
// link's packet framing; responses are cut out of the byte stream by its own small table of
// server packet sizes, so the simulator is checked against the protocol, not against itself.

#include "NetworkEnums.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

struct ServerPacket {
    QByteArray bytes;
    qint64 arrivalNanos = 0; // on the client's clock

    uint16_t type() const;
    uint16_t requestId() const;
    uint16_t u16(int offset) const;
    uint32_t u32(int offset) const;
    int64_t i64(int offset) const;
};

class LoggerClient {
public:
    LoggerClient();
    ~LoggerClient();

    static QString executable();

    // Starts the simulator with these flags (plus --exit-on-stdin-eof) and waits for its READY
    // line. Returns false (with the reason in lastError()) when it does not come.
    bool start(const QStringList &flags);
    // start() and open() at 115200 baud.
    bool startAndOpen(const QStringList &flags) { return start(flags) && open(); }
    // Closes standard input and waits for the process to end; returns its exit code.
    int stop();
    QString ptyPath() const { return m_ptyPath; }
    QString lastError() const { return m_error; }
    QProcess &process() { return m_process; }

    // Opens a path as a raw serial line at `baud` (a termios Bxxx constant).
    bool open(const QString &path, unsigned baud);
    // The printed pseudo-terminal at 115200 baud.
    bool open();
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Writes raw bytes / a packet built and sealed by the link's framing.
    bool writeRaw(const QByteArray &bytes);
    static QByteArray packet(Network::PacketType type, uint16_t requestId, const QByteArray &payload = {});
    bool send(Network::PacketType type, uint16_t requestId, const QByteArray &payload = {});

    // Looks at the packets not yet looked at, in arrival order, reading for up to `ms`
    // milliseconds, until `until` accepts one, which is returned (an empty packet on time-out).
    // Every packet is looked at by one wait at most.
    ServerPacket waitFor(const std::function<bool(const ServerPacket &)> &until, int ms);
    // The default waits are generous: a loaded machine may hold either process back for a while,
    // and a test that expects silence says how long it listens.
    ServerPacket waitForResponse(Network::PacketType type, uint16_t requestId, int ms = 3000);
    // Sends a request and waits for the response of `responseType` with its id.
    ServerPacket request(
        Network::PacketType type, const QByteArray &payload, Network::PacketType responseType, int ms = 3000);
    // Collects everything for `ms` milliseconds.
    void pump(int ms);

    // Everything received so far (and forget it).
    QVector<ServerPacket> takePackets();
    const QVector<ServerPacket> &packets() const { return m_packets; }
    qint64 rawBytesReceived() const { return m_rawBytes; }
    qint64 badBytes() const { return m_badBytes; }
    qint64 nowNanos() const { return m_clock.nsecsElapsed(); }
    uint16_t nextId() { return ++m_nextId ? m_nextId : ++m_nextId; }

    static int serverPacketSize(const uint8_t *data, size_t available);

private:
    bool readSome(int timeoutMs);
    void assemble();

    QProcess m_process;
    QString m_ptyPath;
    QString m_error;
    int m_fd = -1;
    QByteArray m_buffer;
    QVector<ServerPacket> m_packets;
    qint64 m_rawBytes = 0;
    qint64 m_badBytes = 0;
    QElapsedTimer m_clock;
    uint16_t m_nextId = 0;
    int m_examined = 0; // packets in m_packets already looked at by a wait
};

// Little helpers for payloads.
QByteArray u16s(std::initializer_list<uint16_t> values);
QByteArray i64le(int64_t v);
