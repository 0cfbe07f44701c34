/*
 * Turns one received packet into a list of named JSON values, which can then be printed as a
 * single line or as a JSON object. describePacket() fills in type, size and request id for every
 * packet, then offers it to the packet readers in turn; the first that accepts it supplies the
 * fields. Numeric codes become enumerator names where the enumeration knows them. A packet that no
 * reader accepts still yields a description, with an empty field list.
 */
#include "PacketDescription.h"

#include "NetworkEnums.h"
#include "OptionValues.h"
#include "PacketResponses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>

namespace Cli {

using namespace Network;

namespace {

// A value without an enumerator falls back to its decimal number, so a code unknown to this
// program stays visible in the output.
template <typename E> QString enumName(uint16_t value)
{
    const char *key = QMetaEnum::fromType<E>().valueToKey(int(value));
    return key ? QString::fromLatin1(key) : QString::number(value);
}

QString hex(const uint8_t *data, size_t size)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(data), int(size)).toHex());
}

// The name enumeration of a variable packet, by its type.
QString variableName(PacketType type, uint16_t name)
{
    // Variable names are numbered separately in each class, so the same number means different
    // variables in different packets and only the packet type can tell which enumeration applies.
    // The default keeps the bare number for types outside these groups.
    switch (type) {
    case PacketType::S2C_ReadTemporary16Result:
    case PacketType::S2C_WriteTemporary16Result:
    case PacketType::S2C_ReadTemporaries16Result:
        return enumName<TemporaryName16>(name);
    case PacketType::S2C_ReadPersistent16Result:
    case PacketType::S2C_WritePersistent16Result:
    case PacketType::S2C_ReadPersistents16Result:
        return enumName<PersistentName16>(name);
    case PacketType::S2C_ReadPermanent16Result:
    case PacketType::S2C_WritePermanent16Result:
    case PacketType::S2C_ReadPermanents16Result:
        return enumName<PermanentName16>(name);
    case PacketType::S2C_ReadPersistent256Result:
    case PacketType::S2C_WritePersistent256Result:
        return enumName<PersistentName256>(name);
    case PacketType::S2C_ReadPermanent256Result:
    case PacketType::S2C_WritePermanent256Result:
        return enumName<PermanentName256>(name);
    default:
        return QString::number(name);
    }
}

} // namespace

QString PacketDescription::text() const
{
    QString line = type;
    // A negative id means the packet type carries none, so the part is left out rather than
    // printed as -1. json() follows the same rule.
    if (requestId >= 0)
        line += QStringLiteral(" id:%1").arg(requestId);
    line += QStringLiteral(" size:%1").arg(size);
    for (const auto &field : fields) {
        QString value;
        if (field.second.isString())
            value = QLatin1Char('"') + field.second.toString() + QLatin1Char('"');
        else if (field.second.isBool())
            value = field.second.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else if (field.second.isDouble())
            value = QString::number(field.second.toDouble(), 'g', 17);
        else if (field.second.isArray() || field.second.isObject())
            value = QString::fromUtf8(
                QJsonDocument(field.second.isArray() ? QJsonDocument(field.second.toArray())
                                                     : QJsonDocument(field.second.toObject()))
                    .toJson(QJsonDocument::Compact));
        line += QLatin1Char(' ') + field.first + QLatin1Char(':') + value;
    }
    return line;
}

QJsonObject PacketDescription::json() const
{
    QJsonObject object {{QStringLiteral("type"), type}, {QStringLiteral("size"), size}};
    if (requestId >= 0)
        object.insert(QStringLiteral("requestId"), requestId);
    // QJsonObject orders its keys by name and holds each key once, so the order of the fields is
    // kept in text() but not here.
    QJsonObject fieldObject;
    for (const auto &field : fields)
        fieldObject.insert(field.first, field.second);
    object.insert(QStringLiteral("fields"), fieldObject);
    return object;
}

