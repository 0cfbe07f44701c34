/*
 * Turns one received packet into debug text for the link's log category. logResponse drops packets
 * that fail the size check, writes acknowledgements as a bare name, and decodes the others it logs
 * with the read function of their layout, writing nothing when that yields no result. Each log
 * line is a stream from line() that is emitted when it is destroyed, so the scope of a QDebug
 * variable decides where its line ends. shortName and writeName choose the packet and variable
 * names from the packet type.
 */
#include "ResponseLog.h"

#include "LinkCategory.h"
#include "PacketResponses.h"

#include <QDebug>
#include <QString>

namespace Network {
namespace {

// The stream emits its text when its last copy is destroyed: at the semicolon for a temporary, at
// the end of the scope for a variable. Quotes and automatic spaces are off, so callers write each
// separator themselves. A disabled category drops the output, but the streamed arguments are still
// evaluated.
QDebug line()
{
    return QMessageLogger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC)
        .debug(lcLink())
        .noquote()
        .nospace();
}

// The name written in front of "[": the type's name without its direction prefix.
const char *shortName(PacketType type)
{
    // An acknowledgement logs nothing but this name, so a new one needs a case here or its line
    // comes out empty. Packets that logResponse names with a literal of its own need none.
    switch (type) {
    case PacketType::S2C_EnterBootloaderAck:
        return "EnterBootloaderAck";
    case PacketType::S2C_RestartAck:
        return "RestartAck";
    case PacketType::S2C_DebugFuncAck:
        return "DebugFuncAck";
    case PacketType::S2C_LearnAlgorithmParametersAck:
        return "LearnAlgorithmParametersAck";
    case PacketType::S2C_KeepAliveAck:
        return "KeepAliveAck";
    case PacketType::S2C_SetDateTimeAck:
        return "SetDateTimeAck";
    case PacketType::S2C_FlashCreateAck:
        return "FlashCreateAck";
    case PacketType::S2C_FlashCommitNowAck:
        return "FlashCommitNowAck";
    case PacketType::S2C_RtcCalibrateAck:
        return "RtcCalibrateAck";
    case PacketType::S2C_ClearPersistentsResult:
        return "ClearPersistentsResult";
    case PacketType::S2C_SavePersistentsResult:
        return "SavePersistentsResult";
    case PacketType::S2C_SavePermanentsResult:
        return "SavePermanentsResult";
    case PacketType::S2C_PushAlgorithmParametersResult:
        return "PushAlgorithmParametersResult";
    case PacketType::S2C_ReadTemporary16Result:
        return "ReadTemporary16Result";
    case PacketType::S2C_ReadPersistent16Result:
        return "ReadPersistent16Result";
    case PacketType::S2C_ReadPermanent16Result:
        return "ReadPermanent16Result";
    case PacketType::S2C_WriteTemporary16Result:
        return "WriteTemporary16Result";
    case PacketType::S2C_WritePersistent16Result:
        return "WritePersistent16Result";
    case PacketType::S2C_WritePermanent16Result:
        return "WritePermanent16Result";
    case PacketType::S2C_ReadPersistent256Result:
        return "ReadPersistent256Result";
    case PacketType::S2C_ReadPermanent256Result:
        return "ReadPermanent256Result";
    case PacketType::S2C_WritePersistent256Result:
        return "WritePersistent256Result";
    case PacketType::S2C_WritePermanent256Result:
        return "WritePermanent256Result";
    case PacketType::S2C_ReadTemporaries16Result:
        return "ReadTemporaries16Result";
    case PacketType::S2C_ReadPersistents16Result:
        return "ReadPersistents16Result";
    case PacketType::S2C_ReadPermanents16Result:
        return "ReadPermanents16Result";
    default:
        return "";
    }
}

// Writes a variable name of the packet's class with the framework's enumeration formatting.
void writeName(QDebug &d, PacketType type, uint16_t name)
{
    // A variable number has a meaning only within its class: 5 as a TemporaryName16 and 5 as a
    // PersistentName16 are different variables. The packet type therefore picks the enumeration to
    // cast to. Types outside these five classes print the bare number.
    switch (type) {
    case PacketType::S2C_ReadTemporary16Result:
    case PacketType::S2C_WriteTemporary16Result:
    case PacketType::S2C_ReadTemporaries16Result:
        d << TemporaryName16(name);
        break;
    case PacketType::S2C_ReadPersistent16Result:
    case PacketType::S2C_WritePersistent16Result:
    case PacketType::S2C_ReadPersistents16Result:
        d << PersistentName16(name);
        break;
    case PacketType::S2C_ReadPermanent16Result:
    case PacketType::S2C_WritePermanent16Result:
    case PacketType::S2C_ReadPermanents16Result:
        d << PermanentName16(name);
        break;
    case PacketType::S2C_ReadPersistent256Result:
    case PacketType::S2C_WritePersistent256Result:
        d << PersistentName256(name);
        break;
    case PacketType::S2C_ReadPermanent256Result:
    case PacketType::S2C_WritePermanent256Result:
        d << PermanentName256(name);
        break;
    default:
        d << name;
        break;
    }
}

} // namespace

