/*
 * Drives the link to one logger: it sends requests, repeats unanswered ones, and keeps a model of
 * the logger's variables in step with what is written. A request gets its id in sendRequest and
 * passes through sendPacket into m_pending, where it stays until it is answered, expires or is
 * cancelled; expiry and cancellation are reported here through packetFinished. The identity query
 * listens to that signal and moves the connection to Ready once its last read is settled.
 * Listeners may call back into the object from any signal, so the queue and state methods use
 * guard flags and update their members before emitting.
 */
#include "VantrelFirmware.h"

#include "DeviceFeed.h"
#include "LinkCategory.h"
#include "QxSerialPort.h"
#include "RequestTiming.h"

#include <QDebug>
#include <algorithm>

using namespace Network;

VantrelFirmware::VantrelFirmware(QObject *parent)
    : QObject(parent)
    , m_sector(int(Sector528Size), '\0')
{
    m_assembler.setPacketHandler([this](const PacketView &packet) { dispatch(packet); });
    m_expired.reserve(64);
    m_cancelled.reserve(64);
    m_queryIds.reserve(32);
    m_clock.start();

    // Connected in the constructor, so with direct connections the identity query sees each
    // outcome before listeners that connect later.
    connect(this, &VantrelFirmware::packetFinished, this, &VantrelFirmware::onPacketFinished);

    m_retryTimer.setTimerType(Qt::PreciseTimer);
    m_retryTimer.setInterval(RetryIntervalMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &VantrelFirmware::retryTimerTick);
    m_retryTimer.start();

    m_keepAliveTimer.setInterval(KeepAliveIntervalMs);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &VantrelFirmware::keepAliveTimerTick);
    m_keepAliveTimer.start();
}

VantrelFirmware::~VantrelFirmware()
{
    // Nothing is reported on the way out.
    m_retryTimer.stop();
    m_keepAliveTimer.stop();
    // Empties the list directly instead of through clearQueue, which would emit a cancellation for
    // each request.
    m_pending.clear();
    if (m_ioDevice)
        disconnect(m_ioDevice.data(), nullptr, this, nullptr);
}

// ---- sending

template <typename Build> uint16_t VantrelFirmware::sendRequest(Build build)
{
    // Tested before next(), so a call without a device uses up no id. The 0 returned cannot be
    // mistaken for a request, because the counter never yields 0.
    if (!m_ioDevice)
        return 0;
    return sendPacket(build(m_requestIds.next()));
}

uint16_t VantrelFirmware::sendPacket(const OutgoingPacket &packet)
{
    // Requests are accepted only while querying or ready. In any other state nothing is queued, so
    // no packetFinished follows for the id.
    if (m_state != ConnectionState_QueryingInfo && m_state != ConnectionState_Ready)
        return 0;
    const PacketType type = packet.type();
    // Queued before it is written. Sector reads take their timing from the measured round trip,
    // all other types from the fixed table.
    m_pending.append(
        packet, isSectorRead(type) ? sectorReadTiming() : requestTiming(type), m_clock.elapsed());
    // May emit queueClearChanged, and a listener can change the device there, so the device is
    // tested after this call and not before.
    checkQueueClear();
    if (!deviceOpen())
        return 0; // stays pending; the retry tick sends it once a device is open
    writePacket(packet.data(), packet.size);
    return packet.requestId();
}

int VantrelFirmware::lineBaud() const
{
    // The cast also gives null when there is no device or it is not a serial port; the default
    // baud rate then sets the wire-time floor.
    if (auto *port = qobject_cast<QxSerialPort *>(m_ioDevice.data()))
        return int(port->baudRate());
    return RoundTripEstimator::DefaultBaud;
}

RequestTiming VantrelFirmware::sectorReadTiming() const
{
    return m_sectorRoundTrip.timing(lineBaud());
}

