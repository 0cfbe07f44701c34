/*
 * Builds a flat list of named variables from the Qt meta-enums of the five classes, then looks
 * names up in it and reads values from the firmware model. An entry found by find() carries its
 * class and enumerator value, and value() uses that pair to pick the model's list and the element
 * in it. Names serve only for lookup and display; reading a value never consults them.
 */
#include "LoggerVariable.h"

#include "NetworkEnums.h"
#include "Uint256.h"
#include "VantrelFirmware.h"

#include <QMetaEnum>

namespace Cli {

namespace {

// The index stored is the enumerator's numeric value, not the position in the list. Values below
// count that have no enumerator are skipped, so the list can be shorter than count while the
// indexes stay right.
template <typename E> void addAll(QList<LoggerVariable> &list, LoggerVariable::Class cls, uint16_t count)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    for (uint16_t i = 0; i < count; ++i) {
        const char *key = meta.valueToKey(int(i));
        if (key)
            list.append(LoggerVariable {cls, i, QString::fromLatin1(key)});
    }
}

} // namespace

QString LoggerVariable::className() const
{
    switch (cls) {
    case Temporary16:
        return QStringLiteral("temporary");
    case Persistent16:
    case Persistent256:
        return QStringLiteral("persistent");
    case Permanent16:
    case Permanent256:
        return QStringLiteral("permanent");
    }
    return QString();
}

QList<LoggerVariable> LoggerVariable::all()
{
    QList<LoggerVariable> list;
    addAll<Network::TemporaryName16>(list, Temporary16, Network::TemporaryName16Count);
    addAll<Network::PersistentName16>(list, Persistent16, Network::PersistentName16Count);
    addAll<Network::PersistentName256>(list, Persistent256, Network::PersistentName256Count);
    addAll<Network::PermanentName16>(list, Permanent16, Network::PermanentName16Count);
    addAll<Network::PermanentName256>(list, Permanent256, Network::PermanentName256Count);
    return list;
}

// The exact pass covers every class before case is ignored, so an exact name in a later class
// beats a near match in an earlier one. Among equal matches the order of all() decides.
std::optional<LoggerVariable> LoggerVariable::find(const QString &name)
{
    const QList<LoggerVariable> list = all();
    for (const LoggerVariable &v : list) {
        if (v.name == name)
            return v;
    }
    for (const LoggerVariable &v : list) {
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return std::nullopt;
}

QJsonValue LoggerVariable::value(const VantrelFirmware &firmware) const
{
    QVariantList list;
    switch (cls) {
    case Temporary16:
        list = firmware.temporaries16();
        break;
    case Persistent16:
        list = firmware.persistents16();
        break;
    case Permanent16:
        list = firmware.permanents16();
        break;
    case Persistent256:
        return firmware.persistents256().value(index).value<Network::uint256_t>().toText();
    case Permanent256:
        return firmware.permanents256().value(index).value<Network::uint256_t>().toText();
    }
    // An index beyond the model's list gives a default QVariant, and so 0.
    return int(list.value(index).toUInt());
}

QString LoggerVariable::valueText(const VantrelFirmware &firmware) const
{
    const QJsonValue v = value(firmware);
    return v.isString() ? v.toString() : QString::number(v.toInt());
}

QString serialNumberText(const VantrelFirmware &firmware)
{
    // The name can stay empty because value() goes by class and index alone.
    return LoggerVariable {
        LoggerVariable::Permanent256, uint16_t(Network::PermanentName256::SerialNumber), QString()}
        .valueText(firmware);
}

} // namespace Cli
