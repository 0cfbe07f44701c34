import QtQuick 2.15
import QtQuick.Controls 2.15

// A small icon button that confirms what it did with a tool tip for two seconds, shown to its
// right so that it never covers the buttons above or below it.
ToolButton {
    id: button

    property string copiedText
    property url iconSource: "qrc:/mdi-icons/content-copy.svg"
    readonly property bool confirming: tip.visible

    icon.source: iconSource
    icon.width: 18 * globals.pixelScale
    icon.height: 18 * globals.pixelScale
    implicitWidth: 32 * globals.pixelScale
    implicitHeight: 32 * globals.pixelScale
    padding: 4 * globals.pixelScale

    ToolTip {
        id: tip
        x: button.width + 4 * globals.pixelScale
        y: (button.height - height) / 2
        text: button.copiedText
        timeout: 2000
    }
    onClicked: tip.open()
}
