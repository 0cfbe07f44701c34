#pragma once

// A logger variable addressed by its enumerator name (PulseOutput_Divider, DeviceName_UserString,
// ...), across the five classes of variables.

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class VantrelFirmware;

namespace Cli {

struct LoggerVariable {
    enum Class { Temporary16, Persistent16, Persistent256, Permanent16, Permanent256 };

    Class cls = Temporary16;
    uint16_t index = 0;
    QString name;

    bool isText() const { return cls == Persistent256 || cls == Permanent256; }
    bool isWritable() const { return cls == Temporary16 || cls == Persistent16 || cls == Persistent256; }
    QString className() const;

    // Exact enumerator name first, then ignoring case.
    static std::optional<LoggerVariable> find(const QString &name);
    // Every variable the logger has, class by class in name order.
    static QList<LoggerVariable> all();

    // The value the link's model holds: a number, or the text of a 256-bit value.
    QJsonValue value(const VantrelFirmware &firmware) const;
    QString valueText(const VantrelFirmware &firmware) const;
};

// The logger's serial number (permanent SerialNumber) as the link's model holds it.
QString serialNumberText(const VantrelFirmware &firmware);

} // namespace Cli
