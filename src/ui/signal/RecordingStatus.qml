import QtQuick 2.15
import QtQuick.Controls 2.15
import controls 1.0
import "SignalLogic.js" as SignalLogic

// The status of the recording played back: loaded or not, its size and rate.
Item {
    id: status

    property QtObject playback: globals.settings.dataSource === "Recording Playback" ? globals.recordingPlayback : null
    property QtObject recording: playback ? playback.recording : null

    readonly property var shown: SignalLogic.recordingStatus(recording ? recording.sampleCount : 0,
                                                             recording ? recording.timestamped : false,
                                                             recording ? recording.sourceRate : 0)

    objectName: "RecordingStatus"
    // From the title row alone: the wrapped lines take the width they are given.
    implicitWidth: titleRow.implicitWidth
    implicitHeight: column.height

    Column {
        id: column
        width: parent.width
        spacing: 4

        Row {
            id: titleRow
            spacing: 8
            TintedIcon {
                objectName: "recordingStatusIcon"
                source: status.shown.icon
                color: status.shown.color
            }
            Label {
                objectName: "recordingStatusTitle"
                text: status.shown.title
                textFormat: Text.PlainText
                color: status.shown.color
                font.bold: true
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Label {
            objectName: "recordingStatusText"
            width: column.width
            visible: text !== ""
            // Numbers only: safe as rich text.
            text: status.shown.text
            textFormat: Text.RichText
            wrapMode: Text.Wrap
        }
    }
}
