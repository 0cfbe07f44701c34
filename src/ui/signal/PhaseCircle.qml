import QtQuick 2.15
import QtQuick.Controls 2.15
import "SignalLogic.js" as SignalLogic

// The detector's phase: a circle that grows more opaque over one revolution and a red hand that
// turns anticlockwise with the angle. The revolution count (when given) is written in the middle.
Item {
    id: phaseCircle

    property real angleRadians: 0
    // Shown in the middle when 0 or more (the header bars pass the decider's pulse count).
    property int pulseCount: -1

    readonly property real pixelScale: typeof globals !== "undefined" && globals ? globals.pixelScale : 1
    readonly property real diameter: Math.min(width, height)

    implicitWidth: 32
    implicitHeight: 32

    Rectangle {
        id: circle
        objectName: "phaseCircleFace"
        anchors.centerIn: parent
        width: phaseCircle.diameter
        height: width
        radius: width / 2
        color: "#44ffffff"
        border.color: "#fff"
        border.width: 2 * phaseCircle.pixelScale
        opacity: SignalLogic.phaseOpacity(phaseCircle.angleRadians)
    }

    Rectangle {
        id: hand
        objectName: "phaseCircleHand"
        // From the centre to the right edge, turned about the centre.
        x: phaseCircle.width / 2
        y: phaseCircle.height / 2 - height / 2
        width: phaseCircle.diameter / 2
        height: 3 * phaseCircle.pixelScale
        color: "#F22"
        antialiasing: true
        transformOrigin: Item.Left
        rotation: -phaseCircle.angleRadians * 180 / Math.PI
    }

    Label {
        objectName: "phaseCircleCount"
        anchors.centerIn: parent
        visible: phaseCircle.pulseCount >= 0
        text: phaseCircle.pulseCount
        textFormat: Text.PlainText
        color: "white"
        style: Text.Outline
        styleColor: "black"
        font.pixelSize: Math.max(6, phaseCircle.diameter / 3)
    }
}
