import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import controls 1.0
import QtQuick.Layouts 1.15

// Shown while capturing: a blinking record mark, stop-and-save, abort and the sample count.
ToolBar {
    id: captureBar

    objectName: "captureBar"
    Material.background: Material.color(Material.Grey, Material.Shade900)
    // Drawn without the style's shadow layer (left out by the software renderer), with a line
    // that sets it off from the screens above.
    background: Rectangle {
        implicitHeight: 48
        color: captureBar.Material.background
        Rectangle {
            width: parent.width
            height: 1
            color: "#616161"
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 8

        TintedIcon {
            id: recordMark
            objectName: "captureRecordMark"
            Layout.leftMargin: 8
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            source: "qrc:/mdi-icons/record.svg"
            color: "#f44336"
            opacity: 1
        }
        Button {
            objectName: "captureStopButton"
            text: "Stop && Save"
            flat: true
            onClicked: globals.globalTrigger("capture.startstop")
        }
        Button {
            objectName: "captureAbortButton"
            text: "Abort"
            flat: true
            onClicked: globals.globalTrigger("capture.abort")
        }
        Label {
            id: points
            objectName: "capturePoints"
            Layout.fillWidth: true
            text: "Points: " + shownCount
            textFormat: Text.PlainText

            property int shownCount: 0
        }
    }

    // One beat for the blinking mark and the count: the count changes with every sample (400
    // times a second), and each redraw of the window costs, so both change in the same frame.
    Timer {
        interval: 1000
        repeat: true
        running: captureBar.visible
        onTriggered: {
            recordMark.opacity = recordMark.opacity < 1 ? 1 : 1 / 3;
            points.shownCount = globals.captureFileRecording.sampleCount;
        }
        onRunningChanged: {
            recordMark.opacity = 1;
            points.shownCount = globals.captureFileRecording.sampleCount;
        }
    }
}
