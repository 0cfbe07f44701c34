import QtQuick 2.15
import QtQuick.Controls 2.15

// The desktop's way back from a pushed screen (a phone has its own Back key and the header).
Button {
    objectName: "backButton"
    visible: !runtime.isMobile
    text: "Back"
    icon.source: "qrc:/mdi-icons/arrow-left.svg"
    onClicked: globals.globalTrigger("screen.pop")
}
