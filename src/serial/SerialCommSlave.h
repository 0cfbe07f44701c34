#pragma once

#include "QxSerialPort.h"

#include <QObject>
#include <QString>

// Lives on the serial worker thread; the background jobs of SerialComm run in its context and report
// through its one signal.
class SerialCommSlave : public QObject {
    Q_OBJECT

public:
    explicit SerialCommSlave(QObject *parent = nullptr);
    ~SerialCommSlave() override;

signals:
    // End of one background job. newPortAdopt is the newly opened port, already moved to the
    // requester's thread, and the receiver owns it; nullptr when the open failed.
    void backgroundJobDone(QxSerialPort *newPortAdopt, QString error, QString portError);
};
