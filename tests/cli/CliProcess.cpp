/*
 * Starts the two programs the tests drive and collects what they print. A vantrel run is one call
 * that blocks until the program has ended or been killed. A virtual logger runs from start() until
 * stop() or its destructor, and port() is empty until start() has found the READY line.
 */
#include "CliProcess.h"

#include <QElapsedTimer>
#include <QJsonDocument>

CliResult runVantrel(const QStringList &arguments, int timeoutMs, const QProcessEnvironment &environment)
{
    CliResult r;
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral(VANTREL_CLI_PATH), arguments);
    if (!p.waitForStarted(10000))
        return r;
    p.closeWriteChannel();
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    // A crash or the kill above gives -1, as does a program that never started, so a test that
    // expects 1 can't pass on either.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QJsonObject CliResult::json() const
{
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

QByteArray CliResult::describe() const
{
    // Both texts go in with one arg() call, so a %3 within the program's output isn't taken for a
    // placeholder.
    return QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(code).arg(out, err).toUtf8();
}

VirtualLoggerProcess::~VirtualLoggerProcess()
{
    stop();
}

bool VirtualLoggerProcess::start(const QStringList &flags)
{
    m_process.start(
        QStringLiteral(VANTREL_VLOGGER_PATH), QStringList {QStringLiteral("--exit-on-stdin-eof")} + flags);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("the virtual logger did not start");
        return false;
    }
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        m_process.waitForReadyRead(200);
        out += m_process.readAllStandardOutput();
        const int at = out.indexOf("VIRTUAL-LOGGER READY ");
        const int end = out.indexOf('\n', at);
        if (at >= 0 && end > at) {
            // 21 is the length of the READY text before the port.
            m_port = QString::fromUtf8(out.mid(at + 21, end - at - 21)).trimmed();
            return true;
        }
        if (m_process.state() != QProcess::Running)
            break;
    }
    m_error = QStringLiteral("no READY line: %1 %2")
                  .arg(QString::fromUtf8(out), QString::fromUtf8(m_process.readAllStandardError()));
    return false;
}

void VirtualLoggerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The logger was started to exit at the end of its input; killing it is the fallback.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
