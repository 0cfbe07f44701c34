import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import QtQuick.Window 2.15
import "qrc:/shell"
import "qrc:/signal"

// The Visualization screen in the real desktop layout, fed by the virtual logger and by a
// recording the command-line tool captured from it (played with the logger still attached).
Item {
    id: top
    width: 800
    height: 600

    Runtime {
        id: runtime
    }

    Globals {
        id: globals
    }

    // The magnet turns 1.5 times a second.
    VirtualLogger {
        id: virtualLogger
        arguments: ["--rpm", "90"]
    }

    Component {
        id: liveWindowComponent
        Window {
            width: 800
            height: 600
            visible: true
            InstrumentPanel {
                id: instruments
                anchors.right: parent.right
                height: 40
            }
            EllipticalScreen {
                anchors.fill: parent
                anchors.topMargin: 40
            }
        }
    }

    Component {
        id: desktopComponent
        DesktopApp {}
    }

    Connections {
        id: frameCounter
        property int frames: 0
        target: null
        ignoreUnknownSignals: true
        function onFrameSwapped() { frames++; }
    }

    SignalSpy {
        id: pullSpy
        target: globals.vantrelLogger.firmware
        signalName: "recvPullAlgorithmParametersResult"
    }

    TestCase {
        name: "Visualization"
        when: windowShown

        readonly property real revolutionsPerSecond: 1.5

        function cleanup() {
            globals.settings.dataSource = "None";
            virtualLogger.stop();
        }

        function openVisualization() {
            var layout = createTemporaryObject(desktopComponent, top);
            verify(layout);
            globals.globalTrigger("screen.visualization");
            var screen = layout.stack.currentItem;
            compare(screen.objectName, "EllipticalScreen");
            return { layout: layout, screen: screen };
        }

        // The decider's pulses reach the revolution log, so the graph and the dials move.
        function verifyPulsesReachTheLog(screen) {
            var decider = globals.ellipticalDecider;
            var pulses = decider.pulseCount;
            var logged = globals.pulseLog.totalPulseCount;
            tryVerify(function () { return decider.pulseCount >= pulses + 3; }, 10000, "pulses counted");
            compare(globals.pulseLog.totalPulseCount - logged, decider.pulseCount - pulses);
            tryVerify(function () { return globals.pulsesPerSecond > 0.5; }, 3000, "average rate");
            verify(globals.instantaneousPulsesPerSecond > 1 && globals.instantaneousPulsesPerSecond < 2,
                   "instantaneous rate " + globals.instantaneousPulsesPerSecond);
            var rows = findChild(screen, "rollingGraph").dataPoints;
            verify(rows.length >= 2);
            verify(Math.abs(rows[0].y - revolutionsPerSecond) < 0.2, "rate in the graph " + rows[0].y);
        }

        function test_recording_relearnsAndCountsItsRevolutions() {
            verify(virtualLogger.start(), virtualLogger.lastError);
            var path = TestSupport.tempDir() + "/capture.csv";
            var run = TestSupport.runProgram(TestSupport.cliPath,
                                             ["capture", "--port", virtualLogger.portPath, "--seconds", "16", "--out", path],
                                             {}, 40000);
            compare(run.exitCode, 0, run.stderr);

            // The logger (uncalibrated) stays attached and connected while the recording plays:
            // its parameters must not reach the decider that learns from the recording.
            globals.settings.serialSettings = { port: virtualLogger.portPath, baud: 115200 };
            globals.settings.dataSource = "Serial";
            var firmware = globals.vantrelLogger.firmware;
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 15000);
            globals.settings.recordingSettings = { filename: path, playbackRate: 400, forceRate: false };
            globals.settings.dataSource = "Recording Playback";
            compare(firmware.connectionState, VantrelFirmware.ConnectionState_Ready);
            pullSpy.clear();
            tryVerify(function () { return globals.playbackRecording.sampleCount > 6000; });
            var shown = openVisualization();
            var screen = shown.screen;

            globals.globalTrigger("ellipse.learn");
            tryCompare(screen, "headerTitle", "Ellipse Algo: Learning", 2000);
            verify(shown.layout.title.indexOf(" - Ellipse Algo: Learning") > 0);
            tryCompare(screen, "headerTitle", "Ellipse Algo: Running", 10000);

            // Counted against the recorded time played since: the magnet's revolutions, +-1.
            var decider = globals.ellipticalDecider;
            wait(500);
            var pulses = decider.pulseCount;
            var points = globals.pointsProcessed;
            wait(5000);
            var played = (globals.pointsProcessed - points) / globals.playbackRecording.sourceRate;
            var expected = played * revolutionsPerSecond;
            var counted = decider.pulseCount - pulses;
            verify(Math.abs(counted - expected) <= 1, "counted " + counted + ", expected " + expected.toFixed(2));
            verifyPulsesReachTheLog(screen);
            compare(firmware.connectionState, VantrelFirmware.ConnectionState_Ready);
            compare(pullSpy.count, 0);
            compare(screen.headerTitle, "Ellipse Algo: Running");
        }

        // Frames follow the samples: at most 60 a second while the logger streams, none once it
        // stops and the last pulse has left the (shortened) rolling window. The window holds the
        // live screen and the instruments alone (in the program, the screens below it in the
        // stack have their own reasons to draw).
        function test_streaming_framesOnlyWhileSamplesArrive() {
            verify(virtualLogger.start(), virtualLogger.lastError);
            globals.settings.serialSettings = { port: virtualLogger.portPath, baud: 115200 };
            globals.settings.dataSource = "Serial";
            var firmware = globals.vantrelLogger.firmware;
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 15000);
            var window = createTemporaryObject(liveWindowComponent, top);
            verify(window);
            var screen = findChild(window.contentItem, "EllipticalScreen");
            findChild(screen, "rollingRevolutionGraph").windowSize = 1;
            globals.globalTrigger("ellipse.learn");
            tryCompare(screen, "headerTitle", "Ellipse Algo: Running", 6000);
            frameCounter.target = window;
            wait(500);

            frameCounter.frames = 0;
            wait(2000);
            var streaming = frameCounter.frames;
            verify(streaming > 10 && streaming <= 122, streaming + " frames in 2 s while streaming");

            var t = firmware.temporaries16;
            t[Network.TemporaryName16.RawXyzOutput_Enable] = 0;
            firmware.temporaries16 = t;
            // The rates fall to 0 and the last pulse leaves the rolling window.
            tryCompare(globals, "pointsPerSecond", 0, 6000);
            wait(1500);
            frameCounter.frames = 0;
            wait(2000);
            compare(frameCounter.frames, 0);
            frameCounter.target = null;
        }

        // The screen mirrors the logger's parameters: uncalibrated at first, running within the
        // mirror period once the logger learned, and not ready again when the logger's block loses
        // its calibration.
        function test_serial_followsTheLoggersParameters() {
            verify(virtualLogger.start(), virtualLogger.lastError);
            globals.settings.serialSettings = { port: virtualLogger.portPath, baud: 115200 };
            globals.settings.dataSource = "Serial";
            var firmware = globals.vantrelLogger.firmware;
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 15000);
            pullSpy.clear();
            var shown = openVisualization();
            var screen = shown.screen;
            pullSpy.wait(5000);
            compare(screen.headerTitle, "Ellipse Algo: Not Ready");

            globals.globalTrigger("ellipse.learn");
            tryCompare(screen, "headerTitle", "Ellipse Algo: Running", 6000);
            verify(shown.layout.title.indexOf(" - Ellipse Algo: Running") > 0);
            verifyPulsesReachTheLog(screen);

            // The logger's block changes: the same parameters, no longer calibrated.
            var block = globals.ellipticalDecider.serialize();
            var bytes = new Uint8Array(block);
            for (var i = 98; i < 102; ++i)
                bytes[i] = 0;
            verify(firmware.sendPushAlgorithmParameters(block) !== 0);
            tryCompare(screen, "headerTitle", "Ellipse Algo: Not Ready", 6000);
        }
    }
}
