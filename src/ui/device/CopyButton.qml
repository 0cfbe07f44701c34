import QtQuick 2.15
import QtQuick.Controls 2.15

// A small icon button that confirms what it did with a tool tip for two seconds.
ToolButton {
    id: button

    property string copiedText
    property url iconSource: "qrc:/mdi-icons/content-copy.svg"

    icon.source: iconSource
    icon.width: 18 * globals.pixelScale
    icon.height: 18 * globals.pixelScale
    implicitWidth: 32 * globals.pixelScale
    implicitHeight: 32 * globals.pixelScale
    padding: 4 * globals.pixelScale

    ToolTip.text: copiedText
    ToolTip.timeout: 2000
    onClicked: ToolTip.show(copiedText, 2000)
}
