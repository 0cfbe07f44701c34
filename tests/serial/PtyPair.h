#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal pair whose master side plays the device. The slave side is left closed for the
// code under test to open by path.
class PtyPair {
public:
    PtyPair()
    {
        int slave = -1;
        char name[128] = {};
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0) {
            m_master = -1;
            return;
        }
        m_slavePath = QString::fromLocal8Bit(name);
        ::close(slave);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() { closeMaster(); }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    // The far side closes: the device vanishes.
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    // True while nobody has the slave side open.
    bool slaveClosed() const
    {
        pollfd p {m_master, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }

    // The line speed the slave side configured, as the device sees it.
    speed_t speed() const
    {
        termios t {};
        ::tcgetattr(m_master, &t);
        return ::cfgetospeed(&t);
    }

    bool write(const QByteArray &bytes) const
    {
        return ::write(m_master, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }

    // Everything the slave side sent within timeoutMs, waiting until at least `want` bytes came.
    QByteArray read(int want, int timeoutMs) const
    {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (out.size() < want && timer.elapsed() < timeoutMs) {
            pollfd p {m_master, POLLIN, 0};
            if (::poll(&p, 1, 20) == 1 && (p.revents & POLLIN)) {
                char buffer[256];
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n > 0)
                    out.append(buffer, static_cast<int>(n));
            }
        }
        return out;
    }

private:
    int m_master = -1;
    QString m_slavePath;
};
