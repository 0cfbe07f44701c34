#pragma once

// The logger's variables come in five classes: temporaries (lost when the link goes quiet),
// persistents (kept when saved), permanents (the factory's), each with 16-bit values and, for the
// persistents and permanents, 256-bit ones. Each class has its own packet types to read one value,
// to read many (16-bit classes only) and to write one. This table is the one place that says so;
// the request builders, the link's response handlers, the device model and the simulator walk it.

#include "NetworkEnums.h"

#include <cstddef>
#include <cstdint>

namespace Network {

enum class VariableClass : uint8_t {
    Temporary16 = 0,
    Persistent16 = 1,
    Persistent256 = 2,
    Permanent16 = 3,
    Permanent256 = 4,
};
constexpr size_t VariableClassCount = 5;

struct VariableClassInfo {
    VariableClass id;
    uint16_t count; // the names that exist
    uint16_t valueSize; // bytes: 2 or 32
    PacketType read;
    PacketType readResult;
    PacketType write;
    PacketType writeResult;
    bool hasReadMany; // 16-bit classes: a run of names in one request
    PacketType readMany;
    PacketType readManyResult;

    constexpr bool wide() const { return valueSize == 32; }
};

// In the order of VariableClass.
constexpr VariableClassInfo VariableClasses[VariableClassCount] = {
    {VariableClass::Temporary16, TemporaryName16Count, 2, PacketType::C2S_ReadTemporary16,
        PacketType::S2C_ReadTemporary16Result, PacketType::C2S_WriteTemporary16,
        PacketType::S2C_WriteTemporary16Result, true, PacketType::C2S_ReadTemporaries16,
        PacketType::S2C_ReadTemporaries16Result},
    {VariableClass::Persistent16, PersistentName16Count, 2, PacketType::C2S_ReadPersistent16,
        PacketType::S2C_ReadPersistent16Result, PacketType::C2S_WritePersistent16,
        PacketType::S2C_WritePersistent16Result, true, PacketType::C2S_ReadPersistents16,
        PacketType::S2C_ReadPersistents16Result},
    {VariableClass::Persistent256, PersistentName256Count, 32, PacketType::C2S_ReadPersistent256,
        PacketType::S2C_ReadPersistent256Result, PacketType::C2S_WritePersistent256,
        PacketType::S2C_WritePersistent256Result, false, {}, {}},
    {VariableClass::Permanent16, PermanentName16Count, 2, PacketType::C2S_ReadPermanent16,
        PacketType::S2C_ReadPermanent16Result, PacketType::C2S_WritePermanent16,
        PacketType::S2C_WritePermanent16Result, true, PacketType::C2S_ReadPermanents16,
        PacketType::S2C_ReadPermanents16Result},
    {VariableClass::Permanent256, PermanentName256Count, 32, PacketType::C2S_ReadPermanent256,
        PacketType::S2C_ReadPermanent256Result, PacketType::C2S_WritePermanent256,
        PacketType::S2C_WritePermanent256Result, false, {}, {}},
};

constexpr const VariableClassInfo &variableClass(VariableClass c)
{
    return VariableClasses[size_t(c)];
}

// The class whose request or result `type` is, or nullptr for any other packet.
constexpr const VariableClassInfo *variableClassOf(PacketType type)
{
    for (const VariableClassInfo &c : VariableClasses) {
        if (type == c.read || type == c.readResult || type == c.write || type == c.writeResult
            || (c.hasReadMany && (type == c.readMany || type == c.readManyResult)))
            return &c;
    }
    return nullptr;
}

// The class of each name enumeration.
template <typename Name> struct VariableNames;
template <> struct VariableNames<TemporaryName16> {
    static constexpr VariableClass Class = VariableClass::Temporary16;
};
template <> struct VariableNames<PersistentName16> {
    static constexpr VariableClass Class = VariableClass::Persistent16;
};
template <> struct VariableNames<PersistentName256> {
    static constexpr VariableClass Class = VariableClass::Persistent256;
};
template <> struct VariableNames<PermanentName16> {
    static constexpr VariableClass Class = VariableClass::Permanent16;
};
template <> struct VariableNames<PermanentName256> {
    static constexpr VariableClass Class = VariableClass::Permanent256;
};
template <typename Name> constexpr const VariableClassInfo &variableClassOfName()
{
    return variableClass(VariableNames<Name>::Class);
}

} // namespace Network
