/*
 * Sends Qt's messages to standard error, each with the seconds since install() and a severity tag;
 * critical and fatal ones get through even while hidden.
 */
#include "LibraryLog.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <cstdio>

namespace Cli::LibraryLog {

namespace {

std::atomic<bool> visible {false};
QElapsedTimer sinceStart;

void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (!visible.load() && type != QtCriticalMsg && type != QtFatalMsg)
        return;
    // Fatal messages share the last tag.
    const char *tag = type == QtDebugMsg ? "debug"
        : type == QtInfoMsg              ? "info"
        : type == QtWarningMsg           ? "warning"
                                         : "critical";
    std::fprintf(stderr, "%9.3f %s %s\n", sinceStart.elapsed() / 1000.0, tag, message.toUtf8().constData());
}

} // namespace

void install()
{
    // The timer starts before the handler is in place, since each printed line reads it.
    sinceStart.start();
    qInstallMessageHandler(handler);
}

void setVisible(bool show)
{
    visible.store(show);
}

} // namespace Cli::LibraryLog
