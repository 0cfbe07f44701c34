/*
 * Wires the simulator's parts together and runs them from one loop. Each round services the
 * transport, advances whichever of firmware or bootloader is active, then sleeps in ppoll until
 * the nearest deadline, a signal or input. Received bytes go through a sink to the active layer,
 * and the replies leave through the same transport. Signal handlers only set flags, which the loop
 * reads at the top of a round. Saved state, flash and port must be set up in that order before the
 * first boot, and the flash is saved after the loop ends.
 */
#include "VirtualLogger.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace {

// A handler may interrupt any instruction, so it does no more than write these flags; volatile
// makes the loop read them afresh each round.
volatile sig_atomic_t g_quit = 0;
volatile sig_atomic_t g_unplug = 0;

void onSignal(int)
{
    g_quit = 1;
}

// SIGUSR1 pulls the cable at once (and --replug-after puts it back), so a test can choose the moment.
void onUnplugSignal(int)
{
    g_unplug = 1;
}

int64_t monotonicNanos()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before the multiplication, so a 32-bit time_t cannot overflow: 3 s and 500 ns give
    // 3000000500.
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t wallClockNanos()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

// Members are built in declaration order, so the baud lambda is created before m_transport exists;
// makeBootloader may keep it but must not call it. It yields 0 when pacing is off.
VirtualLogger::VirtualLogger(const Options &options)
    : m_options(options)
    , m_start(monotonicNanos())
    , m_store(options.statePath)
    , m_clock(std::make_unique<LoggerClock>(wallClockNanos(), options.clockOffsetSeconds, options.ppm))
    , m_magnet(options.magnet)
    , m_flash(options.flash.enabled ? std::unique_ptr<FlashModel>(std::make_unique<FilesystemFlash>(options.flash))
                                    : std::unique_ptr<FlashModel>(std::make_unique<AbsentFlash>()))
    , m_bootloader(makeBootloader(options, [this] { return m_options.transport.pace ? m_transport.lastBaud() : 0; }))
    , m_transport(options.transport)
{
    // Made last because it is handed the other parts; being the last pointer declared, it is also
    // destroyed before them.
    m_firmware
        = std::make_unique<Firmware>(m_options.firmware, *m_clock, m_magnet, *m_flash, m_store, m_transport);
}

int64_t VirtualLogger::now() const
{
    return monotonicNanos() - m_start;
}

int VirtualLogger::run()
{
    // Signals are only delivered inside ppoll, so the loop never misses one between its checks.
    sigset_t blocked, waitMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    // waitMask starts as the mask inherited from the parent process; removing the four signals
    // lets them through during ppoll even if the parent had blocked them.
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGHUP);
    sigdelset(&waitMask, SIGUSR1);
    struct sigaction sa { };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    struct sigaction unplugAction { };
    unplugAction.sa_handler = onUnplugSignal;
    sigemptyset(&unplugAction.sa_mask);
    sigaction(SIGUSR1, &unplugAction, nullptr);
    // Writing to a pipe whose reader has gone then fails with an error instead of killing the
    // process before the flash is saved.
    std::signal(SIGPIPE, SIG_IGN);

    QString error;
    if (!m_store.load(&error)) {
        std::fprintf(stderr, "virtual-logger: %s\n", qPrintable(error));
        return 1;
    }
    if (auto *fs = dynamic_cast<FilesystemFlash *>(m_flash.get())) {
        if (!fs->initialize(m_clock->epochAt(now()), &error)) {
            std::fprintf(stderr, "virtual-logger: %s\n", qPrintable(error));
            return 1;
        }
    }
    if (!m_transport.plugIn(now(), &error)) {
        std::fprintf(stderr, "virtual-logger: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("VIRTUAL-LOGGER READY %s\n", qPrintable(m_transport.slavePath()));
    // Standard output to a pipe is block-buffered, so without the flush a program waiting for this
    // line would not see it.
    std::fflush(stdout);

    if (m_options.bootloader.startInBootloader) {
        m_mode = Mode::Bootloader;
        m_bootloader->enter(now());
    } else {
        m_firmware->boot(now());
    }

    // The mode is looked up on each call, so one sink serves both layers across switches.
    auto sink = [this](const uint8_t *data, size_t size) {
        if (m_mode == Mode::Firmware)
            m_firmware->receive(data, size, now());
        else
            m_bootloader->receive(data, size, now(), m_transport);
    };

    while (!g_quit) {
        int64_t t = now();
        if (g_unplug) {
            g_unplug = 0;
            m_transport.unplug(t);
        }
        m_transport.service(t);
        // takeOpened() stands first so that the event is consumed in bootloader mode too;
        // otherwise an old opening would be reported once the firmware runs again.
        if (m_transport.takeOpened() && m_mode == Mode::Firmware)
            m_firmware->portOpened(t);
        if (m_mode == Mode::Firmware) {
            m_firmware->advance(t);
            if (m_firmware->takeBootloaderRequest()) {
                m_mode = Mode::Bootloader;
                m_bootloader->enter(t);
            }
        } else if (!m_bootloader->advance(t, m_transport)) {
            m_mode = Mode::Firmware;
            m_firmware->boot(t);
        }
        // Serviced again because the layer above may have sent output or changed mode since the
        // first pass; the deadlines below are read after that.
        m_transport.service(t);

        int64_t deadline = std::min(m_transport.nextDeadline(t),
            m_mode == Mode::Firmware ? m_firmware->nextDeadline() : m_bootloader->nextDeadline());
        // A deadline already past gives 0, so ppoll returns at once; one 3 s away is cut to 1 s,
        // and the next round works out the rest. 250 ms splits into 0 s and 250000000 ns.
        const int64_t wait = std::clamp<int64_t>(deadline - t, 0, 1000000000);
        timespec timeout {time_t(wait / 1000000000), long(wait % 1000000000)};

        pollfd fds[2];
        nfds_t n = 0;
        // Positions vary: while there is no master descriptor, standard input takes slot 0. An
        // index of -1 means not polled.
        int masterIndex = -1;
        int stdinIndex = -1;
        if (m_transport.pollFd() >= 0) {
            masterIndex = int(n);
            fds[n++] = pollfd {m_transport.pollFd(), m_transport.pollEvents(), 0};
        }
        if (m_options.exitOnStdinEof) {
            stdinIndex = int(n);
            fds[n++] = pollfd {STDIN_FILENO, POLLIN, 0};
        }
        const int r = ppoll(fds, n, &timeout, &waitMask);
        if (r < 0) {
            // The usual result of a signal; `continue` goes back to the g_quit test, skipping the
            // revents, which are not valid after an error.
            if (errno == EINTR)
                continue;
            std::perror("virtual-logger: ppoll");
            break;
        }
        // ppoll may have slept for up to a second, so the time from the top of the round is stale.
        t = now();
        if (stdinIndex >= 0 && fds[stdinIndex].revents) {
            char buffer[256];
            // Input is read and dropped, since unread bytes would make every ppoll return at once.
            // Only end of file or a real error ends the run.
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                break;
        }
        if (masterIndex >= 0 && fds[masterIndex].revents)
            m_transport.handleEvents(fds[masterIndex].revents, t, sink);
    }
    m_transport.shutdown();
    // Also reached after a ppoll failure. The cast gives null when flash is disabled; m_store
    // needs no step here because it writes its file on every change.
    if (auto *fs = dynamic_cast<FilesystemFlash *>(m_flash.get())) {
        if (!fs->save(&error)) {
            std::fprintf(stderr, "virtual-logger: %s\n", qPrintable(error));
            return 1;
        }
    }
    return 0;
}
