import QtQuick 2.15
import QtQuick.Controls 2.15
import localdev 1.0
import "ShellLogic.js" as ShellLogic

// Asks before setting the logger's clock; gives up as soon as the connection is no longer Ready.
Dialog {
    id: dialog

    readonly property var firmware: globals.vantrelLogger.firmware
    property real skewMs: 0

    objectName: "clockSyncDialog"
    title: "Synchronize?"
    modal: true
    anchors.centerIn: Overlay.overlay
    standardButtons: Dialog.Ok | Dialog.Cancel
    width: Math.min(Overlay.overlay ? Overlay.overlay.width * 0.9 : 420, 420)

    function ask() {
        skewMs = firmware.skewMs;
        open();
    }

    Label {
        objectName: "clockSyncText"
        text: ShellLogic.clockSyncQuestion(dialog.skewMs, runtime.localeFormatInteger)
        width: dialog.availableWidth
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    Component.onCompleted: standardButton(Dialog.Ok).text = "Synchronize"

    onAccepted: globals.synchronizeClock()

    Connections {
        target: dialog.firmware

        function onConnectionStateChanged() {
            if (dialog.visible && dialog.firmware.connectionState !== VantrelFirmware.ConnectionState_Ready)
                dialog.reject();
        }
    }
}
