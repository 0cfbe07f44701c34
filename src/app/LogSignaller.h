#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

// Carries each run-log line to the UI. The message handler may run on any thread; it invokes
// logMessageSlot on the global instance, which lives on the main thread, so logMessage is always
// emitted there.
class LogSignaller : public QObject {
    Q_OBJECT
public:
    explicit LogSignaller(QObject *parent = nullptr);

    // The one process-wide instance, constructed before main() on the main thread.
    static LogSignaller *instance();

signals:
    void logMessage(QtMsgType severity, QString message);

public slots:
    void logMessageSlot(QtMsgType severity, QString message);
};
