import QtQuick 2.15
import QtQuick.Controls 2.15

// Asked when the window closes while an operation runs.
Dialog {
    id: confirmation

    property bool confirmed: false

    objectName: "quitConfirmation"
    title: "Quit?"
    modal: true
    anchors.centerIn: Overlay.overlay
    standardButtons: Dialog.Yes | Dialog.No

    Label {
        text: "An operation is running. Quit anyway?"
        textFormat: Text.PlainText
    }

    onAccepted: {
        confirmed = true;
        Qt.quit();
    }
}
