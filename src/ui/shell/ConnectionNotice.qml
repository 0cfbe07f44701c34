import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import controls 1.0

// Says over whatever screen or dialog is open that the logger went away, and that it is back.
// It takes neither focus nor keys, and a click on it puts it away.
Popup {
    id: notice

    // Where the window's own bars end.
    property real barHeight: 0
    readonly property bool lost: globals.loggerLost
    property bool returned: false
    readonly property string text: lost ? "Logger disconnected \u2014 plug it back in to continue"
                                        : "Logger connected again"

    objectName: "connectionNotice"
    parent: Overlay.overlay
    // Above the modal dialogs, which are the overlay's other children.
    z: 1000
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: barHeight + 8
    padding: 10

    onLostChanged: {
        if (lost) {
            returned = false;
            backTimer.stop();
            open();
        } else if (!returned) {
            close();
        }
    }

    Connections {
        target: globals
        function onLoggerReturned() {
            notice.returned = true;
            backTimer.restart();
            notice.open();
        }
    }

    Timer {
        id: backTimer
        interval: 3000
        onTriggered: {
            notice.returned = false;
            if (!notice.lost)
                notice.close();
        }
    }

    background: Rectangle {
        color: notice.lost ? "#5d4037" : "#1b5e20"
        border.color: notice.lost ? "#ffeb3b" : "#4caf50"
        radius: 4
    }

    contentItem: Row {
        spacing: 8
        TapHandler {
            onTapped: {
                notice.returned = false;
                notice.close();
            }
        }
        TintedIcon {
            width: 22
            height: 22
            anchors.verticalCenter: parent.verticalCenter
            source: notice.lost ? "qrc:/mdi-icons/alert.svg" : "qrc:/mdi-icons/check-circle.svg"
            color: notice.lost ? "#ffeb3b" : "#a5d6a7"
        }
        Label {
            objectName: "connectionNoticeText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, (notice.parent ? notice.parent.width : 400) * 0.8)
            text: notice.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "white"
        }
    }

    Component.onCompleted: {
        if (lost)
            open();
    }
}
