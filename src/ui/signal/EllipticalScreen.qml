import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import localdev 1.0
import controls 1.0
import shell 1.0
import "SignalLogic.js" as SignalLogic

// "Visualization": the signal strength and the rolling revolution rate above the four-pane 3D
// view of the decider. While it is open with the logger as the data source it mirrors the logger's
// detector parameters into the decider every 2 s, so that the local decider follows the logger's
// own learning.
Item {
    id: screen

    property QtObject decider: globals.ellipticalDecider
    property QtObject firmware: globals.vantrelLogger.firmware
    readonly property real pixelScale: globals.pixelScale
    readonly property string headerTitle: SignalLogic.deciderTitle(decider ? decider.status : -1)
    readonly property var menuTreeItems: [{
            text: "&Algorithm",
            children: [{
                    text: "&Relearn Params",
                    triggerId: "ellipse.learn",
                    iconSource: "qrc:/mdi-icons/refresh.svg"
                }]
        }]
    // The pull in flight, 0 when none.
    property int pullRequestId: 0
    // The signal strength as last drawn: it changes with every sample, the bar at most once a frame.
    property real shownStrength: decider ? decider.signalStrength : 0

    objectName: "EllipticalScreen"
    focus: true

    // Only the logger's own source follows the logger: a recording or the phone's sensor learns
    // its calibration here, which a pull would overwrite.
    function pullParameters() {
        if (firmware && globals.settings.dataSource === "Serial"
                && firmware.connectionState === VantrelFirmware.ConnectionState_Ready)
            pullRequestId = firmware.sendPullAlgorithmParameters(Network.Elliptical);
    }

    function relearn() {
        if (SignalLogic.relearnTarget(globals.settings.dataSource) === "local") {
            if (decider)
                decider.beginLearningParameters();
        } else if (firmware) {
            firmware.sendLearnAlgorithmParameters();
        }
    }

    Connections {
        target: globals
        function onGlobalTrigger(triggerId) {
            if (triggerId === "ellipse.learn")
                screen.relearn();
        }
    }

    Connections {
        target: screen.firmware
        ignoreUnknownSignals: true
        function onRecvPullAlgorithmParametersResult(requestId, packetIn) {
            if (!screen.decider || !screen.decider.deserialize(packetIn))
                globals.globalMessage(Globals.Failure, "Algorithm parameter deserialize failed.");
        }
        function onPacketFinished(requestId, outcome) {
            if (requestId === screen.pullRequestId)
                screen.pullRequestId = 0;
        }
    }

    Connections {
        target: screen.decider
        ignoreUnknownSignals: true
        function onSignalStrengthChanged() { strengthPacer.request(); }
    }

    FramePacer {
        id: strengthPacer
        onFrame: screen.shownStrength = screen.decider ? screen.decider.signalStrength : 0
    }

    Timer {
        id: mirror
        interval: 2000
        repeat: true
        running: true
        onTriggered: screen.pullParameters()
    }

    SplitView {
        anchors.fill: parent
        orientation: Qt.Vertical

        RowLayout {
            SplitView.preferredHeight: screen.height * 0.1
            SplitView.minimumHeight: rollingGraph.Layout.minimumHeight
            spacing: 4 * screen.pixelScale

            Rectangle {
                id: strengthBar
                objectName: "strengthBar"
                Layout.fillHeight: true
                Layout.preferredWidth: 20 * screen.pixelScale
                color: "black"

                Rectangle {
                    objectName: "strengthFill"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: parent.height * SignalLogic.strengthFraction(screen.shownStrength)
                    color: "green"
                }

                Text {
                    anchors.centerIn: parent
                    width: parent.height
                    rotation: -90
                    horizontalAlignment: Text.AlignHCenter
                    text: "Est. Signal"
                    textFormat: Text.PlainText
                    color: "white"
                    elide: Text.ElideRight
                    font.pixelSize: Math.max(8, 11 * screen.pixelScale)
                }
            }

            RollingRevolutionGraph {
                id: rollingGraph
                objectName: "rollingRevolutionGraph"
                Layout.fillWidth: true
                Layout.fillHeight: true

                // Without samples the graph and dials stand still: say why (at the right, clear
                // of the title and of the shell's notices, which sit at the top centre).
                Label {
                    objectName: "noSignalLabel"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.rightMargin: 8 * screen.pixelScale
                    anchors.topMargin: 2 * screen.pixelScale
                    visible: globals.pointsPerSecond <= 0
                    text: "No signal"
                    textFormat: Text.PlainText
                    font.bold: true
                    color: "#ffeb3b"
                    background: Rectangle {
                        color: "#c0000000"
                        radius: 3
                    }
                    padding: 4 * screen.pixelScale
                }
            }
        }

        Item {
            SplitView.fillHeight: true

            Paned3dView {
                id: panes
                objectName: "paned3dView"
                anchors.fill: parent
                decider: screen.decider
            }

            BackButton {
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                anchors.leftMargin: 4 * screen.pixelScale
            }
        }
    }

    Component.onCompleted: {
        forceActiveFocus();
        pullParameters();
    }
}
