/*
 * Runs the simulator as a child process and talks to it over its pseudo-terminal. start() must
 * succeed before the open() without arguments, because the READY line supplies the path. Received
 * bytes go from readSome() into m_buffer, assemble() cuts them into checked packets in m_packets,
 * and waitFor() walks those with the cursor m_examined. There is no reader thread: bytes are taken
 * in while a wait, a pump or a stalled write is running.
 */
#include "LoggerClient.h"

#include "LittleEndian.h"
#include "PacketFraming.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using Network::PacketType;

uint16_t ServerPacket::type() const
{
    return u16(0);
}
uint16_t ServerPacket::requestId() const
{
    return u16(6);
}
// Reads little-endian and gives 0 when the field would run past the end. The empty packet returned
// on a time-out therefore has type 0 and request id 0. The offset must not be negative.
uint16_t ServerPacket::u16(int offset) const
{
    return offset + 2 <= bytes.size()
        ? LittleEndian::readU16(reinterpret_cast<const uint8_t *>(bytes.constData()) + offset)
        : 0;
}
uint32_t ServerPacket::u32(int offset) const
{
    return offset + 4 <= bytes.size()
        ? LittleEndian::readU32(reinterpret_cast<const uint8_t *>(bytes.constData()) + offset)
        : 0;
}
int64_t ServerPacket::i64(int offset) const
{
    return offset + 8 <= bytes.size()
        ? LittleEndian::readI64(reinterpret_cast<const uint8_t *>(bytes.constData()) + offset)
        : 0;
}

// Low byte first: 0x1234 becomes 34 12.
QByteArray u16s(std::initializer_list<uint16_t> values)
{
    QByteArray b;
    for (uint16_t v : values) {
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    }
    return b;
}

QByteArray i64le(int64_t v)
{
    QByteArray b(8, '\0');
    LittleEndian::writeI64(reinterpret_cast<uint8_t *>(b.data()), v);
    return b;
}

// Packet arrival times and nowNanos() both count from this moment, so they can be compared with
// each other.
LoggerClient::LoggerClient()
{
    m_clock.start();
}

// Closing standard input is the request to exit, since start() passes --exit-on-stdin-eof. A
// process still running after two seconds is killed, so a hung simulator can't hold up the test
// run for long.
LoggerClient::~LoggerClient()
{
    close();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

QString LoggerClient::executable()
{
    return QStringLiteral(VANTREL_VLOGGER_PATH);
}

bool LoggerClient::start(const QStringList &flags)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start(executable(), QStringList(flags) << QStringLiteral("--exit-on-stdin-eof"));
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("did not start: ") + m_process.errorString();
        return false;
    }
    QElapsedTimer t;
    t.start();
    // waitForReadyRead() may return with half a line, so the loop asks for a whole one. It also
    // ends when the process exits, which reports a simulator that fails at startup without sitting
    // out the five seconds.
    while (!m_process.canReadLine() && t.elapsed() < 5000 && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(100);
    const QByteArray line = m_process.readLine().trimmed();
    const QByteArray prefix = "VIRTUAL-LOGGER READY ";
    if (!line.startsWith(prefix)) {
        m_error = QStringLiteral("no READY line, got \"%1\"; stderr: %2")
                      .arg(QString::fromUtf8(line), QString::fromUtf8(m_process.readAllStandardError()));
        return false;
    }
    m_ptyPath = QString::fromUtf8(line.mid(prefix.size()));
    return true;
}

// A result of -1 means the process did not end within three seconds and was killed; otherwise it
// is the process's own exit code.
int LoggerClient::stop()
{
    close();
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
        return -1;
    }
    return m_process.exitCode();
}

bool LoggerClient::open(const QString &path, unsigned baud)
{
    close();
    // O_NONBLOCK is what lets readSome() read until nothing is left and writeRaw() notice a full
    // line. O_NOCTTY keeps the terminal from becoming the controlling one of the test process.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    termios t {};
    tcgetattr(m_fd, &t);
    cfmakeraw(&t);
    // A baud of 0 leaves the line's speed as it was found.
    if (baud) {
        cfsetospeed(&t, speed_t(baud));
        cfsetispeed(&t, speed_t(baud));
    }
    tcsetattr(m_fd, TCSANOW, &t);
    // Half a packet from an earlier connection must not be joined to the first bytes of this one.
    // Packets already assembled are kept.
    m_buffer.clear();
    return true;
}

bool LoggerClient::open()
{
    return open(m_ptyPath, B115200);
}

void LoggerClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool LoggerClient::writeRaw(const QByteArray &bytes)
{
    qint64 done = 0;
    QElapsedTimer t;
    t.start();
    while (done < bytes.size() && t.elapsed() < 2000) {
        const ssize_t w = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (w > 0) {
            done += w;
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The line is full. Reading meanwhile drains the simulator's output, so the two ends
            // can't block each other with full buffers. Packets that this pump looks at are passed
            // over by later waits.
            pump(1);
            continue;
        }
        return false;
    }
    return done == bytes.size();
}

QByteArray LoggerClient::packet(PacketType type, uint16_t requestId, const QByteArray &payload)
{
    QByteArray out(int(Network::PacketBase::Size) + payload.size(), '\0');
    Network::buildPacket(reinterpret_cast<uint8_t *>(out.data()), type, requestId,
        reinterpret_cast<const uint8_t *>(payload.constData()), size_t(payload.size()));
    return out;
}

bool LoggerClient::send(PacketType type, uint16_t requestId, const QByteArray &payload)
{
    return writeRaw(packet(type, requestId, payload));
}

