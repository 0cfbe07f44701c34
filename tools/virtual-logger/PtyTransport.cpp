/*
 * Plays the device end of a serial cable on the master side of a pseudo-terminal. The port moves
 * from Unplugged through Closed (no program has the slave open) and Opening to Open, and falls
 * back on a hang-up, an error or a simulated unplugging. The caller's event loop drives it: it
 * polls pollFd() for pollEvents() until nextDeadline(), then calls handleEvents() and service().
 * Received bytes pass the fault generator and go to the sink; send() only queues, and
 * writePending() drains the queue, at line speed if pacing is on. Times are nanoseconds supplied
 * by the caller.
 */
#include "PtyTransport.h"

#include "PtyBaud.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyTransport::PtyTransport(const Config &config)
    : m_config(config)
    , m_inFaults(config.drop, config.corrupt, config.seed, 10)
    , m_outFaults(config.drop, config.corrupt, config.seed, 11)
{
    // A negative value means no timed unplugging. The delay is used as an absolute time, so the
    // caller's clock has to count from the start: 5000000000 unplugs when `now` reaches 5 s.
    if (m_config.unplugAfterNanos >= 0)
        m_unplugAt = m_config.unplugAfterNanos;
}

PtyTransport::~PtyTransport()
{
    shutdown();
}

void PtyTransport::note(const QString &text) const
{
    std::fprintf(stderr, "virtual-logger: %s\n", qPrintable(text));
}

bool PtyTransport::plugIn(int64_t now, QString *error)
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        *error = QStringLiteral("cannot open a pseudo-terminal: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const char *name = ptsname(master);
    m_slavePath = QString::fromLocal8Bit(name ? name : "");
    // A serial adapter has no line discipline: no echo, no line editing, no character mapping.
    termios t {};
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    // With our slave descriptor closed, the master reports a hang-up until the utility opens it.
    ::close(slave);
    // readAll() reads until the kernel has nothing left, which on a blocking descriptor would hang
    // the program.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    m_master = master;
    m_state = PortState::Closed;
    m_nextCheck = now;
    m_queue.clear();
    m_head = 0;
    m_writeBlocked = false;
    // A failed link undoes the whole step, so the port is never left open without the path the
    // user asked for.
    if (!placeLink(error)) {
        ::close(m_master);
        m_master = -1;
        m_state = PortState::Unplugged;
        return false;
    }
    return true;
}

