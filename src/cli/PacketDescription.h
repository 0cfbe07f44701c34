#pragma once

// What a received logger packet says, field by field, through the link's packet readers: for
// `vantrel link decode` and for showing exactly what the logger sent.

#include "PacketFraming.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace Cli {

struct PacketDescription {
    QString type; // the PacketType enumerator, or "0x...." for an unknown type
    int size = 0;
    int requestId = -1; // -1 for the types that carry none
    QList<QPair<QString, QJsonValue>> fields; // in packet order

    // "S2C_ReadPersistent16Result id:12 size:14 name:PulseOutput_Divider error:0 value:1"
    QString text() const;
    QJsonObject json() const;
};

PacketDescription describePacket(const Network::PacketView &packet);

} // namespace Cli
