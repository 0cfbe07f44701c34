import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

import shell 1.0
import "qrc:/shell/ShellLogic.js" as ShellLogic

// Where the samples come from, and that source's settings.
ScrollView {
    id: root
    objectName: "HardwareConfigScreen"

    property string headerTitle: "Configure Connection"
    property bool hideMenu: true

    readonly property var settings: globals.settings
    readonly property real scale: globals.pixelScale
    // Fixed when the screen opens: a choice made here must not take entries away under the box.
    property var dataSources: []
    property bool initialised: false

    contentWidth: column.width
    clip: true

    Component.onCompleted: {
        dataSources = ShellLogic.dataSourceChoices(settings.dataSource);
        sourceBox.currentIndex = Math.max(0, dataSources.indexOf(settings.dataSource));
        initialised = true;
    }

    ColumnLayout {
        id: column
        // The screen's width: on a phone narrower than the desktop's 500 the rows fit it instead
        // of scrolling sideways.
        width: root.availableWidth
        spacing: 12 * root.scale

        RowLayout {
            Layout.margins: 12 * root.scale
            Layout.fillWidth: true
            spacing: 12 * root.scale
            Label {
                text: "Data Source:"
                font.bold: true
            }
            ComboBox {
                id: sourceBox
                objectName: "dataSourceBox"
                // On a phone the box takes what the label leaves.
                readonly property bool narrow: root.availableWidth < 500 * root.scale
                Layout.fillWidth: narrow
                Layout.minimumWidth: narrow ? 0 : 220 * root.scale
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
