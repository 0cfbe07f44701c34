/*
 * Registers the fixed-width integers and the program's own value and pointer types with Qt's
 * meta-type system by name, so that queued signals and QVariant can carry them.
 */
#include "CoreMetaTypes.h"

#include "FloatVec.h"
#include "SharedTypes.h"
#include "TimeTypes.h"
#include "Uint256.h"
#include "XyzSample.h"

#include <QMetaType>

void registerCoreMetaTypes()
{
    // The initializer of a local static runs once, even with concurrent first callers, so repeated
    // calls cost nothing.
    static const bool done = [] {
        // An alias is matched by its spelling: "uint64_t" here leads to the type id of quint64.
        qRegisterMetaType<quint64>("uint64_t");
        qRegisterMetaType<quint32>("uint32_t");
        qRegisterMetaType<quint16>("uint16_t");
        qRegisterMetaType<quint8>("uint8_t");
        qRegisterMetaType<qint64>("int64_t");
        qRegisterMetaType<qint32>("int32_t");
        qRegisterMetaType<qint16>("int16_t");
        qRegisterMetaType<qint8>("int8_t");
        // Shares quint64's id with "uint64_t" above.
        qRegisterMetaType<quint64>("size_t");
        qRegisterMetaType<float2>("float2");
        qRegisterMetaType<float3>("float3");
        qRegisterMetaType<Network::uint256_t>("Network::uint256_t");
        qRegisterMetaType<XyzSample>("XyzSample");
        qRegisterMetaType<XyzSampleTimestamped>("XyzSampleTimestamped");
        qRegisterMetaType<TimeTypes::NanosI64>("TimeTypes::NanosI64");
        qRegisterMetaType<TimeTypes::Epoch1970::NanosI64>("TimeTypes::Epoch1970::NanosI64");
        qRegisterMetaType<DataSeriesVectorPtr>("DataSeriesVectorPtr");
        qRegisterMetaType<RemoteFilesystemSessionPtr>("RemoteFilesystemSessionPtr");
        return true;
    }();
    Q_UNUSED(done)
}
