// The dispatcher of verified packets and what each response changes in the device model.

#include "LinkCategory.h"
#include "VantrelFirmware.h"

#include "PacketResponses.h"
#include "ResponseLog.h"

#include <QDebug>
#include <QMetaEnum>
#include <cstring>

using namespace Network;

// Order matters here: the handler updates the model, then packetFinished tells listeners, and only
// then is the request taken off the pending list. A packetFinished listener can therefore rely on
// the model already reflecting the answer, but it still runs before removeById.
void VantrelFirmware::dispatch(const PacketView &packet)
{
    const PacketType type = packet.type();
    // Until a logger has identified itself, only what may arrive unasked is taken.
    if (m_state == ConnectionState_Unconnected && type != PacketType::S2C_DebugMessage
        && type != PacketType::S2C_GetDeviceIdResult && type != PacketType::S2C_FlashCreateProgress
        && type != PacketType::S2C_FlashCreateResult)
        return;
    // Restarted only for packets that passed the filter above, so a packet dropped while
    // Unconnected does not count as a sign of life for msSinceLastAcceptedPacket().
    m_lastAcceptedPacket.start();
    logResponse(packet);
    const PacketOutcome outcome = handle(packet);
    if (answersRequest(type)) {
        const uint16_t requestId = packet.requestId();
        // Plain and compressed reads both count towards the sector timing. The outcome is not
        // consulted, so a read the logger refused is noted as well.
        if (type == PacketType::S2C_FlashRead528Result || type == PacketType::S2C_FlashReadLz528Result)
            noteSectorAnswer(requestId);
        emit packetFinished(requestId, outcome);
        m_pending.removeById(requestId);
    }
    // Runs after the removal, so the answer to the last pending request can turn the queue clear.
    checkQueueClear();
}

// Errored comes only from the two sector reads and from a parameter push with a non-zero error. A
// refused variable write still settles as Handled; writeRefused is what reports it.
VantrelFirmware::PacketOutcome VantrelFirmware::handle(const PacketView &packet)
{
    switch (packet.type()) {
    case PacketType::S2C_GetDeviceIdResult:
        handleDeviceId(packet);
        break;
    case PacketType::S2C_GetStatsResult:
        handleStats(packet);
        break;
    case PacketType::S2C_GetDateTimeResult:
        handleDateTime(packet);
        break;
    case PacketType::S2C_ReadTemporary16Result:
    case PacketType::S2C_ReadPersistent16Result:
    case PacketType::S2C_ReadPermanent16Result:
    case PacketType::S2C_ReadTemporaries16Result:
    case PacketType::S2C_ReadPersistents16Result:
    case PacketType::S2C_ReadPermanents16Result:
    case PacketType::S2C_ReadPersistent256Result:
    case PacketType::S2C_ReadPermanent256Result:
        handleVariableRead(packet);
        break;
    case PacketType::S2C_ClearPersistentsResult:
        handleClearPersistents(packet);
        break;
    case PacketType::S2C_DataPoints:
        handleDataPoints(packet);
        break;
    case PacketType::S2C_PullAlgorithmParametersResult:
        // Listeners get the whole packet, not just its payload, in a deep copy they may keep after
        // the receive buffer is reused.
        emit recvPullAlgorithmParametersResult(
            packet.requestId(), QByteArray(reinterpret_cast<const char *>(packet.data), int(packet.size)));
        break;
    case PacketType::S2C_FlashGetStateResult:
        if (auto r = FlashGetStateResult::read(packet))
            emit recvGetFileSystemStateResult(packet.requestId(), r->mounted,
                QByteArray(reinterpret_cast<const char *>(r->state), int(FileSystemStateSize)));
        break;
    case PacketType::S2C_FlashCreateProgress:
        if (auto r = FlashCreateProgress::read(packet))
            emit recvFlashCreateProgress(r->fraction());
        break;
    case PacketType::S2C_FlashCreateResult:
        if (auto r = FlashCreateResult::read(packet))
            emit recvFlashCreateResult(packet.requestId(), r->createStatus);
        break;
    case PacketType::S2C_FlashRead528Result:
        return handleFlashRead(packet);
    case PacketType::S2C_FlashReadLz528Result:
        return handleFlashReadLz(packet);
    case PacketType::S2C_PushAlgorithmParametersResult:
        if (auto r = ErrorResult::read(packet); r && r->error != 0)
            return PacketOutcome_Errored;
        break;
    case PacketType::S2C_WriteTemporary16Result:
    case PacketType::S2C_WritePersistent16Result:
    case PacketType::S2C_WritePersistent256Result:
        handleWriteResult(packet);
        break;
    case PacketType::S2C_RtcCalibrateAck:
    case PacketType::S2C_EnterBootloaderAck:
        // The logger stops talking firmware protocol (calibrating, or entering its bootloader).
        leaveConnection();
        break;
    default:
        // Write and save results, the other acknowledgements, debug text: logged only.
        break;
    }
    return PacketOutcome_Handled;
}

