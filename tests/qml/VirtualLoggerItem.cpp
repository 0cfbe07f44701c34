/*
 * Wraps a logger process for QML: calls go to VirtualLoggerProcess, and the item keeps its own
 * copy of the error and running state so that bindings are notified only when a value changes.
 */
#include "VirtualLoggerItem.h"

VirtualLoggerItem::VirtualLoggerItem(QObject *parent)
    : QObject(parent)
    , m_process(std::make_unique<VirtualLoggerProcess>())
{
}

VirtualLoggerItem::~VirtualLoggerItem()
{
    if (m_running)
        m_process->stop();
}

void VirtualLoggerItem::setArguments(const QStringList &arguments)
{
    if (m_arguments == arguments)
        return;
    m_arguments = arguments;
    emit argumentsChanged();
}

bool VirtualLoggerItem::start()
{
    // Arguments are read only here, so a change made while running waits for the next start.
    const bool started = m_process->start(m_arguments);
    if (m_error != m_process->lastError()) {
        m_error = m_process->lastError();
        emit lastErrorChanged();
    }
    setRunning(started);
    return started;
}

int VirtualLoggerItem::stop()
{
    // Makes a repeated stop harmless: it returns 0 without touching the process.
    if (!m_running)
        return 0;
    const int code = m_process->stop();
    setRunning(false);
    return code;
}

bool VirtualLoggerItem::freeze()
{
    return m_process->freeze();
}

bool VirtualLoggerItem::thaw()
{
    return m_process->thaw();
}

void VirtualLoggerItem::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    emit runningChanged();
}