// Has to run while the answered request is still in m_pending. Once it has been removed, find
// returns null, and neither the round trip nor the overdue reads are handled.
void VantrelFirmware::noteSectorAnswer(uint16_t requestId)
{
    const PendingRequest *r = m_pending.find(requestId);
    if (!r || !isSectorRead(r->type()))
        return;
    // Only an answer to a request sent once tells its round trip (it could answer a resend).
    if (!r->resent)
        m_sectorRoundTrip.observe(m_clock.elapsed() - r->sentAtMs);
    // Reads asked for before this one and still unanswered have lost their answers: asked again
    // now rather than after their wait.
    m_pending.resendOverdue(
        requestId, [](const PendingRequest &p) { return isSectorRead(p.type()); },
        [this](const PendingRequest &p) {
            // Skipping the write does not spare the attempt: resendOverdue still counts a resend
            // and restarts the wait. For example, if reads went out as transmissions 1, 2 and 3
            // and the third is answered, the first two come here; had the first already been
            // repeated as transmission 4, it would be left alone.
            if (!deviceOpen())
                return;
            qCDebug(lcLink).noquote().nospace()
                << "Resending packet [requestId:" << p.requestId() << " type:" << p.type() << "]";
            writePacket(p.packet.data(), p.length);
        });
}

void VantrelFirmware::writePacket(const uint8_t *data, size_t size)
{
    // Needs a non-null device; the callers test deviceOpen() immediately before.
    m_ioDevice->write(reinterpret_cast<const char *>(data), qint64(size));
}

uint16_t VantrelFirmware::sendGetDeviceId()
{
    return sendRequest([](uint16_t id) { return Requests::getDeviceId(id); });
}
uint16_t VantrelFirmware::sendReadVariable(VariableClass cls, uint16_t name)
{
    return sendRequest([=](uint16_t id) { return Requests::readVariable(id, cls, name); });
}
uint16_t VantrelFirmware::sendReadVariables(VariableClass cls, uint16_t first, uint16_t count)
{
    return sendRequest([=](uint16_t id) { return Requests::readVariables(id, cls, first, count); });
}
uint16_t VantrelFirmware::sendWriteVariable(VariableClass cls, uint16_t name, uint16_t value)
{
    return sendRequest([=](uint16_t id) { return Requests::writeVariable(id, cls, name, value); });
}
uint16_t VantrelFirmware::sendWriteVariable(VariableClass cls, uint16_t name, const uint256_t &value)
{
    // Captures by reference because the builder runs before sendRequest returns, so the caller's
    // value is still alive.
    return sendRequest([&](uint16_t id) { return Requests::writeVariable(id, cls, name, value); });
}

uint16_t VantrelFirmware::sendReadTemporary16(TemporaryName16 temporary)
{
    return sendReadVariable(VariableClass::Temporary16, uint16_t(temporary));
}
uint16_t VantrelFirmware::sendReadTemporaries16(TemporaryName16 first, uint16_t count)
{
    return sendReadVariables(VariableClass::Temporary16, uint16_t(first), count);
}
uint16_t VantrelFirmware::sendWriteTemporary16(TemporaryName16 temporary, uint16_t value)
{
    return sendWriteVariable(VariableClass::Temporary16, uint16_t(temporary), value);
}
uint16_t VantrelFirmware::sendReadPersistent16(PersistentName16 persistent)
{
    return sendReadVariable(VariableClass::Persistent16, uint16_t(persistent));
}
uint16_t VantrelFirmware::sendReadPersistents16(PersistentName16 first, uint16_t count)
{
    return sendReadVariables(VariableClass::Persistent16, uint16_t(first), count);
}
uint16_t VantrelFirmware::sendReadPersistent256(PersistentName256 persistent)
{
    return sendReadVariable(VariableClass::Persistent256, uint16_t(persistent));
}
uint16_t VantrelFirmware::sendWritePersistent16(PersistentName16 persistent, uint16_t value)
{
    return sendWriteVariable(VariableClass::Persistent16, uint16_t(persistent), value);
}
uint16_t VantrelFirmware::sendWritePersistent256(PersistentName256 persistent, uint256_t value)
{
    return sendWriteVariable(VariableClass::Persistent256, uint16_t(persistent), value);
}
uint16_t VantrelFirmware::sendSavePersistents()
{
    return sendRequest([](uint16_t id) { return Requests::savePersistents(id); });
}
uint16_t VantrelFirmware::sendClearPersistents()
{
    return sendRequest([](uint16_t id) { return Requests::clearPersistents(id); });
}
uint16_t VantrelFirmware::sendReadPermanent16(PermanentName16 permanent)
{
    return sendReadVariable(VariableClass::Permanent16, uint16_t(permanent));
}
uint16_t VantrelFirmware::sendReadPermanents16(PermanentName16 first, uint16_t count)
{
    return sendReadVariables(VariableClass::Permanent16, uint16_t(first), count);
}
uint16_t VantrelFirmware::sendReadPermanent256(PermanentName256 permanent)
{
    return sendReadVariable(VariableClass::Permanent256, uint16_t(permanent));
}

