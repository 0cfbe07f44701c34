import QtQuick 2.15

// A small dial: a needle over a half circle from 0 to maximumValue.
// Inputs: value, maximumValue, nutColor.
Item {
    id: dial

    property real value: 0
    property real maximumValue: 10
    property color nutColor: "#f44336"
    property color faceColor: "#424242"
    readonly property real fraction: maximumValue > 0 ? Math.max(0, Math.min(1, value / maximumValue)) : 0

    implicitWidth: 32
    implicitHeight: 32

    Rectangle {
        id: face
        anchors.centerIn: parent
        width: Math.min(parent.width, parent.height)
        height: width
        radius: width / 2
        color: dial.faceColor
        border.color: "#9e9e9e"
        border.width: 1
    }

    Rectangle {
        id: needle
        width: Math.max(1, face.width / 14)
        height: face.width * 0.42
        radius: width / 2
        color: "#eeeeee"
        antialiasing: true
        x: dial.width / 2 - width / 2
        y: dial.height / 2 - height
        transform: Rotation {
            origin.x: needle.width / 2
            origin.y: needle.height
            // From pointing left (zero) over the top to pointing right (maximum).
            angle: -90 + 180 * dial.fraction
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.max(3, face.width / 5)
        height: width
        radius: width / 2
        color: dial.nutColor
    }
}
