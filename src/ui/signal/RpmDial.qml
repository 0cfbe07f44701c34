import QtQuick 2.15
import localdev 1.0

// A revolution-speed dial: the gauge from 0 to 30 and the speed with one decimal below it, in the
// pixel font and the gauge's nut colour.
Item {
    id: dial

    // The names the header bars use: value is the speed unless speed is set itself;
    // maximumValue and nutColor reach the gauge.
    property real value: 0
    property real speed: value
    property alias gauge: gauge
    property alias maximumValue: gauge.maxValue
    property alias nutColor: gauge.nutColor
    implicitWidth: 32
    implicitHeight: 32

    FontLoader {
        id: pixelFont
        source: "qrc:/Pixeled.ttf"
    }

    Gauge {
        id: gauge
        objectName: "rpmDialGauge"
        anchors.fill: parent
        minValue: 0
        maxValue: 30
        tickMarks: 7
        tickWidth: dial.width * 0.1
        handWidth: dial.width * 0.08
        value: dial.speed
    }

    Text {
        objectName: "rpmDialValue"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        text: Number(dial.speed).toFixed(1)
        textFormat: Text.PlainText
        color: gauge.nutColor
        font.family: pixelFont.name
        font.pixelSize: Math.max(1, dial.height * 0.15)
    }
}
