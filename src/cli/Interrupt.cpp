/*
 * The handler touches only a sig_atomic_t on the first signal; code that polls requested() does
 * the real work.
 */
#include "Interrupt.h"

#include <csignal>

namespace Cli::Interrupt {

namespace {

volatile std::sig_atomic_t flag = 0;

extern "C" void onSignal(int signal)
{
    if (flag) {
        // The default action comes back first, or the raised signal would re-enter this handler.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    flag = 1;
}

} // namespace

void install()
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
}

bool requested()
{
    return flag != 0;
}

void reset()
{
    flag = 0;
}

} // namespace Cli::Interrupt