uint16_t VantrelFirmware::sendPushAlgorithmParameters(QByteArray parametersPacket)
{
    // The decider always builds the whole packet; anything else is refused rather than read past
    // its end or sent truncated.
    if (parametersPacket.size() != int(AlgorithmParametersPacketSize)) {
        qCDebug(lcLink).noquote().nospace()
            << "sendPushAlgorithmParameters: parameters packet of " << parametersPacket.size()
            << " bytes instead of " << AlgorithmParametersPacketSize << ", not sent";
        return 0;
    }
    // Points into the by-value parameter, which outlives the synchronous build below. constData()
    // avoids detaching the shared bytes.
    const auto *image = reinterpret_cast<const uint8_t *>(parametersPacket.constData());
    return sendRequest([image](uint16_t id) {
        return Requests::pushAlgorithmParameters(id, image, AlgorithmParametersPacketSize);
    });
}

uint16_t VantrelFirmware::sendPullAlgorithmParameters(Algorithm algorithm)
{
    return sendRequest([=](uint16_t id) { return Requests::pullAlgorithmParameters(id, algorithm); });
}

// The sum is in nanoseconds: a clock reading of 1,000 ms becomes 1,000,000,000 + 30,000,000, which
// is 1,030 ms.
uint16_t VantrelFirmware::sendSetDateTime()
{
    // Whole milliseconds of the desktop's UTC clock, plus the typical delay until the logger applies it.
    const auto now = TimeTypes::Epoch1970::NanosI64(QDateTime::currentMSecsSinceEpoch() * 1000000 + 30000000);
    return sendRequest([now](uint16_t id) { return Requests::setDateTime(id, now); });
}

uint16_t VantrelFirmware::sendGetDateTime()
{
    return sendRequest([](uint16_t id) { return Requests::getDateTime(id); });
}

uint16_t VantrelFirmware::sendFlashRead528(uint32_t offset528)
{
    if (!m_ioDevice)
        return 0;
    return sendFlashRead528(m_requestIds.next(), offset528);
}

// Takes an id chosen by the caller, who can therefore record it before the request goes out. The
// id must not be 0 or belong to a request still pending, since pending requests are found and
// removed by id.
uint16_t VantrelFirmware::sendFlashRead528(uint16_t requestId, uint32_t offset528)
{
    if (!m_ioDevice)
        return 0;
    // Firmware below the threshold gets the plain read, and from the threshold on the compressed
    // one. Both count as sector reads, so they share the same timing and overdue handling.
    return sendPacket(patchLevelVersion() < CompressedReadPatchLevel
            ? Requests::flashRead528(requestId, offset528)
            : Requests::flashReadLz528(requestId, offset528));
}

uint16_t VantrelFirmware::sendFlashCommitNow()
{
    return sendRequest([](uint16_t id) { return Requests::flashCommitNow(id); });
}
uint16_t VantrelFirmware::sendRtcCalibrate()
{
    return sendRequest([](uint16_t id) { return Requests::rtcCalibrate(id); });
}

// The order matters: the request is written, given time to leave the port, and only then are the
// queue, the device and the connection dropped. When the id is returned, its cancellation has
// already been emitted.
uint16_t VantrelFirmware::sendEnterBootloader()
{
    qCDebug(lcLink).noquote() << "VantrelFirmware::sendEnterBootloader()";
    const uint16_t id = sendRequest([](uint16_t id) { return Requests::enterBootloader(id); });
    // Written bytes may still sit in the port's buffer; this waits up to 100 ms for them before
    // the device is let go.
    if (auto *port = qobject_cast<QxSerialPort *>(m_ioDevice.data()))
        port->waitForBytesWritten(100);
    clearQueue(); // the request just sent is cancelled too: no answer is waited for
    detachDevice();
    leaveConnection();
    return id;
}

