import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "ShellLogic.js" as ShellLogic

// The phone's menu: categories with their entries; choosing one raises its trigger and closes
// the drawer.
Drawer {
    id: drawer

    property var entries: []
    property bool navigationLocked: false

    objectName: "menuDrawer"
    edge: Qt.LeftEdge

    ScrollView {
        anchors.fill: parent
        clip: true

        ColumnLayout {
            width: drawer.width
            spacing: 0

            Repeater {
                model: drawer.entries

                ColumnLayout {
                    readonly property var category: modelData
                    Layout.fillWidth: true
                    spacing: 0

                    Label {
                        Layout.fillWidth: true
                        Layout.margins: 12
                        text: ShellLogic.plainText(category.text)
                        textFormat: Text.PlainText
                        font.bold: true
                        opacity: 0.7
                    }
                    Repeater {
                        model: category.children
                        ItemDelegate {
                            Layout.fillWidth: true
                            objectName: "drawerItem_" + modelData.triggerId
                            text: modelData.text
                            icon.source: modelData.iconSource
                            enabled: (modelData.enabled === undefined || modelData.enabled)
                                     && !(drawer.navigationLocked && ShellLogic.navigates(modelData.triggerId))
                            onClicked: {
                                drawer.close();
                                globals.globalTrigger(modelData.triggerId);
                            }
                        }
                    }
                }
            }
        }
    }
}
