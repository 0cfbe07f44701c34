#pragma once

// Termination requests (SIGTERM, SIGINT, SIGHUP) end the event loop as closing the window does, so
// that whatever the program changed on the logger is undone before it exits. The handler only
// writes to a pipe; the event loop reads it and quits. A second request ends the process at once.

class QCoreApplication;

namespace QuitOnSignal {

void install(QCoreApplication &app);

} // namespace QuitOnSignal