PacketDescription describePacket(const PacketView &packet)
{
    PacketDescription d;
    const PacketType type = packet.type();
    // The lookup uses the raw number so that a type outside the enumeration can still be shown,
    // padded to four hexadecimal digits: 42 becomes "0x002a".
    const char *key = QMetaEnum::fromType<PacketType>().valueToKey(int(packet.rawType()));
    d.type = key ? QString::fromLatin1(key)
                 : QStringLiteral("0x%1").arg(packet.rawType(), 4, 16, QLatin1Char('0'));
    d.size = int(packet.size);
    // The id is read only for types that answer a request; for others the default of -1 stays and
    // marks it as absent.
    if (answersRequest(type))
        d.requestId = packet.requestId();
    auto add = [&d](const QString &name, const QJsonValue &value) { d.fields.append({name, value}); };

    // Each branch declares its own r, the result of that reader, and is entered only if the reader
    // accepted the packet. The order of the chain matters if two readers could accept the same
    // packet, so a new reader has to be placed with that in mind.
    if (auto r = DeviceIdResult::read(packet)) {
        add(QStringLiteral("serverType"), enumName<ServerType>(uint16_t(r->serverType)));
        add(QStringLiteral("version"),
            QStringLiteral("%1.%2.%3").arg(r->majorVersion).arg(r->minorVersion).arg(r->patchLevelVersion));
        add(QStringLiteral("uniqueId"), r->uniqueId());
        add(QStringLiteral("modelType"), enumName<ModelType>(uint16_t(r->modelType)));
        add(QStringLiteral("modelRevision"), r->modelRevision);
        add(QStringLiteral("buildType"), r->buildType());
    } else if (auto r = StatsResult::read(packet)) {
        // The fields come from a table, so a new entry in StatsFields appears here by itself. The
        // clock time goes out as a string because nanoseconds since 1970 exceed 2^53, beyond which
        // a double no longer holds every integer; the other values are converted to double.
        for (const StatsField &field : StatsFields) {
            const QString name = QString::fromLatin1(field.name);
            const int64_t value = statsFieldValue(r->record, field);
            add(name,
                name == QLatin1String("lastClockSyncNanos") ? nanosJson(value) : QJsonValue(double(value)));
        }
    } else if (auto r = Value16ReadResult::read(packet)) {
        add(QStringLiteral("name"), variableName(type, r->name));
        add(QStringLiteral("error"), r->error);
        add(QStringLiteral("value"), r->value);
    } else if (auto r = MultiRead16Result::read(packet)) {
        add(QStringLiteral("first"), r->first);
        add(QStringLiteral("count"), r->count());
        // The packet carries only the first name and the values, so each name is computed: first 5
        // and count 3 give names 5, 6 and 7. The cast is needed because the sum is promoted to
        // int.
        for (uint16_t i = 0; i < r->count(); ++i)
            add(variableName(type, uint16_t(r->first + i)), r->value(i));
    } else if (auto r = ValueWriteResult::read(packet)) {
        add(QStringLiteral("name"), variableName(type, r->name));
        add(QStringLiteral("error"), r->error);
    } else if (auto r = Value256ReadResult::read(packet)) {
        add(QStringLiteral("name"), variableName(type, r->name));
        add(QStringLiteral("error"), r->error);
        add(QStringLiteral("value"), r->value.toText());
    } else if (auto r = ErrorResult::read(packet)) {
        add(QStringLiteral("error"), r->error);
    } else if (auto r = DateTimeResult::read(packet)) {
        add(QStringLiteral("time"), nanosJson(r->time.nanos));
        add(QStringLiteral("local"), formatLocalNanos(r->time.nanos));
    } else if (auto r = PullAlgorithmParametersResult::read(packet)) {
        // These fields are taken from the raw bytes; the reader's result serves only as the test
        // that the packet is of this kind. The layout is contiguous: the algorithm at bytes 8 and
        // 9, 88 parameter bytes from 10 to 97, and the state from 98. Changing one offset or
        // length means changing the others.
        add(QStringLiteral("algorithm"), enumName<Algorithm>(LittleEndian::readU16(packet.data + 8)));
        add(QStringLiteral("state"), double(LittleEndian::readI32(packet.data + 98)));
        add(QStringLiteral("parameters"), hex(packet.data + 10, 88));
    } else if (auto r = FlashCreateResult::read(packet)) {
        add(QStringLiteral("createStatus"), r->createStatus);
    } else if (auto r = FlashCreateProgress::read(packet)) {
        add(QStringLiteral("progress"), r->fraction());
    } else if (auto r = FlashRead528Result::read(packet)) {
        add(QStringLiteral("offset528"), double(r->offset528));
        add(QStringLiteral("status"), enumName<ReadStatus>(r->status));
        add(QStringLiteral("data"), hex(r->data, Sector528Size));
    } else if (auto r = FlashReadLz528Result::read(packet)) {
        add(QStringLiteral("offset528"), double(r->offset528));
        add(QStringLiteral("status"), enumName<ReadStatus>(r->status));
        add(QStringLiteral("compressed"), r->compressed != 0);
        add(QStringLiteral("dataSize"), r->dataSize);
        std::array<uint8_t, Sector528Size> sector {};
        // The sector is decoded only after a successful read status. If the status or the decoding
        // fails, the "sector" field is left out, and the status and sizes already added still
        // describe the packet.
        if (isReadStatusSuccess(r->status)
            && decodeCompressedSector(r->data, r->dataSize, r->compressed, sector))
            add(QStringLiteral("sector"), hex(sector.data(), sector.size()));
    } else if (auto r = FlashGetStateResult::read(packet)) {
        add(QStringLiteral("mounted"), r->mounted);
        add(QStringLiteral("state"), hex(r->state, FileSystemStateSize));
    } else if (auto r = DataPoints::read(packet)) {
        QJsonArray samples;
        for (size_t i = 0; i < r->count; ++i) {
            // Each sample becomes a small array of x, y, z and the time, the last as a string for
            // the same reason as other nanosecond values.
            const XyzSampleTimestamped &s = r->samples[i];
            samples.append(QJsonArray {s.sample.x, s.sample.y, s.sample.z, nanosJson(s.time.nanos)});
        }
        add(QStringLiteral("samples"), samples);
    } else if (auto r = DebugMessage::read(packet)) {
        add(QStringLiteral("message"), r->message());
    }
    return d;
}

} // namespace Cli