bool PtyTransport::placeLink(QString *error)
{
    if (m_config.linkPath.isEmpty())
        return true;
    const QFileInfo existing(m_config.linkPath);
    // exists() follows links, so a dangling link counts as absent and is replaced, while a real
    // file or folder is kept.
    if (existing.exists() && !existing.isSymLink()) {
        *error = QStringLiteral("refusing to replace %1: it is not a symbolic link").arg(m_config.linkPath);
        return false;
    }
    // Placed under a temporary name and renamed over the old link, so the path never dangles. The
    // temporary name is hidden (a leading dot), so that a program watching the folder (a by-id
    // folder) never takes it for a port of its own.
    const QByteArray path = QFile::encodeName(m_config.linkPath);
    // The temporary link lies in the same folder, which rename() needs to swap it in as one step.
    // For "/tmp/logger" and process 42 it is "/tmp/.logger.tmp-42".
    const QFileInfo link(m_config.linkPath);
    const QByteArray temp = QFile::encodeName(link.path()) + "/." + QFile::encodeName(link.fileName()) + ".tmp-"
        + QByteArray::number(getpid());
    ::unlink(temp.constData());
    if (::symlink(QFile::encodeName(m_slavePath).constData(), temp.constData()) != 0
        || ::rename(temp.constData(), path.constData()) != 0) {
        *error = QStringLiteral("cannot place the link %1: %2")
                     .arg(m_config.linkPath, QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

void PtyTransport::removeLink()
{
    if (m_config.linkPath.isEmpty() || m_slavePath.isEmpty())
        return;
    // Only our own link: another simulator may have taken the path over.
    if (QFileInfo(m_config.linkPath).isSymLink() && QFile::symLinkTarget(m_config.linkPath) == m_slavePath)
        ::unlink(QFile::encodeName(m_config.linkPath).constData());
}

void PtyTransport::unplug(int64_t now)
{
    if (m_state == PortState::Unplugged)
        return;
    // Done while the master is still open. Once it is closed the kernel may hand the same slave
    // name to another process, and the comparison in removeLink() could match a link that is not
    // ours.
    removeLink();
    ::close(m_master);
    m_master = -1;
    m_state = PortState::Unplugged;
    m_queue.clear();
    m_head = 0;
    m_writeBlocked = false;
    // A negative delay counts as 0; service() then plugs in again in the same call that unplugged.
    m_replugAt = now + std::max<int64_t>(m_config.replugAfterNanos, 0);
    note(QStringLiteral("unplugged %1").arg(m_slavePath));
}

void PtyTransport::shutdown()
{
    // Unlike unplug() this schedules no return. The descriptor check makes a second call, such as
    // the destructor's, harmless.
    if (m_master >= 0) {
        removeLink();
        ::close(m_master);
        m_master = -1;
    }
    m_state = PortState::Unplugged;
}

int PtyTransport::pollFd() const
{
    // A master without an open slave reports a hang-up continuously, which would make the caller's
    // poll() return at once each time. poll() skips -1, and service() looks for an opener at
    // intervals instead.
    return (m_state == PortState::Opening || m_state == PortState::Open) ? m_master : -1;
}

short PtyTransport::pollEvents() const
{
    short events = 0;
    // Stops taking requests while many answers are still unsent, so a slow reader holds back its
    // own input.
    if (pendingBytes() < InputHoldBytes)
        events |= POLLIN;
    // Asked for only after a write found the buffer full; a writable descriptor would otherwise
    // wake the loop constantly.
    if (m_writeBlocked)
        events |= POLLOUT;
    return events;
}

void PtyTransport::markClosed(const char *why)
{
    if (m_state != PortState::Open && m_state != PortState::Opening)
        return;
    m_state = PortState::Closed;
    m_queue.clear();
    m_head = 0;
    m_writeBlocked = false;
    m_lineIdle = true;
    // Drops what the departed program left in the kernel's buffers, so that it does not reach the
    // next one.
    tcflush(m_master, TCIOFLUSH);
    if (m_config.verbose)
        note(QStringLiteral("port closed (%1)").arg(QLatin1String(why)));
}

void PtyTransport::readAll(const Sink &sink)
{
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            // Works in place and returns how many bytes survive, possibly none, in which case the
            // sink is not called.
            const size_t kept = m_inFaults.apply(buffer, size_t(n));
            if (kept)
                sink(buffer, kept);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // EIO (or end of file): the last descriptor of the slave side was closed.
        markClosed(n == 0 ? "end of file" : "EIO");
        return;
    }
}

void PtyTransport::handleEvents(short revents, int64_t now, const Sink &sink)
{
    if (m_state != PortState::Open && m_state != PortState::Opening)
        return;
    if (revents & POLLOUT)
        m_writeBlocked = false;
    // Reads on a hang-up too, so that bytes sent just before the program closed the port are still
    // delivered.
    if (revents & (POLLIN | POLLHUP | POLLERR))
        readAll(sink);
    if ((revents & (POLLHUP | POLLERR | POLLNVAL)) && m_state != PortState::Closed)
        markClosed("hang-up");
    if (m_state == PortState::Open)
        writePending(now);
}

bool PtyTransport::takeOpened()
{
    // Reports each opening once: reading the flag clears it.
    const bool r = m_opened;
    m_opened = false;
    return r;
}

void PtyTransport::service(int64_t now)
{
    if (m_unplugAt >= 0 && now >= m_unplugAt) {
        m_unplugAt = -1;
        unplug(now);
    }
    if (m_state == PortState::Unplugged) {
        if (m_replugAt >= 0 && now >= m_replugAt) {
            // Cleared before the attempt, so a failure is noted once and not repeated on each
            // call.
            m_replugAt = -1;
            QString error;
            if (plugIn(now, &error))
                note(QStringLiteral("plugged in again at %1").arg(m_slavePath));
            else
                note(error);
        }
        return;
    }
    if (m_state == PortState::Closed && now >= m_nextCheck) {
        m_nextCheck = now + ClosedCheckNanos;
        pollfd p {m_master, POLLIN, 0};
        // The absence of a hang-up is the sign that a program holds the slave open.
        if (::poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP)) {
            m_state = PortState::Opening;
            m_openingSince = now;
            // Lets the Opening check below run in this same call.
            m_nextCheck = now;
        }
    }
    if (m_state == PortState::Opening && now >= m_nextCheck) {
        m_nextCheck = now + OpeningCheckNanos;
        termios t {};
        // While echo is on, bytes written to the master come back as input, so sending waits for
        // raw mode, or at most OpeningSettleNanos.
        const bool raw = tcgetattr(m_master, &t) == 0 && !(t.c_lflag & (ICANON | ECHO));
        if (raw || now - m_openingSince >= OpeningSettleNanos) {
            m_state = PortState::Open;
            m_opened = true;
            m_lineFreeAt = double(now);
            if (m_config.verbose)
                note(QStringLiteral("port opened"));
        }
    }
    if (m_state == PortState::Open)
        writePending(now);
}

void PtyTransport::writePending(int64_t now)
{
    while (pendingBytes() > 0 && !m_writeBlocked && m_state == PortState::Open) {
        size_t allowed = pendingBytes();
        double nanosPerByte = 0.0;
        if (m_config.pace) {
            // Read again on each pass because the program may change the rate at any time. With 0
            // the write goes out unpaced.
            m_lastBaud = PtyBaud::outputBaud(m_master);
            if (m_lastBaud > 0) {
                // Ten bits a byte times 1e9 ns: 115200 baud gives about 86806 ns per byte.
                nanosPerByte = 1e10 / double(m_lastBaud);
                // An idle line earns no credit for the time it was silent. A busy one may lag by
                // up to PaceCatchUpNanos, so a late wake-up is made good without a large burst.
                m_lineFreeAt = std::max(m_lineFreeAt, double(m_lineIdle ? now : now - PaceCatchUpNanos));
                m_lineIdle = false;
                if (m_lineFreeAt > double(now))
                    return;
                // What the line owes since it became free, and at least one slice; the slice's
                // line time then passes before the next write, so the average rate holds.
                const size_t due = size_t((double(now) - m_lineFreeAt) / nanosPerByte) + 1;
                const size_t slice = std::max<size_t>(1, size_t(double(PaceSliceNanos) / nanosPerByte));
                // At 115200 baud a line free for 1 ms owes 11 + 1 = 12 bytes. Writing them moves
                // m_lineFreeAt about 0.04 ms past now, and the next pass returns.
                allowed = std::min(allowed, std::max(due, slice));
            }
        }
        const ssize_t w = ::write(m_master, m_queue.data() + m_head, allowed);
        if (w > 0) {
            m_head += size_t(w);
            m_lineFreeAt += double(w) * nanosPerByte;
            if (m_head == m_queue.size()) {
                m_queue.clear();
                m_head = 0;
                m_lineIdle = true;
            }
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Ends the loop until handleEvents() sees POLLOUT.
            m_writeBlocked = true;
            return;
        }
        markClosed("write error");
        return;
    }
}

int64_t PtyTransport::nextDeadline(int64_t now) const
{
    // INT64_MAX tells the caller that no timer is running.
    int64_t d = INT64_MAX;
    if (m_unplugAt >= 0)
        d = std::min(d, m_unplugAt);
    switch (m_state) {
    case PortState::Unplugged:
        if (m_replugAt >= 0)
            d = std::min(d, m_replugAt);
        break;
    case PortState::Closed:
    case PortState::Opening:
        d = std::min(d, std::max(now, m_nextCheck));
        break;
    case PortState::Open:
        // Rounded up, since waking a fraction early would find the line still busy and write
        // nothing. A blocked queue is woken by POLLOUT and needs no timer.
        if (pendingBytes() > 0 && !m_writeBlocked && m_config.pace && m_lastBaud > 0)
            d = std::min(d, int64_t(std::ceil(m_lineFreeAt)));
        break;
    }
    return d;
}

void PtyTransport::send(const uint8_t *data, size_t size)
{
    if (m_state != PortState::Open && m_state != PortState::Opening)
        return; // nobody is listening: the bytes fall off the end of the cable
    // Drops the whole block rather than part of it, and m_overflowed counts blocks, not bytes.
    if (pendingBytes() + size > MaxQueuedBytes) {
        ++m_overflowed;
        return;
    }
    if (m_head > 0 && m_head == m_queue.size()) {
        m_queue.clear();
        m_head = 0;
    } else if (m_head > 65536) {
        // Removes the sent part only once it exceeds 64 KB, so the remaining bytes are not moved
        // on each call.
        m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(m_head));
        m_head = 0;
    }
    const size_t at = m_queue.size();
    m_queue.insert(m_queue.end(), data, data + size);
    // Faults touch only the new bytes. If 2 of 10 are lost, kept is 8 and the queue shrinks to at
    // + 8.
    const size_t kept = m_outFaults.apply(m_queue.data() + at, size);
    m_queue.resize(at + kept);
}