// The order is deliberate. The state leaves Unconnected first because nothing is sent in that
// state. The identity is stored before the query starts because the patch level decides between
// multi reads (4040 and up) and single reads. A different logger answering while Ready also
// restarts the query from here.
void VantrelFirmware::handleDeviceId(const PacketView &packet)
{
    if (m_model.sameIdentity(packet.data))
        return; // the poll's answer from the same logger
    const auto incoming = DeviceIdResult::read(packet);
    if (!incoming)
        return;
    // Logged before storeIdentity(), while uniqueId() still gives the previous logger's id.
    qCDebug(lcLink).noquote() << "New connection lastId:" << uniqueId() << "newId:" << incoming->uniqueId();
    if (m_state != ConnectionState_QueryingInfo)
        setConnectionState(ConnectionState_QueryingInfo);
    m_model.storeIdentity(packet.data);
    startIdentityQuery();
    emit getIdInfoChanged();
}

void VantrelFirmware::handleStats(const PacketView &packet)
{
    const auto stats = StatsResult::read(packet);
    if (!stats)
        return;
    // A lower uptime means the logger restarted: what we knew is stale.
    if (uint64_t(stats->uptimeNanos) < uint64_t(m_model.storedUptimeNanos()))
        leaveConnection();
    // Stored after the comparison, which needs the old uptime, and after leaveConnection(), which
    // clears what was known; the other way round the fresh statistics would be wiped. Example:
    // stored uptime 90 s, incoming 5 s: the connection is left, then 5 s becomes the new
    // reference.
    m_model.storeStats(packet.data);
    emit statsChanged();
}

void VantrelFirmware::handleDateTime(const PacketView &packet)
{
    const auto r = DateTimeResult::read(packet);
    if (!r)
        return;
    const qint64 ms = r->time.nanos / 1000000; // truncated
    m_model.dateTime = QDateTime::fromMSecsSinceEpoch(ms);
    // Positive when the logger's clock is ahead: logger at 10500 ms, computer at 10000 ms gives
    // +500. The computer's time is taken on arrival, so the answer's travel time lowers the
    // result.
    m_model.skewMs = ms - QDateTime::currentMSecsSinceEpoch();
    emit dateTimeChanged();
}

// A read of one value or of many: the value is kept when its name exists; the class's change is
// announced for every answer without an error.
void VantrelFirmware::handleVariableRead(const PacketView &packet)
{
    // Dereferenced without a check, so handle() may route only packet types here that belong to a
    // variable class.
    const VariableClassInfo &c = *variableClassOf(packet.type());
    if (c.hasReadMany && packet.type() == c.readManyResult) {
        const auto r = MultiRead16Result::read(packet);
        if (!r)
            return;
        uint16_t *values = m_model.values16(c.id);
        for (uint16_t i = 0; i < r->count(); ++i) {
            // Added in 32 bits so that the sum cannot wrap. With first = 65535 and i = 1 the name
            // is 65536 and is skipped; in 16 bits it would become 0 and overwrite the first
            // variable.
            const uint32_t name = uint32_t(r->first) + i;
            if (name < c.count)
                values[name] = r->value(i);
        }
    } else if (c.wide()) {
        const auto r = Value256ReadResult::read(packet);
        if (!r || r->error != 0)
            return;
        if (r->name < c.count)
            m_model.values256(c.id)[r->name] = r->value;
    } else {
        const auto r = Value16ReadResult::read(packet);
        if (!r || r->error != 0)
            return;
        if (r->name < c.count)
            m_model.values16(c.id)[r->name] = r->value;
    }
    // One signal per answer, however many values it carried, and none for an answer that reports
    // an error.
    emitVariablesChanged(c.id);
}

