import QtQuick 2.15
import QtQuick.Controls 2.15
import controls 1.0
import "SignalLogic.js" as SignalLogic

// The status of the platform's own magnetometer as a data source.
Item {
    id: status

    property QtObject magnetometer: globals.dataSource

    readonly property int state: magnetometer && magnetometer.state !== undefined ? magnetometer.state : 0
    readonly property var shown: SignalLogic.magnetometerStatus(state)
    readonly property var sensor: magnetometer ? magnetometer.magnetometer : null
    readonly property string description: sensor && sensor.description ? sensor.description : ""
    readonly property string detail: magnetometer
                                     ? SignalLogic.magnetometerDetail(state, magnetometer.error, magnetometer.nativeHz) : ""

    objectName: "LocalMagnetometerStatus"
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
                objectName: "magnetometerStatusIcon"
                source: status.shown.icon
                color: status.shown.color
            }
            Label {
                objectName: "magnetometerStatusTitle"
                text: status.shown.title
                textFormat: Text.PlainText
                color: status.shown.color
                font.bold: true
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Label {
            objectName: "magnetometerDescription"
            width: column.width
            visible: status.description !== ""
            text: status.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "magnetometerDetail"
            width: column.width
            visible: status.detail !== ""
            text: status.detail
            textFormat: Text.RichText
            wrapMode: Text.Wrap
        }
    }
}
