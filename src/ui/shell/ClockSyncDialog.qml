import QtQuick 2.15
import QtQuick.Controls 2.15
import localdev 1.0

// Asks before setting the logger's clock; gives up as soon as the connection is no longer Ready.
Dialog {
    id: dialog

    readonly property var firmware: globals.vantrelLogger.firmware
    property real skewSeconds: 0

    objectName: "clockSyncDialog"
    title: "Synchronize?"
    modal: true
    anchors.centerIn: Overlay.overlay
    standardButtons: Dialog.Ok | Dialog.Cancel
    width: Math.min(Overlay.overlay ? Overlay.overlay.width * 0.9 : 420, 420)

    function ask() {
        skewSeconds = firmware.skewMs / 1000.0;
        open();
    }

    Label {
        objectName: "clockSyncText"
        text: "The connected logger's clock is off by roughly " + dialog.skewSeconds.toFixed(1) + " seconds."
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
