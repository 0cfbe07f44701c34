#include "LogSignaller.h"

namespace {
// Static initialisation runs on the main thread, so the instance belongs to it.
LogSignaller g_instance;
} // namespace

LogSignaller::LogSignaller(QObject *parent)
    : QObject(parent)
{
}

LogSignaller *LogSignaller::instance()
{
    return &g_instance;
}

void LogSignaller::logMessageSlot(QtMsgType severity, QString message)
{
    emit logMessage(severity, message);
}
