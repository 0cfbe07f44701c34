import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import controls 1.0

// A transient message: success and neutral ones close after 1500 ms, a failure stays until it
// is dismissed (a click on it or Escape).
Popup {
    id: popup

    property int positivity: Globals.Neutral
    property string text: ""

    objectName: "messagePopup"
    modal: false
    focus: false
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnReleaseOutside
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round((parent ? parent.height : 0) * 0.8 - height / 2)
    parent: Overlay.overlay
    padding: 12

    function show(newPositivity, newText) {
        positivity = newPositivity;
        text = newText;
        open();
        if (positivity !== Globals.Failure)
            closeTimer.restart();
        else
            closeTimer.stop();
    }

    // Plain, without the style's shadow layer (left out by the software renderer, which left
    // the text standing on the screen).
    background: Rectangle {
        color: popup.Material.dialogColor
        border.color: "#616161"
        radius: 4
    }

    Timer {
        id: closeTimer
        interval: 1500
        onTriggered: popup.close()
    }

    // The text's width is worked out from the unwrapped text and the window, never from the
    // popup's own size: a layout here would feed the wrapped height back into the width it
    // wraps at (a binding loop on long messages).
    readonly property real maximumTextWidth: Math.round((parent ? parent.width : 400) * 0.7)

    TextMetrics {
        id: metrics
        font: messageText.font
        text: popup.text
    }

    contentItem: Row {
        spacing: 8
        TapHandler {
            onTapped: popup.close()
        }
        TintedIcon {
            objectName: "messageIcon"
            visible: popup.positivity !== Globals.Neutral
            width: 24
            height: 24
            anchors.verticalCenter: parent.verticalCenter
            source: popup.positivity === Globals.Success ? "qrc:/mdi-icons/check-circle.svg" : "qrc:/mdi-icons/alert.svg"
            color: popup.positivity === Globals.Success ? "#4caf50" : "#ffeb3b"
        }
        Label {
            id: messageText
            objectName: "messageText"
            width: Math.min(Math.ceil(metrics.advanceWidth) + 1, popup.maximumTextWidth)
            anchors.verticalCenter: parent.verticalCenter
            text: popup.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }
}
