import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import localdev 1.0
import "SignalLogic.js" as SignalLogic

// Revolutions per second over the last windowSize seconds of the live revolution log, scrolling
// with time; the wheel widens or narrows the window, the eraser clears the log.
Item {
    id: rolling

    // Seconds shown, from windowSize on the left to now on the right.
    property real windowSize: 10
    readonly property var revolutionLog: globals.pulseLog
    readonly property real pixelScale: globals.pixelScale
    // When the log last changed (seconds since start), -1 before that.
    property real lastChange: -1
    readonly property alias graph: graph
    readonly property alias scrolling: scrollTimer.running

    clip: true
    implicitHeight: Math.max(64 * pixelScale, title.implicitHeight + 48 * pixelScale)
    Layout.minimumHeight: 64 * pixelScale

    // The rows for the current window: the age of the newest pulse moves on between changes. The
    // graph scrolls only while that pulse is still inside the window; past it, nothing moves.
    function rebuild() {
        if (!revolutionLog)
            return;
        var age = lastChange >= 0 ? Math.max(0, runtime.secondsSinceStart() - lastChange) : 0;
        scrollTimer.running = lastChange >= 0 && age < windowSize;
        var rows = revolutionLog.buildWindowVL(windowSize, age);
        graph.dataPoints = rows;
        if (rows.length > 0) {
            newest.point = rows[0];
            graph.labelledPoints = [newest];
        } else {
            graph.clearLabelledPoints();
        }
    }

    function zoom(angleDeltaY) {
        windowSize = SignalLogic.zoomedWindow(windowSize, angleDeltaY);
        rebuild();
    }

    LabelledPoint {
        id: newest
        pointType: LabelledPoint.PointType_Solid
    }

    Connections {
        target: rolling.revolutionLog
        function onPulseLogChanged() {
            rolling.lastChange = runtime.secondsSinceStart();
            pacer.request();
            scrollTimer.restart();
        }
    }

    // The scroll asks for frames; the rows are rebuilt once per frame, at most 60 a second.
    Timer {
        id: scrollTimer
        interval: 12
        repeat: true
        onTriggered: pacer.request()
    }

    FramePacer {
        id: pacer
        onFrame: rolling.rebuild()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            id: title
            Layout.fillWidth: true
            Layout.leftMargin: 4 * rolling.pixelScale
            spacing: 4 * rolling.pixelScale

            Label {
                text: "Revolutions per second"
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
            }
            ToolButton {
                objectName: "eraserButton"
                icon.source: "qrc:/mdi-icons/eraser.svg"
                // Small, so that the row leaves the short graph its height.
                implicitHeight: 22 * rolling.pixelScale
                implicitWidth: implicitHeight
                padding: 2 * rolling.pixelScale
                topInset: 0
                bottomInset: 0
                icon.width: 16 * rolling.pixelScale
                icon.height: 16 * rolling.pixelScale
                ToolTip.visible: hovered
                ToolTip.text: "Clear"
                // Clearing the log announces nothing: the graph redraws itself.
                onClicked: {
                    rolling.revolutionLog.clear();
                    rolling.rebuild();
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }

        LineGraph {
            id: graph
            objectName: "rollingGraph"
            Layout.fillWidth: true
            Layout.fillHeight: true
            labelX: "Age (s)"
            labelY: height > 150 * rolling.pixelScale ? "\u0394t inv (s)" : ""
            sigFigsY: 2
            autoUpdateYAxis: true
            minX: rolling.windowSize
            maxX: 0
            lineWidth: Math.max(1.5, rolling.pixelScale)
            axisPenWidth: Math.max(1.5, rolling.pixelScale)
            dotWidth: 4 * rolling.pixelScale
            dotColor: Qt.lighter(lineColor, 1.75)
            minBottomMargin: Math.ceil(20 * rolling.pixelScale)

            MouseArea {
                objectName: "rollingWheelArea"
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                onWheel: function (wheel) {
                    rolling.zoom(wheel.angleDelta.y);
                    wheel.accepted = true;
                }
            }
        }
    }

    Component.onCompleted: rebuild()
}
