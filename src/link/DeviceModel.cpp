#include "DeviceModel.h"

#include <cstring>

namespace {

template <size_t N> QVariantList toList(const std::array<uint16_t, N> &values)
{
    QVariantList list;
    list.reserve(int(N));
    for (uint16_t v : values)
        list << QVariant::fromValue(v);
    return list;
}

template <size_t N> QVariantList toList(const std::array<Network::uint256_t, N> &values)
{
    QVariantList list;
    list.reserve(int(N));
    for (const Network::uint256_t &v : values)
        list << QVariant::fromValue(v);
    return list;
}

} // namespace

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
    for (const Network::StatsField &f : Network::StatsFields)
        map.insert(QString::fromLatin1(f.name),
            QVariant::fromValue<qint64>(Network::statsFieldValue(stats.data(), f)));
    return map;
}

QVariantList DeviceModel::temporariesList() const
{
    return toList(temporaries);
}
QVariantList DeviceModel::persistents16List() const
{
    return toList(persistents16);
}
QVariantList DeviceModel::persistents256List() const
{
    return toList(persistents256);
}
QVariantList DeviceModel::permanents16List() const
{
    return toList(permanents16);
}
QVariantList DeviceModel::permanents256List() const
{
    return toList(permanents256);
}