uint16_t VantrelFirmware::sendRestart()
{
    return sendRequest([](uint16_t id) { return Requests::restart(id); });
}
uint16_t VantrelFirmware::sendDebugFunc()
{
    return sendRequest([](uint16_t id) { return Requests::debugFunc(id); });
}
uint16_t VantrelFirmware::sendLearnAlgorithmParameters()
{
    return sendRequest([](uint16_t id) { return Requests::learnAlgorithmParameters(id); });
}
uint16_t VantrelFirmware::sendGetStats()
{
    return sendRequest([](uint16_t id) { return Requests::getStats(id); });
}
uint16_t VantrelFirmware::sendKeepAlive()
{
    return sendRequest([](uint16_t id) { return Requests::keepAlive(id); });
}
uint16_t VantrelFirmware::sendFlashCreate()
{
    return sendRequest([](uint16_t id) { return Requests::flashCreate(id); });
}
uint16_t VantrelFirmware::sendGetFileSystemState()
{
    return sendRequest([](uint16_t id) { return Requests::flashGetState(id); });
}

// ---- device and connection

void VantrelFirmware::setIoDevice(QIODevice *device)
{
    // Cancels first, so that listeners hear about the old requests while the old device is still
    // the current one.
    clearQueue();
    if (m_ioDevice)
        disconnect(m_ioDevice.data(), &QIODevice::readyRead, this, &VantrelFirmware::handleReadyRead);
    if (device && !device->isOpen()) {
        qCDebug(lcLink).noquote() << "IODevice is not open, using null instead";
        device = nullptr;
    }
    // Compared after a closed device has been turned into null: passing a closed device when none
    // is set counts as no change and emits nothing.
    const bool changed = m_ioDevice.data() != device;
    m_ioDevice = device;
    // Runs even when the same device is set again, so each call starts over from Unconnected. The
    // new device is already in place when listeners hear of the state change.
    leaveConnection();
    if (m_ioDevice)
        connect(m_ioDevice.data(), &QIODevice::readyRead, this, &VantrelFirmware::handleReadyRead,
            Qt::UniqueConnection);
    if (changed)
        emit ioDeviceChanged();
}

// Touches neither the queue nor the connection state; sendEnterBootloader clears the one before
// this call and leaves the other after it.
void VantrelFirmware::detachDevice()
{
    if (!m_ioDevice)
        return;
    disconnect(m_ioDevice.data(), &QIODevice::readyRead, this, &VantrelFirmware::handleReadyRead);
    m_ioDevice = nullptr;
    emit ioDeviceChanged();
}

void VantrelFirmware::leaveConnection()
{
    setConnectionState(ConnectionState_Unconnected);
}

void VantrelFirmware::setConnectionState(ConnectionState state)
{
    if (state == m_state)
        return;
    // Every state but Ready begins with an empty queue and model, QueryingInfo included, so a
    // query never mixes in values from an earlier logger. Going to Ready keeps what the query has
    // read.
    if (state != ConnectionState_Ready) {
        // Clearing cancels the pending requests; the identity query must not react to that.
        const bool wasChanging = m_changingState;
        m_changingState = true;
        clearRemoteKnowledge();
        // Restores the saved value instead of false, because a listener may have caused a nested
        // state change and the outer call still needs its guard.
        m_changingState = wasChanging;
        // A listener may have brought the object to this state during the clearing; returning here
        // avoids announcing it twice.
        if (state == m_state)
            return;
    }
    m_state = state;
    emit connectionStateChanged(m_state);
}

void VantrelFirmware::clearQueue()
{
    // A nested call would overwrite m_cancelled while the loop below is still walking it.
    if (m_clearingQueue)
        return;
    m_clearingQueue = true;
    // Moves the list out before any signal. If three requests are pending and a listener sends
    // another on the first cancellation, the loop still reports three and the new one waits in
    // m_pending.
    m_pending.takeAll(m_cancelled);
    for (size_t i = 0; i < m_cancelled.size(); ++i)
        emit packetFinished(m_cancelled[i].requestId(), PacketOutcome_Cancelled);
    m_cancelled.clear();
    m_clearingQueue = false;
    checkQueueClear(); // requests sent by listeners meanwhile stay pending
}

