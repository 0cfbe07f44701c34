// The simulator's pseudo-terminal with pacing, driven with a made-up clock: output leaves in slices
// of about a millisecond of line time and keeps the baud rate on average.

#include "PtyTransport.h"

#include <QtTest>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int64_t Ms = 1000000;
constexpr double NanosPerByte = 1e10 / 115200.0; // 86.8 us

// The utility's end of the line: the slave opened raw at 115200 baud.
class SlaveEnd {
public:
    explicit SlaveEnd(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t {};
        if (m_fd >= 0 && tcgetattr(m_fd, &t) == 0) {
            cfmakeraw(&t);
            cfsetispeed(&t, B115200);
            cfsetospeed(&t, B115200);
            tcsetattr(m_fd, TCSANOW, &t);
        }
    }
    ~SlaveEnd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    // Everything that arrived so far.
    int drain()
    {
        int total = 0;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
            total += int(n);
        return total;
    }

private:
    int m_fd = -1;
};

} // namespace

class tst_PtyTransport : public QObject {
    Q_OBJECT

private slots:
    void pacedOutput_leavesInMillisecondSlicesAtTheBaudRate()
    {
        PtyTransport::Config config;
        config.pace = true;
        PtyTransport transport(config);
        QString error;
        QVERIFY2(transport.plugIn(0, &error), qPrintable(error));
        SlaveEnd slave(transport.slavePath());
        QVERIFY(slave.isOpen());
        int64_t now = 0;
        for (; transport.state() != PtyTransport::PortState::Open && now < 400 * Ms; now += Ms)
            transport.service(now);
        QCOMPARE(transport.state(), PtyTransport::PortState::Open);

        const QByteArray bytes(3000, 'x');
        transport.send(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        const int slice = int(double(PtyTransport::PaceSliceNanos) / NanosPerByte); // 11 bytes
        transport.service(now);
        QCOMPARE(slave.drain(), slice);
        // Nothing more until that slice's line time has passed; then the next slice.
        const int64_t due = transport.nextDeadline(now);
        QCOMPARE(due, now + int64_t(std::ceil(slice * NanosPerByte)));
        transport.service(due - 1);
        QCOMPARE(slave.drain(), 0);
        transport.service(due);
        QCOMPARE(slave.drain(), slice);

        // Woken on every deadline for 200 ms: the baud rate, to within a slice.
        const int64_t start = now;
        int sent = 2 * slice;
        for (now = due; now < start + 200 * Ms;) {
            now = transport.nextDeadline(now);
            transport.service(now);
            sent += slave.drain();
        }
        const double expected = double(now - start) / NanosPerByte;
        QVERIFY2(std::fabs(sent - expected) <= slice + 1, qPrintable(QStringLiteral("%1 of %2").arg(sent).arg(expected)));

        // A late wake-up catches up what the line owed (5 ms, less the slice already sent ahead),
        // in one write.
        now += 5 * Ms;
        transport.service(now);
        const int late = slave.drain();
        QVERIFY2(late >= int(4 * Ms / NanosPerByte) && late <= int(5 * Ms / NanosPerByte) + 1,
            qPrintable(QString::number(late)));
    }
};

QTEST_GUILESS_MAIN(tst_PtyTransport)
#include "tst_PtyTransport.moc"
