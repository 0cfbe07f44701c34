import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import localdev 1.0
import controls 1.0
import shell 1.0

import "Durations.js" as Durations
import "StatusRules.js" as Rules

// The state of the serial connection and of the connected logger: title and icon, identity,
// firmware version, clock and its skew, error flags. Built from positioners, not layouts: rows
// change visibility while the panel is torn down with the logger objects, which a layout being
// destroyed does not survive.
Column {
    id: root
    objectName: "SerialDeviceStatus"

    property var vantrelLogger: globals.vantrelLogger
    // The firmware screen sets this: there, a logger in its bootloader is what is wanted.
    property bool wantBootloader: false

    readonly property var firmware: vantrelLogger ? vantrelLogger.firmware : null
    readonly property var bootloader: vantrelLogger ? vantrelLogger.bootloader : null
    readonly property var transport: vantrelLogger ? vantrelLogger.ioDeviceFactory : null
    // Manufacturing features; the build decides, tests choose.
    property bool factoryBuild: runtime.isFactoryBuild
    readonly property real scale: globals.pixelScale

    readonly property int connectionState: firmware ? firmware.connectionState : VantrelFirmware.ConnectionState_Unconnected
    readonly property bool unconnected: connectionState === VantrelFirmware.ConnectionState_Unconnected
    readonly property bool ready: connectionState === VantrelFirmware.ConnectionState_Ready

    readonly property var status: Rules.panelStatus({
        serialError: transport ? transport.lastError : "",
        portError: transport ? transport.lastPortError : "",
        targetMode: vantrelLogger ? vantrelLogger.targetOperatingMode : VantrelLogger.OperatingMode_Firmware,
        connectionState: connectionState,
        bootloaderState: bootloader ? bootloader.state : StmBootLoader.State_NoDevice,
        bootloaderError: bootloader ? bootloader.operationError : StmBootLoader.Error_None,
        bootloaderErrorString: bootloader ? bootloader.operationErrorString : "",
        wantBootloader: wantBootloader
    })
    readonly property color statusColour: statusIcon.colour

    readonly property string serialNumber: firmware && firmware.permanents256.length > 0
                                           ? firmware.qmlToString(firmware.permanents256[0]) : ""
    readonly property var stats: firmware ? firmware.stats : ({})
    readonly property int errorFlags: stats && stats.errorFlags !== undefined ? stats.errorFlags : 0

    // Clock texts, recomputed whenever the logger's clock is read (about once a second).
    property real skewMs: 0
    property real driftPpm: NaN
    function updateClock() {
        if (!firmware)
            return;
        var now = Date.now();
        var logger = firmware.dateTime.getTime();
        skewMs = logger - now;
        driftPpm = Rules.driftPpm(logger, now, stats ? stats.lastClockSyncNanos : 0);
    }
    Connections {
        target: root.firmware
        function onDateTimeChanged() { root.updateClock() }
    }
    Component.onCompleted: updateClock()

    spacing: 4 * scale

    FontMetrics { id: metrics }

    Row {
        spacing: 8 * root.scale
        StatusIcon {
            id: statusIcon
            anchors.verticalCenter: parent.verticalCenter
            objectName: "statusIcon"
            severity: root.status.severity
            width: Math.round(metrics.height * 1.4)
            height: width
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            objectName: "statusTitle"
            text: root.status.title
            font.bold: true
            color: root.statusColour
        }
    }
    Label {
        objectName: "statusInfo"
        visible: root.status.info !== ""
        text: root.status.info
        textFormat: Text.RichText
        wrapMode: Text.Wrap
        width: root.width
    }

    Row {
        visible: root.serialNumber !== ""
        spacing: 4 * root.scale
        Label {
            anchors.verticalCenter: parent.verticalCenter
            objectName: "serialNumberText"
            text: Rules.modelText(root.serialNumber, root.firmware ? root.firmware.modelRevision : 0,
                                  root.factoryBuild)
            textFormat: Text.PlainText
        }
        CopyButton {
            anchors.verticalCenter: parent.verticalCenter
            objectName: "copySerialNumberButton"
            copiedText: "Serial number copied to clipboard"
            onClicked: runtime.setClipboard(root.serialNumber)
        }
    }

    Row {
        visible: !root.unconnected && (root.factoryBuild || root.serialNumber === "")
        spacing: 4 * root.scale
        Label {
            anchors.verticalCenter: parent.verticalCenter
            objectName: "uniqueIdText"
            text: "Unique ID: " + (root.firmware ? root.firmware.uniqueId : "")
            textFormat: Text.PlainText
        }
        CopyButton {
            anchors.verticalCenter: parent.verticalCenter
            objectName: "copyUniqueIdButton"
            copiedText: "Unique ID copied to clipboard"
            onClicked: runtime.setClipboard(root.firmware.uniqueId)
        }
    }

    Row {
        visible: !root.unconnected
        spacing: 4 * root.scale
        readonly property bool outdated: root.firmware ? root.firmware.firmwareOutdated : false
        Label { text: "Firmware:" }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            objectName: "firmwareVersionText"
            text: root.firmware ? Rules.firmwareVersionText(root.firmware.majorVersion, root.firmware.minorVersion,
                                                            root.firmware.patchLevelVersion, root.firmware.buildType)
                                : ""
            textFormat: Text.PlainText
            color: parent.outdated ? Material.color(Material.Yellow) : Material.foreground
        }
        StatusIcon {
            anchors.verticalCenter: parent.verticalCenter
            objectName: "firmwareOutdatedIcon"
            visible: parent.outdated
            severity: Globals.Neutral
            width: Math.round(metrics.height * 1.2)
            height: width
            HoverHandler { id: outdatedHover }
            ToolTip.visible: outdatedHover.hovered
            ToolTip.delay: 200
            ToolTip.text: "Firmware update available"
        }
    }

    Row {
        visible: root.ready
        spacing: 4 * root.scale
        Label {
            anchors.verticalCenter: parent.verticalCenter
            objectName: "clockText"
            // Wrapped on a narrow panel, so that the sync button stays beside it in view.
            width: root.width > 0 ? Math.min(implicitWidth, root.width - syncClockButton.width - parent.spacing)
                                  : implicitWidth
            wrapMode: Text.Wrap
            text: {
                if (!root.firmware)
                    return "";
                var text = "Clock: "
                        + root.firmware.dateTime.toLocaleString(Qt.locale("en_US"), "MMM dd, yyyy h:mm:ss ap")
                        + " (Skew: " + Durations.shortText(root.skewMs, 1, runtime.localeFormatInteger);
                if (root.factoryBuild)
                    text += ", PPM: " + Rules.driftText(root.driftPpm);
                return text + ")";
            }
        }
        CopyButton {
            id: syncClockButton
            anchors.verticalCenter: parent.verticalCenter
            objectName: "syncClockButton"
            iconSource: "qrc:/mdi-icons/sync.svg"
            copiedText: "Device clock synced"
            onClicked: root.firmware.sendSetDateTime()
        }
    }

    Label {
        objectName: "clockBatteryText"
        visible: root.factoryBuild && root.ready
        text: Rules.clockBatteryText(root.stats ? root.stats.vbatMilliVolts : 0)
    }

    Row {
        visible: root.ready && root.errorFlags !== 0
        spacing: 4 * root.scale
        StatusIcon {
            anchors.verticalCenter: parent.verticalCenter
            severity: Globals.Neutral
            width: Math.round(metrics.height * 1.2)
            height: width
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            objectName: "errorFlagsText"
            text: Rules.errorFlagsText(root.errorFlags)
            color: Material.color(Material.Red, Material.Shade400)
            wrapMode: Text.Wrap
        }
    }
}
