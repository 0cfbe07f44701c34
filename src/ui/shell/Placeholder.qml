import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Stands in for a screen that this build does not have yet, so that navigation still works.
Pane {
    id: placeholder

    property string screenName: ""
    property string detail: ""
    property string headerTitle: screenName

    objectName: "placeholder_" + screenName

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width, implicitWidth)
        spacing: 8

        Label {
            Layout.alignment: Qt.AlignHCenter
            objectName: "placeholderName"
            text: placeholder.screenName
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: 20
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Not available in this version yet."
            textFormat: Text.PlainText
            opacity: 0.7
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: placeholder.width - 32
            visible: placeholder.detail !== ""
            text: placeholder.detail
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            opacity: 0.7
        }
    }
}
