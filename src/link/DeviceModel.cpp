/*
 * Keeps the identity and statistics records as raw bytes and decodes them on request, beside one
 * value array per variable class. The records are copied from the start of the packet, header
 * included, so packet offsets also apply to the copies. values16() and values256() map a class to
 * its array, and list() builds on them.
 */
#include "DeviceModel.h"

#include <cstring>

void DeviceModel::clear()
{
    identity.fill(0);
    stats.fill(0);
    temporaries.fill(0);
    persistents16.fill(0);
    persistents256.fill(Network::uint256_t {});
    permanents16.fill(0);
    permanents256.fill(Network::uint256_t {});
    dateTime = QDateTime::fromMSecsSinceEpoch(0);
    skewMs = 0;
}

bool DeviceModel::sameIdentity(const uint8_t *packet) const
{
    using Network::DeviceIdResult;
    // The header is left out because its checksum and request id can differ between two replies
    // from the same logger.
    return std::memcmp(packet + DeviceIdResult::IdentityOffset,
               identity.data() + DeviceIdResult::IdentityOffset, DeviceIdResult::IdentitySize)
        == 0;
}

void DeviceModel::storeIdentity(const uint8_t *packet)
{
    std::memcpy(identity.data(), packet, identity.size());
}

int64_t DeviceModel::storedUptimeNanos() const
{
    return LittleEndian::readI64(stats.data() + Network::StatsResult::UptimeNanosOffset);
}

void DeviceModel::storeStats(const uint8_t *packet)
{
    std::memcpy(stats.data(), packet, stats.size());
}

QVariantMap DeviceModel::statsMap() const
{
    QVariantMap map;
    // A QVariantMap is ordered by key, so the entries do not keep the order of StatsFields.
    for (const Network::StatsField &f : Network::StatsFields)
        map.insert(QString::fromLatin1(f.name),
            QVariant::fromValue<qint64>(Network::statsFieldValue(stats.data(), f)));
    return map;
}

const uint16_t *DeviceModel::values16(Network::VariableClass cls) const
{
    using Network::VariableClass;
    switch (cls) {
    case VariableClass::Temporary16:
        return temporaries.data();
    case VariableClass::Persistent16:
        return persistents16.data();
    case VariableClass::Permanent16:
        return permanents16.data();
    default:
        return nullptr;
    }
}

uint16_t *DeviceModel::values16(Network::VariableClass cls)
{
    // Shares the const overload's switch; dropping const is valid because this overload runs only
    // on a non-const model.
    return const_cast<uint16_t *>(static_cast<const DeviceModel *>(this)->values16(cls));
}

const Network::uint256_t *DeviceModel::values256(Network::VariableClass cls) const
{
    using Network::VariableClass;
    switch (cls) {
    case VariableClass::Persistent256:
        return persistents256.data();
    case VariableClass::Permanent256:
        return permanents256.data();
    default:
        return nullptr;
    }
}

Network::uint256_t *DeviceModel::values256(Network::VariableClass cls)
{
    return const_cast<Network::uint256_t *>(static_cast<const DeviceModel *>(this)->values256(cls));
}

QVariantList DeviceModel::list(Network::VariableClass cls) const
{
    const Network::VariableClassInfo &c = Network::variableClass(cls);
    QVariantList list;
    list.reserve(int(c.count));
    // The width test picks the accessor that returns an array; the other one would give nullptr,
    // which must not be indexed.
    for (uint16_t i = 0; i < c.count; ++i)
        list << (c.wide() ? QVariant::fromValue(values256(cls)[i]) : QVariant::fromValue(values16(cls)[i]));
    return list;
}
