import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// Shown while capturing: a blinking record mark, stop-and-save, abort and the sample count.
ToolBar {
    id: captureBar

    objectName: "captureBar"
    Material.background: Material.color(Material.Grey, Material.Shade900)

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
            Timer {
                interval: 1000
                repeat: true
                running: captureBar.visible
                onTriggered: recordMark.opacity = recordMark.opacity < 1 ? 1 : 1 / 3
                onRunningChanged: recordMark.opacity = 1
            }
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

            // The count changes with every sample (400 times a second); a few redraws a second
            // are enough to read it.
            property int shownCount: 0
            function refresh() {
                shownCount = globals.captureFileRecording.sampleCount;
            }
            Timer {
                interval: 250
                repeat: true
                running: captureBar.visible
                triggeredOnStart: true
                onTriggered: points.refresh()
                onRunningChanged: points.refresh()
            }
        }
    }
}
