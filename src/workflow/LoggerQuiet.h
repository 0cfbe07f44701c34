#pragma once

// Stops the logger's flash writes and sample stream while its flash is read, and turns both back
// on afterwards. Each step writes the two temporaries and reads them back, so that it ends only
// once the logger has answered, and the link's model then holds the logger's own values.
//
//   Normal -quiet()-> Quieting -(answered)-> Quiet -restore()-> Restoring -(answered)-> Normal
// A restore asked for while the link is down is kept and sent when the link is ready again.

#include "VantrelFirmware.h"

#include <QObject>
#include <QPointer>
#include <QSet>

class LoggerQuiet : public QObject {
    Q_OBJECT

public:
    enum State { State_Normal, State_Quieting, State_Quiet, State_Restoring };
    Q_ENUM(State)

    explicit LoggerQuiet(QObject *parent = nullptr);

    void setFirmware(VantrelFirmware *firmware);
    VantrelFirmware *firmware() const { return m_firmware; }
    State state() const { return m_state; }
    // The logger may be quiet because of this object: a quiet was sent and no restore has been
    // answered yet.
    bool holdsLogger() const { return m_state != State_Normal || m_restorePending; }
    bool restorePending() const { return m_restorePending; }

    // Both return false when nothing could be sent (no ready link); a restore is then kept.
    bool quiet();
    bool restore();

signals:
    void stateChanged(LoggerQuiet::State state);
    // ok: the logger answered every request and holds the values asked for.
    void quietFinished(bool ok);
    void restoreFinished(bool ok);

private:
    bool send(bool quiet);
    void onPacketFinished(uint16_t requestId, VantrelFirmware::PacketOutcome outcome);
    void onConnectionStateChanged(VantrelFirmware::ConnectionState state);
    bool loggerHolds(bool quiet) const;
    void setState(State state);

    QPointer<VantrelFirmware> m_firmware;
    QList<QMetaObject::Connection> m_connections;
    State m_state = State_Normal;
    QSet<uint16_t> m_pending;
    bool m_allHandled = true;
    bool m_restorePending = false;
};
