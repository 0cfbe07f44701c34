import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import localdev 1.0
import signal 1.0

// The phone's header: menu button, title, phase circle while the detector runs, and the
// information button while a logger is connected.
ToolBar {
    id: headerBar

    property string title: ""
    property bool menuVisible: true
    readonly property var decider: globals.ellipticalDecider
    readonly property bool deciderRunning: decider.status === WrappedDecider.DeciderStatus_Running
                                           || decider.status === WrappedDecider.DeciderStatus_RunningBackgroundLearning
    readonly property bool infoVisible: globals.settings.dataSource === "Serial"
                                        && globals.vantrelLogger.firmware.connectionState
                                           === VantrelFirmware.ConnectionState_Ready

    signal menuClicked()
    signal infoClicked()

    RowLayout {
        anchors.fill: parent
        spacing: 4

        ToolButton {
            objectName: "headerMenuButton"
            visible: headerBar.menuVisible
            icon.source: "qrc:/mdi-icons/menu.svg"
            onClicked: headerBar.menuClicked()
        }
        Label {
            objectName: "headerTitle"
            Layout.fillWidth: true
            Layout.leftMargin: headerBar.menuVisible ? 0 : 12
            text: headerBar.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.bold: true
            font.pixelSize: Qt.application.font.pixelSize * 1.3
        }
        PhaseCircle {
            objectName: "headerPhase"
            visible: headerBar.deciderRunning
            Layout.preferredWidth: headerBar.height * 0.7
            Layout.preferredHeight: headerBar.height * 0.7
            angleRadians: headerBar.decider.angleRadians
            pulseCount: headerBar.decider.pulseCount
        }
        ToolButton {
            objectName: "headerInfoButton"
            visible: headerBar.infoVisible
            icon.source: "qrc:/mdi-icons/information-outline.svg"
            onClicked: headerBar.infoClicked()
        }
    }
}
