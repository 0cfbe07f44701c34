/*
 * Drives a child process through its pipes and POSIX signals. start() launches it and polls its
 * standard output, the signal methods act on its process id, and stop() ends it. The destructor
 * stops a child that still runs.
 */
#include "VirtualLoggerProcess.h"

#include <QElapsedTimer>
#include <csignal>

VirtualLoggerProcess::VirtualLoggerProcess()
    : m_dir(QDir::tempPath() + QStringLiteral("/vantrel-e2e-XXXXXX"))
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

VirtualLoggerProcess::~VirtualLoggerProcess()
{
    if (m_process.state() != QProcess::NotRunning)
        stop();
}

QString VirtualLoggerProcess::executable()
{
    return QStringLiteral(VANTREL_VLOGGER_PATH);
}

bool VirtualLoggerProcess::start(const QStringList &flags)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    m_process.start(executable(),
        QStringList {QStringLiteral("--link"), portPath(), QStringLiteral("--exit-on-stdin-eof")} + flags);
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("could not start %1: %2").arg(executable(), m_process.errorString());
        return false;
    }
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Output can arrive in pieces, so they are joined until a newline; the short waits let the
    // loop notice an early exit.
    while (!out.contains('\n') && clock.elapsed() < 5000 && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
        out += m_process.readAllStandardOutput();
    }
    if (!out.startsWith("VIRTUAL-LOGGER READY ")) {
        m_error = QStringLiteral("no READY line: %1 %2")
                      .arg(QString::fromUtf8(out), QString::fromUtf8(m_process.readAllStandardError()));
        return false;
    }
    return true;
}

int VirtualLoggerProcess::stop()
{
    // A process held by SIGSTOP cannot react to the end of its input, so it would sit out the 5 s
    // and be killed.
    thaw();
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
        return -1;
    }
    return m_process.exitCode();
}

bool VirtualLoggerProcess::freeze()
{
    // The id is 0 when nothing runs, and kill() with 0 would signal the test's own process group.
    return m_process.processId() > 0 && ::kill(pid_t(m_process.processId()), SIGSTOP) == 0;
}

bool VirtualLoggerProcess::unplug()
{
    return m_process.processId() > 0 && ::kill(pid_t(m_process.processId()), SIGUSR1) == 0;
}

bool VirtualLoggerProcess::thaw()
{
    return m_process.processId() > 0 && ::kill(pid_t(m_process.processId()), SIGCONT) == 0;
}

QByteArray VirtualLoggerProcess::standardError()
{
    // Reading drains the pipe, so the text is accumulated for later calls.
    m_stderr += m_process.readAllStandardError();
    return m_stderr;
}
