import QtQuick 2.15
import QtQuick.Controls 2.15
import localdev 1.0
import signal 1.0

// Phase, pulse count and the three rates, small enough for the menu bar. The pulse instruments
// show only while the detector runs.
Row {
    id: panel

    readonly property var decider: globals.ellipticalDecider
    readonly property bool deciderRunning: decider.status === WrappedDecider.DeciderStatus_Running
                                           || decider.status === WrappedDecider.DeciderStatus_RunningBackgroundLearning

    // The phase as last drawn: it turns with every sample, the circle at most once a frame.
    property real shownAngle: decider.angleRadians

    spacing: 4

    Connections {
        target: panel.decider
        function onDeciderUpdated() { anglePacer.request(); }
    }

    FramePacer {
        id: anglePacer
        onFrame: panel.shownAngle = panel.decider.angleRadians
    }

    Item {
        width: pulseInstruments.width
        height: panel.height
        Row {
            id: pulseInstruments
            height: parent.height
            spacing: 4
            opacity: panel.deciderRunning ? 1 : 0
            Behavior on opacity {
                NumberAnimation { duration: 120 }
            }

            PhaseCircle {
                objectName: "instrumentPhase"
                width: height
                height: parent.height
                angleRadians: panel.shownAngle
                pulseCount: panel.decider.pulseCount
                ToolTip.visible: phaseHover.hovered
                ToolTip.text: "Phase, Revolution count"
                HoverHandler { id: phaseHover }
            }
            RpmDial {
                objectName: "instrumentAverageRate"
                width: height
                height: parent.height
                value: globals.pulsesPerSecond
                ToolTip.visible: averageHover.hovered
                ToolTip.text: "Revolutions/Sec (2s Avg): " + globals.pulsesPerSecond.toFixed(2)
                HoverHandler { id: averageHover }
            }
            RpmDial {
                objectName: "instrumentInstantRate"
                width: height
                height: parent.height
                value: globals.instantaneousPulsesPerSecond
                ToolTip.visible: instantHover.hovered
                ToolTip.text: "Revolutions/Sec (Instantaneous)"
                HoverHandler { id: instantHover }
            }
        }
    }
    RpmDial {
        objectName: "instrumentPointRate"
        width: height
        height: panel.height
        value: globals.pointsPerSecond
        maximumValue: 800
        nutColor: "teal"
        ToolTip.visible: pointsHover.hovered
        ToolTip.text: "Points/Sec (2s Avg): " + globals.pointsPerSecond.toFixed(1)
        HoverHandler { id: pointsHover }
    }
}
