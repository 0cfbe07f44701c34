#pragma once

// What the utility knows about the connected logger: identity, statistics, variables and clock.
// Plain data with the decoding the properties need; VantrelFirmware owns one and publishes it.

#include "NetworkEnums.h"
#include "PacketResponses.h"
#include "Uint256.h"
#include "VariableClasses.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <array>
#include <cstdint>

class DeviceModel {
public:
    DeviceModel() { clear(); }

    // Back to the empty state: zero records and variables, skew 0, the clock at the 1970 epoch.
    void clear();

    // The stored identity record (a copy of the S2C_GetDeviceIdResult that started the connection).
    std::array<uint8_t, Network::DeviceIdRecordSize> identity {};
    std::array<uint8_t, Network::StatsRecordSize> stats {};
    std::array<uint16_t, Network::TemporaryName16Count> temporaries {};
    std::array<uint16_t, Network::PersistentName16Count> persistents16 {};
    std::array<Network::uint256_t, Network::PersistentName256Count> persistents256 {};
    std::array<uint16_t, Network::PermanentName16Count> permanents16 {};
    std::array<Network::uint256_t, Network::PermanentName256Count> permanents256 {};
    QDateTime dateTime;
    qint64 skewMs = 0;

    // True when the 64 identifying bytes (offsets 8-71) of `packet72` equal the stored ones.
    bool sameIdentity(const uint8_t *packet72) const;
    void storeIdentity(const uint8_t *packet72);
    Network::DeviceIdResult identityFields() const
    {
        return Network::DeviceIdResult::fromRecord(identity.data());
    }

    int64_t storedUptimeNanos() const;
    void storeStats(const uint8_t *packet116);
    // One entry per statistics field (28), widened to 64 bits.
    QVariantMap statsMap() const;

    // The values of one class: the 16-bit array of a 16-bit class, the 256-bit array of a wide
    // one (nullptr for the other width); each holds the class's count of names.
    uint16_t *values16(Network::VariableClass cls);
    const uint16_t *values16(Network::VariableClass cls) const;
    Network::uint256_t *values256(Network::VariableClass cls);
    const Network::uint256_t *values256(Network::VariableClass cls) const;
    // One entry per name of the class, as the properties publish it.
    QVariantList list(Network::VariableClass cls) const;
};
