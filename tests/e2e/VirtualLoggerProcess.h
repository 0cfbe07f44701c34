#pragma once

// Owns one vantrel-virtual-logger for a test: started with --link to a path in its own temporary
// folder (so parallel tests never meet) and --exit-on-stdin-eof, ready once it printed its READY
// line; stopped by closing its standard input.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class VirtualLoggerProcess {
public:
    VirtualLoggerProcess();
    ~VirtualLoggerProcess();

    static QString executable();

    // Starts it with these flags and waits up to 5 s for the READY line. False, with the reason in
    // lastError(), when it does not come.
    bool start(const QStringList &flags = {});
    // Closes standard input and waits for the exit; returns the exit code (-1 if it had to be killed).
    int stop();
    // Freezes and thaws the process (SIGSTOP/SIGCONT): the port stays open, the logger falls silent.
    bool freeze();
    bool thaw();
    // Pulls the cable at once (SIGUSR1); with --replug-after the port comes back behind --link.
    bool unplug();

    // The port to open: the --link path.
    QString portPath() const { return m_dir.filePath(QStringLiteral("tty")); }
    // A path in the test's own folder.
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString lastError() const { return m_error; }
    QByteArray standardError();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
    QByteArray m_stderr;
};
