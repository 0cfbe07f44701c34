// link decode: a captured byte stream from the logger run through the link's assembler.

#include "CommandLineTool.h"
#include "Console.h"
#include "PacketAssembler.h"
#include "PacketDescription.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace Cli {

namespace {

// In text mode each packet is printed from the callback; in JSON mode the packets are gathered and
// printed once as a single object. A read error midway therefore leaves the earlier text lines on
// the output, but no packet object.
int runDecode(CommandContext &ctx)
{
    const QString file = ctx.arguments().value(0);
    QFile in(file);
    // Tested apart from open(), so that a missing file gets its own short message.
    if (!in.exists())
        return ctx.fail(QStringLiteral("%1: no such file").arg(file));
    if (!in.open(QIODevice::ReadOnly))
        return ctx.fail(QStringLiteral("%1: cannot be read (%2)").arg(file, in.errorString()));

    const bool json = ctx.json();
    QJsonArray packets;
    int count = 0;
    // The callback holds references to the locals above, which are declared before the assembler
    // and so outlive it.
    Network::PacketAssembler assembler([&](const Network::PacketView &packet) {
        const PacketDescription d = describePacket(packet);
        ++count;
        if (json)
            packets.append(d.json());
        else
            ctx.console.print(d.text());
    });
    // Fed in chunks as a port would deliver them; the assembler keeps partial packets between them.
    char buffer[4096];
    qint64 total = 0;
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        // A negative result is an error and zero is the end of the file. Both must be handled
        // before the cast to size_t below, which would turn -1 into a huge length.
        if (n < 0)
            return ctx.fail(QStringLiteral("%1: read error (%2)").arg(file, in.errorString()));
        if (n == 0)
            break;
        total += n;
        assembler.feed(reinterpret_cast<const uint8_t *>(buffer), size_t(n));
    }
    // Both figures are read after the last chunk, so that they describe the whole stream; earlier,
    // a packet split between two chunks could still count as incomplete.
    const uint64_t skipped = assembler.takeBadHeaderByteCount();
    const qint64 pending = qint64(assembler.unreadSize());
    if (json) {
        ctx.console.printJson(
            QJsonObject {{QStringLiteral("file"), file}, {QStringLiteral("bytes"), double(total)},
                {QStringLiteral("packets"), packets}, {QStringLiteral("skippedBytes"), double(skipped)},
                {QStringLiteral("incompleteBytes"), double(pending)}});
    } else {
        ctx.console.print(
            QStringLiteral("%1 packets in %2 bytes; %3 bytes skipped, %4 bytes of an incomplete packet "
                           "at the end")
                .arg(count)
                .arg(total)
                .arg(skipped)
                .arg(pending));
    }
    return ExitSuccess;
}

} // namespace

void addLinkCommands(QList<CommandDefinition> &commands)
{
    CommandDefinition decode;
    decode.name = QStringLiteral("link decode");
    decode.synopsis = QStringLiteral("FILE.bin");
    decode.summary = QStringLiteral("Decode a captured byte stream from the logger and print every packet");
    decode.details = QStringLiteral(
        "Runs the bytes through the link's packet assembler, as the utility receives them, and prints\n"
        "each verified packet with its fields; bytes that do not frame a packet are counted as skipped.");
    // Exactly one argument, which runDecode() reads as value(0).
    decode.minArguments = decode.maxArguments = 1;
    decode.json = true;
    decode.run = runDecode;
    commands << decode;
}

} // namespace Cli
