import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import QtGraphicalEffects 1.15
import device 1.0
import "ShellLogic.js" as ShellLogic

// The home screen: data source, its configuration and status, the main buttons, and the
// logger's picture beside them when there is room.
Item {
    id: home

    objectName: "home"
    readonly property string dataSource: globals.settings.dataSource
    readonly property bool showPicture: dataSource === "Serial" && (width - pane.width) > height * 0.75

    Pane {
        id: pane
        objectName: "homePane"
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: home.showPicture ? -picture.height / 2 - 8 : 0
        // A width of its own (not the content's), so that panels can wrap inside it.
        width: Math.max(0, Math.min(home.width - 16, Math.max(440, home.width * 0.45)))
        Material.elevation: GraphicsInfo.api !== GraphicsInfo.Software ? 6 : 0
        Material.background: Qt.rgba(0.26, 0.26, 0.26, 0.75)

        ColumnLayout {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 8

            RowLayout {
                visible: globals.settings.advanced
                Layout.fillWidth: true
                Label {
                    text: "Data Source:"
                    textFormat: Text.PlainText
                }
                ComboBox {
                    id: sourceChooser
                    objectName: "dataSourceChooser"
                    property bool initialised: false
                    Layout.fillWidth: true
                    model: []
                    onCurrentTextChanged: {
                        if (initialised && currentText !== globals.settings.dataSource)
                            globals.settings.dataSource = currentText;
                    }
                    Component.onCompleted: {
                        model = ShellLogic.dataSourceChoices(globals.settings.dataSource);
                        currentIndex = Math.max(0, model.indexOf(globals.settings.dataSource));
                        initialised = true;
                    }
                }
            }

            ScreenLoader {
                objectName: "dataSourceConfig"
                Layout.fillWidth: true
                screenName: home.dataSource === "Serial" ? "SerialConfig"
                            : home.dataSource === "Recording Playback" ? "RecordingConfig" : ""
            }

            DynamicStatusRect {
                Layout.fillWidth: true
            }

            StoreCount {
                Layout.fillWidth: true
            }

            GridLayout {
                Layout.alignment: Qt.AlignHCenter
                columns: runtime.isFactoryBuild ? 2 : 4
                columnSpacing: 8
                rowSpacing: 8

                HomeButton {
                    visible: runtime.isFactoryBuild
                    objectName: "factoryAdminButton"
                    text: "Factory Admin"
                    icon.source: "qrc:/mdi-icons/factory.svg"
                    onClicked: globals.globalTrigger("logger.factoryadmin")
                }
                HomeButton {
                    visible: runtime.isFactoryBuild
                    objectName: "initDeviceButton"
                    text: "Init Device"
                    icon.source: "qrc:/mdi-icons/chip.svg"
                    onClicked: globals.globalTrigger("logger.initdevice")
                }
                HomeButton {
                    objectName: "variablesButton"
                    text: "Variables"
                    icon.source: "qrc:/mdi-icons/tune.svg"
                    onClicked: globals.globalTrigger("logger.variables")
                }
                HomeButton {
                    visible: globals.settings.advanced
                    objectName: "visualizationButton"
                    text: "Visualization"
                    icon.source: "qrc:/mdi-icons/chart-bell-curve.svg"
                    onClicked: globals.globalTrigger("screen.visualization")
                }
                HomeButton {
                    objectName: "deviceLogsButton"
                    text: "Device Logs"
                    icon.source: "qrc:/mdi-icons/file-document-multiple.svg"
                    onClicked: globals.globalTrigger("screen.logs")
                }
            }
        }
    }

    Item {
        id: pictureHolder
        visible: home.showPicture
        anchors.left: pane.right
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: picture.height
        height: picture.width

        SerialDeviceImage {
            id: picture
            objectName: "homeDeviceImage"
            anchors.centerIn: parent
            height: home.height * 2 / 3
            width: height * 0.5
            rotation: 90
            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
            layer.effect: DropShadow {
                horizontalOffset: 0
                verticalOffset: 4
                radius: 12
                samples: 25
                color: "#c0000000"
            }
        }
    }
}