void logResponse(const PacketView &packet)
{
    // The size is checked before the type is looked at, so a packet that fails leaves no line at
    // all, not even its name.
    if (!hasReceiveSize(packet))
        return;
    const PacketType type = packet.type();
    if (isAcknowledgement(type)) {
        line() << shortName(type);
        return;
    }
    switch (type) {
    case PacketType::S2C_ClearPersistentsResult:
    case PacketType::S2C_SavePersistentsResult:
    case PacketType::S2C_SavePermanentsResult:
    case PacketType::S2C_PushAlgorithmParametersResult:
        // These four share one layout, so one reader serves them and shortName tells them apart.
        if (auto r = ErrorResult::read(packet))
            line() << shortName(type) << "[error:" << r->error << "]";
        break;
    case PacketType::S2C_FlashCreateResult:
        if (auto r = FlashCreateResult::read(packet))
            line() << "FlashCreateResult[createStatus:" << r->createStatus << "]";
        break;
    case PacketType::S2C_ReadTemporary16Result:
    case PacketType::S2C_ReadPersistent16Result:
    case PacketType::S2C_ReadPermanent16Result:
        if (auto r = Value16ReadResult::read(packet)) {
            // The stream is kept in a variable because writeName has to append to the same line;
            // it is written out when this block ends.
            QDebug d = line();
            d << shortName(type) << "[name:";
            writeName(d, type, r->name);
            d << " value:" << r->value << " error:" << r->error << "]";
        }
        break;
    case PacketType::S2C_WriteTemporary16Result:
    case PacketType::S2C_WritePersistent16Result:
    case PacketType::S2C_WritePermanent16Result:
    case PacketType::S2C_WritePersistent256Result:
    case PacketType::S2C_WritePermanent256Result:
        if (auto r = ValueWriteResult::read(packet)) {
            QDebug d = line();
            d << shortName(type) << "[name:";
            writeName(d, type, r->name);
            d << " error:" << r->error << "]";
        }
        break;
    case PacketType::S2C_ReadPersistent256Result:
    case PacketType::S2C_ReadPermanent256Result:
        if (auto r = Value256ReadResult::read(packet)) {
            QDebug d = line();
            d << shortName(type) << "[name:";
            writeName(d, type, r->name);
            d << " value:";
            // Quotes are switched on for the value text alone and off again before the error
            // field, since the setting stays with the stream.
            d.quote() << r->value.toText();
            d.noquote() << " error:" << r->error << "]";
        }
        break;
    case PacketType::S2C_ReadTemporaries16Result:
    case PacketType::S2C_ReadPersistents16Result:
    case PacketType::S2C_ReadPermanents16Result:
        if (auto r = MultiRead16Result::read(packet)) {
            {
                // The inner scope ends the header line before the loop starts; without it the
                // header would be emitted last, when its stream is destroyed. For first 10 and
                // count 3 the log shows the header, one line each for names 10, 11 and 12, then
                // the closing bracket.
                QDebug d = line();
                d << shortName(type) << "[first:";
                writeName(d, type, r->first);
                d << " count:" << r->count();
            }
            for (uint16_t i = 0; i < r->count(); ++i) {
                QDebug d = line();
                d << "  ";
                writeName(d, type, uint16_t(r->first + i));
                d << ":" << r->value(i);
            }
            line() << "]";
        }
        break;
    case PacketType::S2C_FlashGetStateResult:
        line() << "FileSystemStateResult ...";
        break;
    // Here and in the compressed variant below only a status other than Ok is logged, so
    // successful sector reads add no lines. The status is compared as a raw number and cast to
    // ReadStatus just for printing.
    case PacketType::S2C_FlashRead528Result:
        if (auto r = FlashRead528Result::read(packet); r && r->status != uint16_t(ReadStatus::Ok))
            line() << "FlashRead528Result[offset528:" << r->offset528 << ", status:" << ReadStatus(r->status)
                   << "]";
        break;
    case PacketType::S2C_FlashReadLz528Result:
        if (auto r = FlashReadLz528Result::read(packet); r && r->status != uint16_t(ReadStatus::Ok))
            line() << "S2C_FlashReadLz528Result[offset528:" << r->offset528
                   << ", status:" << ReadStatus(r->status) << ", compressSuccess:" << int(r->compressed)
                   << ", dataSize:" << r->dataSize << "]";
        break;
    case PacketType::S2C_FlashCreateProgress:
        if (auto r = FlashCreateProgress::read(packet))
            line() << QStringLiteral("FlashCreateProgress[progress:%1]").arg(r->fraction());
        break;
    case PacketType::S2C_DebugMessage:
        if (auto r = DebugMessage::read(packet)) {
            QDebug d = line();
            d << "DebugMessage[message:";
            // Quoting also escapes line breaks in the message, so one message stays one log line.
            d.quote() << r->message();
            d.noquote() << "]";
        }
        break;
    default:
        // Identity, statistics, clock, parameters and samples: no line of their own.
        break;
    }
}

} // namespace Network