void VantrelFirmware::clearRemoteKnowledge()
{
    // Comes before the model is cleared, so listeners to the cancellations can still read the old
    // values. The model signals follow once everything is empty.
    clearQueue();
    m_sectorRoundTrip.reset(); // the next logger may be slower
    m_model.clear();
    m_queryDateTimeId = 0;
    m_queryIds.clear();
    emitModelCleared();
}

void VantrelFirmware::emitModelCleared()
{
    emit getIdInfoChanged();
    emit statsChanged();
    emit temporaries16Changed();
    emit permanents16Changed();
    emit permanents256Changed();
    emit persistents16Changed();
    emit persistents256Changed();
}

// The same timer drives the polls and the silence check, so switching it off also ends the
// detection of a silent logger in keepAliveTimerTick. Requests that expire still drop the
// connection.
void VantrelFirmware::setKeepAliveEnabled(bool enabled)
{
    if (enabled == m_keepAliveEnabled)
        return;
    m_keepAliveEnabled = enabled;
    emit keepAliveEnabledChanged(enabled);
    if (enabled)
        m_keepAliveTimer.start();
    else
        m_keepAliveTimer.stop();
}

void VantrelFirmware::checkQueueClear()
{
    // To be called after each change to m_pending. An empty list counts as clear, and so does one
    // holding only polls: two pending statistics requests leave the queue clear, one added sector
    // read does not.
    setQueueClear(m_pending.onlyPolls());
}

void VantrelFirmware::setQueueClear(bool queueClear)
{
    if (queueClear == m_queueClear)
        return;
    m_queueClear = queueClear;
    emit queueClearChanged(queueClear);
}

qint64 VantrelFirmware::msSinceLastAcceptedPacket() const
{
    // Gives -1 while no time has been recorded, which callers must tell apart from an age of 0 ms.
    return m_lastAcceptedPacket.isValid() ? m_lastAcceptedPacket.elapsed() : -1;
}

// ---- timers

void VantrelFirmware::handleReadyRead()
{
    // The pointer is kept for comparison: the predicate below turns false as soon as a listener to
    // a received packet replaces or detaches the device.
    QIODevice *device = m_ioDevice.data();
    if (!device)
        return;
    feedFromDevice(m_assembler, device, [this, device] { return m_ioDevice.data() == device; });
}

void VantrelFirmware::retryTimerTick()
{
    if (m_inRetryTick)
        return; // a listener below ran a nested event loop
    m_inRetryTick = true;

    if (++m_retryTicks % 2 == 0)
        m_assembler.reportBadHeaderBytes();

    // Expired requests are only collected during the walk and reported after it, because a
    // listener may send or cancel requests and the list must not change while tick compacts it.
    m_expired.clear();
    m_pending.tick(
        [this](const PendingRequest &r) {
            // With the device closed nothing is written, but the attempt still counts, so requests
            // run out of resends and expire as usual.
            if (!deviceOpen())
                return;
            if (!isPollType(r.type()))
                qCDebug(lcLink).noquote().nospace()
                    << "Resending packet [requestId:" << r.requestId() << " type:" << r.type() << "]";
            writePacket(r.packet.data(), r.length);
        },
        [this](const PendingRequest &r) {
            m_expired.push_back({r.requestId(), r.type()});
        });

    bool nonPollExpired = false;
    for (size_t i = 0; i < m_expired.size(); ++i) {
        // Copied before the signal, so the lines after it do not depend on what listeners do. The
        // request has already left m_pending, and a listener can send it again at once.
        const Expired e = m_expired[i];
        emit packetFinished(e.requestId, PacketOutcome_Expired);
        // An expired poll does not set the flag. In Ready the connection then ends only when the
        // silence limit is passed; during the query, onPacketFinished has already reacted to the
        // expiry.
        if (!isPollType(e.type)) {
            qCDebug(lcLink).noquote().nospace()
                << "Network packet timeout [requestId:" << e.requestId << " type:" << e.type << "]";
            nonPollExpired = true;
        }
    }
    // A request that got no answer at all: re-establish the link from the identity.
    if (nonPollExpired)
        leaveConnection();
    // Runs on every tick, since expiries may have removed the last request that was not a poll.
    checkQueueClear();
    m_inRetryTick = false;
}

