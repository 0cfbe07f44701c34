#pragma once

// The logger's USB serial adapter, simulated by a pseudo-terminal pair: the utility opens the
// slave path (or the --link symlink to it); the simulator keeps the master.
//
// Port states, in the order they happen:
//   Closed    nobody has the slave open (the master reports a hang-up); output is thrown away,
//             and the master is checked every 20 ms for the next open
//   Opening   someone opened it; output waits until the line is raw (or 300 ms have passed), so
//             that no echo or line editing of a half-configured terminal touches it
//   Open      bytes flow; with pacing, output leaves no faster on average than the baud rate set
//             on the slave (10 bits a byte), in slices of about a millisecond of line time. A read
//             error EIO (or a hang-up) means the utility closed the port: back to Closed.
//   Unplugged (--unplug-after) the pair is gone and the link removed; after --replug-after a new
//             pair appears behind the same link, as when a USB adapter is plugged in again.

#include "ByteOutput.h"
#include "FaultInjector.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class PtyTransport : public ByteOutput {
public:
    struct Config {
        QString linkPath;
        bool pace = false;
        double drop = 0.0;
        double corrupt = 0.0;
        uint64_t seed = 1;
        int64_t unplugAfterNanos = -1; // negative: never
        int64_t replugAfterNanos = 2000000000;
        bool verbose = false;
    };
    enum class PortState { Unplugged, Closed, Opening, Open };

    static constexpr size_t MaxQueuedBytes = 1 << 20;
    // Reading stops while this much output waits, so a slow line holds requests back in the
    // kernel's buffer instead of in ours.
    static constexpr size_t InputHoldBytes = 4096;
    static constexpr int64_t ClosedCheckNanos = 20000000;
    static constexpr int64_t OpeningCheckNanos = 10000000;
    static constexpr int64_t OpeningSettleNanos = 300000000;
    // While the line is busy, a late wake-up may catch up this much line time, so the average
    // rate holds on a loaded machine; a line that was idle starts sending from now.
    static constexpr int64_t PaceCatchUpNanos = 50000000;
    // Paced output leaves in slices of this much line time, as a USB serial adapter hands its
    // data over about once a millisecond; byte by byte, the reader would wake for every byte.
    static constexpr int64_t PaceSliceNanos = 1000000;

    explicit PtyTransport(const Config &config);
    ~PtyTransport() override;

    PtyTransport(const PtyTransport &) = delete;
    PtyTransport &operator=(const PtyTransport &) = delete;

    bool plugIn(int64_t now, QString *error);
    void unplug(int64_t now);
    void shutdown();

    QString slavePath() const { return m_slavePath; }
    PortState state() const { return m_state; }
    uint32_t lastBaud() const { return m_lastBaud; }

    // Event loop integration: the descriptor and events to poll (-1 when none), the handling of
    // what poll reported, time-driven work, and when that work is next due.
    int pollFd() const;
    short pollEvents() const;
    using Sink = std::function<void(const uint8_t *data, size_t size)>;
    void handleEvents(short revents, int64_t now, const Sink &sink);
    void service(int64_t now);
    int64_t nextDeadline(int64_t now) const;

    // True once after each transition to Open.
    bool takeOpened();

    void send(const uint8_t *data, size_t size) override;
    size_t pendingBytes() const override { return m_queue.size() - m_head; }

private:
    void markClosed(const char *why);
    void writePending(int64_t now);
    void readAll(const Sink &sink);
    bool placeLink(QString *error);
    void removeLink();
    void note(const QString &text) const;

    Config m_config;
    FaultInjector m_inFaults;
    FaultInjector m_outFaults;
    int m_master = -1;
    QString m_slavePath;
    PortState m_state = PortState::Unplugged;
    int64_t m_openingSince = 0;
    int64_t m_nextCheck = 0;
    bool m_opened = false;
    bool m_writeBlocked = false;
    double m_lineFreeAt = 0.0;
    bool m_lineIdle = true;
    uint32_t m_lastBaud = 0;
    std::vector<uint8_t> m_queue;
    size_t m_head = 0;
    uint64_t m_overflowed = 0;
    int64_t m_unplugAt = -1;
    int64_t m_replugAt = -1;
};
