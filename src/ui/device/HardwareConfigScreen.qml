import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

import shell 1.0

// Where the samples come from, and that source's settings.
ScrollView {
    id: root
    objectName: "HardwareConfigScreen"

    property string headerTitle: "Configure Connection"
    property bool hideMenu: true

    readonly property var settings: globals.settings
    readonly property real scale: globals.pixelScale
    readonly property var dataSources: ["None", "Serial", "Recording Playback"]
    property bool initialised: false

    contentWidth: column.width
    clip: true

    Component.onCompleted: {
        sourceBox.currentIndex = Math.max(0, dataSources.indexOf(settings.dataSource));
        initialised = true;
    }

    ColumnLayout {
        id: column
        width: Math.max(500 * root.scale, root.availableWidth)
        spacing: 12 * root.scale

        RowLayout {
            Layout.margins: 12 * root.scale
            spacing: 12 * root.scale
            Label {
                text: "Data Source:"
                font.bold: true
            }
            ComboBox {
                id: sourceBox
                objectName: "dataSourceBox"
                Layout.minimumWidth: 220 * root.scale
                model: root.dataSources
                onActivated: {
                    if (root.initialised)
                        root.settings.dataSource = root.dataSources[index];
                }
            }
        }

        // The source's own settings group, by the shell's screen table (a placeholder until the
        // recording settings exist).
        ScreenLoader {
            objectName: "sourceSettings"
            Layout.fillWidth: true
            Layout.leftMargin: 12 * root.scale
            Layout.rightMargin: 12 * root.scale
            screenName: root.settings.dataSource === "Serial" ? "SerialConfig"
                        : root.settings.dataSource === "Recording Playback" ? "RecordingConfig" : ""
        }
    }
}
