/*
 * Turns a logger's raw output off and its flash writes off for a while, then both on again, by
 * writing two temporary values and reading them back. quiet() leads through State_Quieting to
 * State_Quiet, restore() through State_Restoring to State_Normal. send() collects the ids of its
 * four requests in m_pending, and onPacketFinished() settles the step when the last one is done. A
 * restore that cannot be sent, or is lost with the link, is kept in m_restorePending and sent at
 * the next Ready.
 */
#include "LoggerQuiet.h"

using Network::TemporaryName16;

LoggerQuiet::LoggerQuiet(QObject *parent)
    : QObject(parent)
{
}

void LoggerQuiet::setFirmware(VantrelFirmware *firmware)
{
    if (firmware == m_firmware)
        return;
    for (const QMetaObject::Connection &c : m_connections)
        disconnect(c);
    // The pending ids were given out by the previous firmware object and mean nothing to the next
    // one.
    m_connections.clear();
    m_pending.clear();
    m_firmware = firmware;
    if (!firmware)
        return;
    m_connections << connect(firmware, &VantrelFirmware::packetFinished, this, &LoggerQuiet::onPacketFinished);
    m_connections << connect(
        firmware, &VantrelFirmware::connectionStateChanged, this, &LoggerQuiet::onConnectionStateChanged);
}

void LoggerQuiet::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

bool LoggerQuiet::quiet()
{
    m_restorePending = false;
    if (!send(true))
        return false;
    setState(State_Quieting);
    return true;
}

bool LoggerQuiet::restore()
{
    if (m_state == State_Normal && !m_restorePending)
        return true;
    if (!send(false)) {
        // Sent when the link is ready again; until then the logger's keep-alive is the backstop.
        m_restorePending = true;
        // The state is Normal although the logger was not told; m_restorePending keeps the early
        // return above from skipping the restore next time.
        setState(State_Normal);
        return false;
    }
    m_restorePending = false;
    setState(State_Restoring);
    return true;
}

bool LoggerQuiet::send(bool quiet)
{
    VantrelFirmware *f = m_firmware;
    if (!f || f->connectionState() != VantrelFirmware::ConnectionState_Ready)
        return false;
    m_pending.clear();
    m_allHandled = true;
    // The stream stops first and comes back first: no samples are sent while the flash is read.
    const uint16_t ids[] = {
        f->sendWriteTemporary16(TemporaryName16::RawXyzOutput_Enable, quiet ? 0 : 1),
        f->sendWriteTemporary16(TemporaryName16::FlashLogging_InhibitStorageWrites, quiet ? 1 : 0),
        // Read back: the writes' results carry only an error number, and the model shows the
        // logger's values.
        f->sendReadTemporary16(TemporaryName16::RawXyzOutput_Enable),
        f->sendReadTemporary16(TemporaryName16::FlashLogging_InhibitStorageWrites),
    };
    // All four requests have been issued by now, in the order listed. An id of 0 counts as not
    // sent and fails the whole step; clearing the set makes the outcomes of the others go
    // unheeded.
    for (const uint16_t id : ids) {
        if (id == 0) {
            m_pending.clear();
            return false;
        }
        m_pending.insert(id);
    }
    return true;
}

bool LoggerQuiet::loggerHolds(bool quiet) const
{
    const QVariantList t = m_firmware ? m_firmware->temporaries16() : QVariantList();
    const int raw = int(TemporaryName16::RawXyzOutput_Enable);
    const int inhibit = int(TemporaryName16::FlashLogging_InhibitStorageWrites);
    // A list too short to hold both values counts as not confirmed.
    if (t.size() <= std::max(raw, inhibit))
        return false;
    return t[raw].toUInt() == (quiet ? 0u : 1u) && t[inhibit].toUInt() == (quiet ? 1u : 0u);
}

void LoggerQuiet::onPacketFinished(uint16_t requestId, VantrelFirmware::PacketOutcome outcome)
{
    if (!m_pending.remove(requestId))
        return;
    m_allHandled = m_allHandled && outcome == VantrelFirmware::PacketOutcome_Handled;
    if (!m_pending.isEmpty())
        return;
    if (m_state == State_Quieting) {
        const bool ok = m_allHandled && loggerHolds(true);
        // Entered even when ok is false: one of the writes may have taken effect, and from
        // State_Normal restore() could return without sending.
        setState(State_Quiet);
        emit quietFinished(ok);
    } else if (m_state == State_Restoring) {
        const bool ok = m_allHandled && loggerHolds(false);
        // Only a lost link leads to another try; a failure on a ready link is just reported
        // through ok.
        if (!ok && m_firmware && m_firmware->connectionState() != VantrelFirmware::ConnectionState_Ready)
            m_restorePending = true; // lost on the way: sent again when the link is back
        setState(State_Normal);
        emit restoreFinished(ok);
    }
}

void LoggerQuiet::onConnectionStateChanged(VantrelFirmware::ConnectionState state)
{
    if (state == VantrelFirmware::ConnectionState_Ready) {
        if (m_restorePending)
            restore();
        return;
    }
    // The requests in flight are cancelled with the connection; their outcomes settle the step.
    if (state == VantrelFirmware::ConnectionState_Unconnected && m_state == State_Quieting) {
        // With the set empty, late outcomes of these requests are ignored, so quietFinished is not
        // emitted twice.
        m_pending.clear();
        setState(State_Quiet);
        emit quietFinished(false);
    } else if (state == VantrelFirmware::ConnectionState_Unconnected && m_state == State_Restoring) {
        m_pending.clear();
        m_restorePending = true;
        setState(State_Normal);
        emit restoreFinished(false);
    }
}
