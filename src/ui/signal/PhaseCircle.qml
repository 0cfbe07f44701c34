import QtQuick 2.15
import QtQuick.Controls 2.15

// The detector's phase as a hand on a circle, with the revolution count in the middle.
// Inputs: angleRadians (0 to 2π), pulseCount.
Item {
    id: phaseCircle

    property real angleRadians: 0
    property int pulseCount: 0
    property color ringColor: "#9e9e9e"
    property color handColor: "#f44336"

    implicitWidth: 32
    implicitHeight: 32

    Rectangle {
        id: ring
        anchors.centerIn: parent
        width: Math.min(parent.width, parent.height)
        height: width
        radius: width / 2
        color: "transparent"
        border.color: phaseCircle.ringColor
        border.width: Math.max(1, width / 16)
    }

    Rectangle {
        // A dot running round the ring.
        width: Math.max(3, ring.width / 6)
        height: width
        radius: width / 2
        color: phaseCircle.handColor
        x: phaseCircle.width / 2 + Math.cos(phaseCircle.angleRadians) * (ring.width / 2 - width / 2) - width / 2
        y: phaseCircle.height / 2 - Math.sin(phaseCircle.angleRadians) * (ring.width / 2 - width / 2) - height / 2
    }

    Label {
        anchors.centerIn: parent
        text: phaseCircle.pulseCount
        font.pixelSize: Math.max(6, ring.width / 3.5)
        textFormat: Text.PlainText
    }
}