// Returns the whole packet's size, -1 when more bytes are needed to tell, or 0 when no known
// packet starts here. At least one byte must be available. For example, command 0x7A with a length
// field of 300 gives 17 + 300 = 317.
int LoggerClient::serverPacketSize(const uint8_t *d, size_t available)
{
    // Sizes of the logger's packets (fixed size, and the offset of a u16 length to add).
    struct Rule {
        uint8_t command;
        int fixed;
        int lengthAt;
    };
    static const Rule rules[] = {
        {0x0A, 8, 6},
        {0x21, 8, 0},
        {0x30, 10, 0},
        {0x40, 8, 0},
        {0x41, 116, 0},
        {0x42, 8, 0},
        {0x43, 8, 0},
        {0x45, 14, 0},
        {0x46, 16, 0},
        {0x47, 8, 0},
        {0x48, 536, 0},
        {0x49, 72, 0},
        {0x4A, 8, 0},
        {0x4B, 8, 0},
        {0x4C, 8, 0},
        {0x4D, 44, 0},
        {0x4E, 12, 0},
        {0x4F, 10, 0},
        {0x50, 10, 0},
        {0x51, 138, 0},
        {0x52, 14, 0},
        {0x53, 10, 0},
        {0x54, 12, 0},
        {0x55, 60, 0},
        {0x56, 8, 0},
        {0x57, 12, 0},
        {0x59, 8, 0},
        {0x5A, 542, 0},
        {0x61, 12, 8},
        {0x62, 12, 8},
        {0x65, 12, 8},
        {0x6D, 44, 0},
        {0x6E, 12, 0},
        {0x72, 14, 0},
        {0x73, 10, 0},
        {0x77, 12, 0},
        {0x7A, 17, 8},
    };
    if (available < 2 || d[0] != 'S')
        return d[0] == 'S' ? -1 : 0;
    for (const Rule &r : rules) {
        if (r.command != d[1])
            continue;
        // Offset 0 can mean "no length field" because the packet type always sits there.
        if (!r.lengthAt)
            return r.fixed;
        if (available < size_t(r.lengthAt + 2))
            return -1;
        return r.fixed + LittleEndian::readU16(d + r.lengthAt);
    }
    return 0;
}

// Cuts as many whole packets as the buffer holds and leaves an unfinished tail for the next read.
// The checks for missing bytes come before verifyPacket(), which needs the complete packet.
void LoggerClient::assemble()
{
    int pos = 0;
    const auto *d = reinterpret_cast<const uint8_t *>(m_buffer.constData());
    while (pos < m_buffer.size()) {
        const int size = serverPacketSize(d + pos, size_t(m_buffer.size() - pos));
        if (size < 0)
            break; // wait for the length
        // A length beyond the largest packet is refused at once, not waited for (after a lost
        // byte it may be any number).
        if (size > 0 && size <= 560 && pos + size > m_buffer.size())
            break; // wait for more
        if (size == 0 || size > 560 || !Network::verifyPacket(d + pos, size_t(size))) {
            // Only one byte is dropped, not the supposed packet, because a real packet may begin
            // inside it. The counter thus counts skipped bytes, not damaged packets.
            ++m_badBytes;
            ++pos;
            continue;
        }
        ServerPacket p;
        p.bytes = m_buffer.mid(pos, size);
        p.arrivalNanos = m_clock.nsecsElapsed();
        m_packets.append(p);
        pos += size;
    }
    m_buffer.remove(0, pos);
}

// Waits up to timeoutMs for the first bytes, then takes all that is there without waiting again.
// Returns true if something was read, even if it completed no packet.
bool LoggerClient::readSome(int timeoutMs)
{
    if (m_fd < 0)
        return false;
    pollfd p {m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char chunk[4096];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        m_rawBytes += n;
        m_buffer.append(chunk, int(n));
        any = true;
    }
    assemble();
    return any;
}

ServerPacket LoggerClient::waitFor(const std::function<bool(const ServerPacket &)> &until, int ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        while (m_examined < m_packets.size()) {
            // The cursor moves before the test, so an accepted packet is not offered again. It
            // stays in m_packets until takePackets().
            const ServerPacket &p = m_packets[m_examined++];
            if (until && until(p))
                return p;
        }
        const qint64 left = ms - t.elapsed();
        if (left <= 0)
            return {};
        readSome(int(std::min<qint64>(left, 20)));
    }
}

// Other packets met on the way are used up for later waits. If responses 1 and 2 have arrived in
// that order, waiting for 2 first makes a later wait for 1 time out.
ServerPacket LoggerClient::waitForResponse(PacketType type, uint16_t requestId, int ms)
{
    return waitFor(
        [&](const ServerPacket &p) { return p.type() == uint16_t(type) && p.requestId() == requestId; }, ms);
}

ServerPacket LoggerClient::request(
    PacketType type, const QByteArray &payload, PacketType responseType, int ms)
{
    const uint16_t id = nextId();
    // A failed write gives the same empty packet as a time-out, but at once.
    if (!send(type, id, payload))
        return {};
    return waitForResponse(responseType, id, ms);
}

void LoggerClient::pump(int ms)
{
    // A null predicate accepts nothing, so the wait runs its full time and marks what arrives as
    // looked at.
    waitFor(nullptr, ms);
}

QVector<ServerPacket> LoggerClient::takePackets()
{
    QVector<ServerPacket> p;
    p.swap(m_packets);
    // Without this reset the next packets, up to the old index, would be passed over by the waits.
    m_examined = 0;
    return p;
}