void VantrelFirmware::emitVariablesChanged(VariableClass cls)
{
    // A switch, not a table of member pointers: GCC's bounds sanitizer misreads the index into such
    // a table and stops every test of the link.
    switch (cls) {
    case VariableClass::Temporary16:
        emit temporaries16Changed();
        break;
    case VariableClass::Persistent16:
        emit persistents16Changed();
        break;
    case VariableClass::Persistent256:
        emit persistents256Changed();
        break;
    case VariableClass::Permanent16:
        emit permanents16Changed();
        break;
    case VariableClass::Permanent256:
        emit permanents256Changed();
        break;
    }
}

void VantrelFirmware::handleClearPersistents(const PacketView &packet)
{
    const auto r = ErrorResult::read(packet);
    if (!r || r->error != 0)
        return;
    // The model is zeroed on the logger's confirmation, without reading the variables back. Both
    // arrays are filled before either signal, so a listener of the first never sees a half-cleared
    // model.
    m_model.persistents16.fill(0);
    m_model.persistents256.fill(uint256_t {});
    emit persistents16Changed();
    emit persistents256Changed();
}

namespace {
template <typename Name> QString nameKey(uint16_t name)
{
    // valueToKey() gives null for a number without an enumerator, and the result is then a null
    // string.
    return QString::fromLatin1(QMetaEnum::fromType<Name>().valueToKey(int(name)));
}

// The enumerator name of a variable ("PulseOutput_Divider"), for messages about it.
QString variableKey(VariableClass cls, uint16_t name)
{
    switch (cls) {
    case VariableClass::Temporary16:
        return nameKey<TemporaryName16>(name);
    case VariableClass::Persistent16:
        return nameKey<PersistentName16>(name);
    case VariableClass::Persistent256:
        return nameKey<PersistentName256>(name);
    case VariableClass::Permanent16:
        return nameKey<PermanentName16>(name);
    case VariableClass::Permanent256:
        return nameKey<PermanentName256>(name);
    }
    return QString::number(name);
}
} // namespace

void VantrelFirmware::handleWriteResult(const PacketView &packet)
{
    const auto r = ValueWriteResult::read(packet);
    const VariableClassInfo *cls = variableClassOf(packet.type());
    // The class comes from the packet type, as the same number can name a variable in several
    // classes. Successful writes end here silently.
    if (!r || r->error == 0 || !cls || r->name >= cls->count)
        return;
    // The model took the value when it was assigned; the logger kept its own. Reading the variable
    // again puts the logger's value back into the model.
    sendReadVariable(cls->id, r->name);
    emit writeRefused(variableKey(cls->id, r->name), r->error);
}

void VantrelFirmware::handleDataPoints(const PacketView &packet)
{
    const auto points = DataPoints::read(packet);
    if (!points)
        return;
    // One signal per sample, in packet order; a packet with a count of 0 emits nothing.
    for (size_t i = 0; i < points->count; ++i)
        emit sampleAvailable(points->samples[i]);
}

// Data is emitted only on success. A failed read shows up solely as packetFinished with Errored,
// so a reader has to listen to both signals; on success the data comes first.
VantrelFirmware::PacketOutcome VantrelFirmware::handleFlashRead(const PacketView &packet)
{
    const auto r = FlashRead528Result::read(packet);
    if (!r || !isReadStatusSuccess(r->status))
        return PacketOutcome_Errored;
    // The page goes out in one reused buffer: no allocation per page while listeners copy it.
    fillSector(r->data);
    emit recvFlashRead528Result(packet.requestId(), r->offset528, ReadStatus(r->status), m_sector);
    return PacketOutcome_Handled;
}

VantrelFirmware::PacketOutcome VantrelFirmware::handleFlashReadLz(const PacketView &packet)
{
    const auto r = FlashReadLz528Result::read(packet);
    if (!r || !isReadStatusSuccess(r->status))
        return PacketOutcome_Errored;
    // Left uninitialised; it is read only after decoding has succeeded.
    std::array<uint8_t, Sector528Size> page;
    if (!decodeCompressedSector(r->data, r->dataSize, r->compressed, page))
        return PacketOutcome_Errored;
    fillSector(page.data());
    // The same signal as for a plain read, so listeners need not know which form the logger sent.
    emit recvFlashRead528Result(packet.requestId(), r->offset528, ReadStatus(r->status), m_sector);
    return PacketOutcome_Handled;
}