void VantrelFirmware::keepAliveTimerTick()
{
    if (m_state == ConnectionState_Unconnected)
        return;
    // Checked before the Ready test, so a logger that goes silent during the identity query is
    // dropped too.
    if (!m_lastAcceptedPacket.isValid() || m_lastAcceptedPacket.elapsed() > SilenceLimitMs) {
        leaveConnection();
        return;
    }
    if (m_state != ConnectionState_Ready)
        return;
    sendGetDeviceId();
    // Sending can run code that detaches the device; the rest of the round is then skipped.
    if (!m_ioDevice)
        return;
    sendGetStats();
    if (!m_ioDevice)
        return;
    sendGetDateTime();
}

// ---- connection sequence

void VantrelFirmware::startIdentityQuery()
{
    using C = VariableClass;
    // Needs the QueryingInfo state, because sendPacket refuses requests in Unconnected. This id is
    // kept apart from the variable reads, and onPacketFinished waits for both.
    m_queryDateTimeId = sendGetDateTime();
    auto add = [this](uint16_t id) { m_queryIds.push_back(id); };
    // Newer firmware returns a whole 16-bit class in one answer, so three requests replace one for
    // each variable.
    if (patchLevelVersion() >= MultiReadPatchLevel) {
        for (const C cls : {C::Permanent16, C::Persistent16, C::Temporary16})
            add(sendReadVariables(cls, 0, variableClass(cls).count));
    } else {
        for (const C cls : {C::Temporary16, C::Persistent16, C::Permanent16}) {
            for (uint16_t i = 0; i < variableClass(cls).count; ++i)
                add(sendReadVariable(cls, i));
        }
    }
    // 256-bit classes have no read for many at a time, so each variable is its own request with
    // any firmware.
    for (const C cls : {C::Persistent256, C::Permanent256}) {
        for (uint16_t i = 0; i < variableClass(cls).count; ++i)
            add(sendReadVariable(cls, i));
    }
}

void VantrelFirmware::onPacketFinished(uint16_t requestId, PacketOutcome outcome)
{
    // Cancellations caused by a state change are ignored; reacting to them would start a second
    // change inside the first.
    if (m_changingState || m_state != ConnectionState_QueryingInfo)
        return;
    // One lost read ends the whole query, since Ready promises a complete model.
    if (outcome == PacketOutcome_Expired || outcome == PacketOutcome_Cancelled) {
        leaveConnection();
        return;
    }
    // Ids are never 0, so 0 can mark the clock request as settled. An id that is not part of the
    // query leaves both members as they are.
    if (requestId == m_queryDateTimeId)
        m_queryDateTimeId = 0;
    else
        m_queryIds.erase(std::remove(m_queryIds.begin(), m_queryIds.end(), requestId), m_queryIds.end());
    if (m_queryDateTimeId != 0 || !m_queryIds.empty())
        return;
    // Everything is known: let the logger stream its samples, then the link is ready.
    QVariantList temporaries = temporaries16();
    temporaries[int(TemporaryName16::RawXyzOutput_Enable)] = QVariant::fromValue<uint16_t>(1);
    // Goes through the normal setter, so a write is sent only if the logger did not already report
    // 1. It is sent while still querying, which sendPacket allows, and stays pending because
    // entering Ready does not clear the queue.
    setTemporaries16(temporaries);
    setConnectionState(ConnectionState_Ready);
}

// ---- model

void VantrelFirmware::fillSector(const uint8_t *page)
{
    // Reused while listeners only copy it; a listener that keeps the array makes the next page
    // detach into a fresh one.
    if (m_sector.size() != int(Sector528Size))
        m_sector = QByteArray(int(Sector528Size), '\0');
    char *out = m_sector.data();
    // The page must have 528 readable bytes; no length is passed in.
    std::copy(page, page + Sector528Size, out);
}

