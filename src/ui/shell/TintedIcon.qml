import QtQuick 2.15
import QtGraphicalEffects 1.15

// A Material Design icon (black in its file) in a colour of our choosing.
Item {
    id: icon

    property url source
    property color color: "white"

    implicitWidth: 24
    implicitHeight: 24

    Image {
        id: image
        anchors.fill: parent
        source: icon.source
        sourceSize: Qt.size(Math.max(16, icon.width * 2), Math.max(16, icon.height * 2))
        visible: false
    }

    ColorOverlay {
        anchors.fill: parent
        source: image
        color: icon.color
    }
}
