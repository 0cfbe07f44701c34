#pragma once

// The end-to-end tests' two subprocesses: the vantrel executable, and the virtual logger it talks
// to over a pseudo-terminal.

#include "FlashDamage.h"

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct CliResult {
    int code = -1;
    QString out;
    QString err;
    bool finished = false;
    QJsonObject json() const;
    // For failure messages.
    QByteArray describe() const;
};

// Runs vantrel with the arguments and waits for it (up to timeoutMs).
CliResult runVantrel(const QStringList &arguments, int timeoutMs = 60000,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

class VirtualLoggerProcess {
public:
    ~VirtualLoggerProcess();
    // Starts the simulator with these flags and waits for its READY line.
    bool start(const QStringList &flags = {});
    void stop();
    // Before start(): its standard error goes to this file (with --verbose, one line per sector
    // read, so a test can count what the utility asked for).
    void setStandardErrorFile(const QString &path) { m_process.setStandardErrorFile(path); }
    QString port() const { return m_port; }
    QString error() const { return m_error; }

private:
    QProcess m_process;
    QString m_port;
    QString m_error;
};