ServerType VantrelFirmware::serverType() const
{
    return m_model.identityFields().serverType;
}
uint16_t VantrelFirmware::majorVersion() const
{
    return m_model.identityFields().majorVersion;
}
uint16_t VantrelFirmware::minorVersion() const
{
    return m_model.identityFields().minorVersion;
}
// Decides how the logger is read: sendFlashRead528 and startIdentityQuery compare it with their
// thresholds.
uint32_t VantrelFirmware::patchLevelVersion() const
{
    return m_model.identityFields().patchLevelVersion;
}
QString VantrelFirmware::uniqueId() const
{
    return m_model.identityFields().uniqueId();
}
ModelType VantrelFirmware::modelType() const
{
    return m_model.identityFields().modelType;
}
uint16_t VantrelFirmware::modelRevision() const
{
    return m_model.identityFields().modelRevision;
}
QString VantrelFirmware::buildType() const
{
    return m_model.identityFields().buildType();
}

QString VantrelFirmware::deviceName() const
{
    return qmlToString(m_model.persistents256[size_t(PersistentName256::DeviceName_UserString)]);
}

bool VantrelFirmware::firmwareOutdated() const
{
    // Each part by itself; the major version is not compared.
    return m_state == ConnectionState_Ready
        && (minorVersion() < LatestMinorVersion || patchLevelVersion() < LatestPatchLevelVersion);
}

void VantrelFirmware::setDateTime(QDateTime dateTime)
{
    // Positive when the given time is ahead of the desktop: a logger clock five seconds fast gives
    // 5000.
    m_model.skewMs = QDateTime::currentDateTime().msecsTo(dateTime);
    m_model.dateTime = dateTime;
    emit dateTimeChanged();
}

// Stores the values that differ and sends one write for each. With 1, 2, 3 stored and the list 1,
// 5 given, only index 1 is written and the third value stays; the result is true. The callers emit
// their change signal once for the whole list.
bool VantrelFirmware::assignList(const QVariantList &values, VariableClass cls)
{
    bool changed = false;
    uint16_t *stored = m_model.values16(cls);
    // A shorter list leaves the remaining variables alone, and entries beyond the class are
    // ignored.
    const int n = std::min(values.size(), int(variableClass(cls).count));
    for (int i = 0; i < n; ++i) {
        const QVariant &v = values[i];
        // Asks only whether the type can be converted. The text "abc" passes and is stored as 0,
        // while an entry of an unsuitable type keeps the old value.
        if (!v.canConvert<uint16_t>())
            continue;
        const uint16_t value = v.value<uint16_t>(); // a failed conversion gives 0
        if (value == stored[i])
            continue;
        // The model takes the new value at once, without waiting for the logger's answer, and does
        // so even with no device set.
        stored[i] = value;
        changed = true;
        if (m_ioDevice)
            sendWriteVariable(cls, uint16_t(i), value);
    }
    return changed;
}

void VantrelFirmware::setTemporaries16(QVariantList values)
{
    if (assignList(values, VariableClass::Temporary16))
        emit temporaries16Changed();
}

void VantrelFirmware::setPersistents16(QVariantList values)
{
    if (assignList(values, VariableClass::Persistent16))
        emit persistents16Changed();
}

// Follows assignList for the 256-bit values, which the model holds in a separate array.
void VantrelFirmware::setPersistents256(QVariantList values)
{
    bool changed = false;
    const int n = std::min(values.size(), int(PersistentName256Count));
    for (int i = 0; i < n; ++i) {
        const QVariant &v = values[i];
        if (!v.canConvert<uint256_t>())
            continue;
        const uint256_t value = v.value<uint256_t>();
        uint256_t &stored = m_model.persistents256[size_t(i)];
        if (value == stored)
            continue;
        // Stored before the write is sent, so listeners reached through the send already read the
        // new value.
        stored = value;
        changed = true;
        if (m_ioDevice)
            sendWriteVariable(VariableClass::Persistent256, uint16_t(i), value);
    }
    if (changed)
        emit persistents256Changed();
}
