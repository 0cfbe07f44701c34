// ports: the serial ports the system lists.

#include "CommandLineTool.h"
#include "Console.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSerialPortInfo>

namespace Cli {

namespace {

// Pads to the four digits in which USB ids are usually written, so 0x403 becomes "0403".
QString hex4(quint16 value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

// Takes one snapshot of the ports and prints it as a single JSON object or as one line for each
// port. Finding no ports counts as success in both forms.
int runPorts(CommandContext &ctx)
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    if (ctx.json()) {
        QJsonArray list;
        for (const QSerialPortInfo &port : ports) {
            QJsonObject object {{QStringLiteral("name"), port.portName()},
                {QStringLiteral("location"), port.systemLocation()},
                {QStringLiteral("description"), port.description()},
                {QStringLiteral("manufacturer"), port.manufacturer()},
                {QStringLiteral("serialNumber"), port.serialNumber()}};
            // Vendor and product ids are shown only as a pair. When either is unavailable the
            // "usb" key is left out, so a reader of the JSON must treat it as optional, whereas
            // the other keys are present even when their text is empty.
            if (port.hasVendorIdentifier() && port.hasProductIdentifier())
                object.insert(QStringLiteral("usb"),
                    QStringLiteral("%1:%2").arg(
                        hex4(port.vendorIdentifier()), hex4(port.productIdentifier())));
            list.append(object);
        }
        ctx.console.printJson(QJsonObject {{QStringLiteral("ports"), list}});
        return ExitSuccess;
    }
    // Checked after the JSON branch, so with JSON output an empty system gives an empty "ports"
    // array instead of this sentence.
    if (ports.isEmpty()) {
        ctx.console.print(QStringLiteral("No serial ports found."));
        return ExitSuccess;
    }
    for (const QSerialPortInfo &port : ports) {
        // The line starts with the full system path; the other parts follow only when the system
        // reports them.
        QString line = port.systemLocation();
        if (!port.description().isEmpty())
            line += QStringLiteral("  ") + port.description();
        if (port.hasVendorIdentifier() && port.hasProductIdentifier())
            line += QStringLiteral("  USB %1:%2")
                        .arg(hex4(port.vendorIdentifier()), hex4(port.productIdentifier()));
        if (!port.serialNumber().isEmpty())
            line += QStringLiteral("  serial %1").arg(port.serialNumber());
        ctx.console.print(line);
    }
    return ExitSuccess;
}

} // namespace

void addPortCommands(QList<CommandDefinition> &commands)
{
    CommandDefinition ports;
    ports.name = QStringLiteral("ports");
    ports.summary = QStringLiteral("Serial ports: name, description, USB VID:PID, serial number");
    ports.details
        = QStringLiteral("Pseudo-terminals (such as the virtual logger's) are not listed; give their\n"
                         "path to --port directly.");
    // Goes with the ctx.json() branch in runPorts().
    ports.json = true;
    ports.run = runPorts;
    commands << ports;
}

} // namespace Cli
