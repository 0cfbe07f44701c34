/*
 * Turns a termination signal into an ordinary quit: onSignal() writes a byte to a pipe, and the
 * notifier set up by install() wakes the event loop, which reads it and calls quit().
 */
#include "QuitOnSignal.h"

#include <QCoreApplication>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace QuitOnSignal {

#ifdef Q_OS_UNIX

namespace {

int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_requests = 0;

void onSignal(int signal)
{
    // The first signal sees 0 and goes on to the pipe; the next sees 1 and takes the default
    // action, which ends a shutdown that hangs.
    if (g_requests++ > 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

void install(QCoreApplication &app)
{
    // A repeated call finds the pipe open and changes nothing.
    if (g_pipe[0] >= 0 || ::pipe(g_pipe) != 0)
        return;
    // Keeps started programs from inheriting the pipe.
    for (const int fd : g_pipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_pipe[0], &byte, 1);
        notifier->setEnabled(false);
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}
#else
// Windows ends a program through its window or the console's close event.
void install(QCoreApplication &) {}
#endif

} // namespace QuitOnSignal
