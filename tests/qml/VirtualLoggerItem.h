#pragma once

#include "VirtualLoggerProcess.h"

#include <QObject>
#include <QStringList>
#include <memory>

// VirtualLogger in QML (module VantrelTest): one virtual logger process for a test, started with
// `arguments` on a port in its own temporary folder.
class VirtualLoggerItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList arguments READ arguments WRITE setArguments NOTIFY argumentsChanged)
    Q_PROPERTY(QString portPath READ portPath CONSTANT)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    explicit VirtualLoggerItem(QObject *parent = nullptr);
    ~VirtualLoggerItem() override;

    QStringList arguments() const { return m_arguments; }
    void setArguments(const QStringList &arguments);
    QString portPath() const { return m_process->portPath(); }
    QString lastError() const { return m_error; }
    bool running() const { return m_running; }

    // Waits for the READY line (up to 5 s).
    Q_INVOKABLE bool start();
    // The exit code, -1 when it had to be killed.
    Q_INVOKABLE int stop();
    Q_INVOKABLE bool freeze();
    Q_INVOKABLE bool thaw();
    Q_INVOKABLE bool unplug() { return m_process->unplug(); }
    // What it wrote on standard error so far (with --verbose: each packet, each sector read).
    Q_INVOKABLE QString standardError() { return QString::fromUtf8(m_process->standardError()); }
    Q_INVOKABLE QString filePath(const QString &name) const { return m_process->filePath(name); }

signals:
    void argumentsChanged();
    void lastErrorChanged();
    void runningChanged();

private:
    void setRunning(bool running);

    std::unique_ptr<VirtualLoggerProcess> m_process;
    QStringList m_arguments;
    QString m_error;
    bool m_running = false;
};
