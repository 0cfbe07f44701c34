import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// The real Globals, VantrelLogger and SerialComm on a pseudo-terminal against the virtual logger,
// whose clock starts an hour ahead.
Item {
    id: top

    Runtime {
        id: runtime
    }

    Component {
        id: loggerComponent
        VirtualLogger {
            arguments: ["--clock-offset", "3600", "--rpm", "120"]
        }
    }

    Component {
        id: globalsComponent
        Globals {}
    }

    Component {
        id: recordingComponent
        FileRecording {}
    }

    TestCase {
        name: "GlobalsEndToEnd"

        function connect(mode) {
            var logger = createTemporaryObject(loggerComponent, top);
            verify(logger.start(), logger.lastError);
            var g = createTemporaryObject(globalsComponent, top);
            messageSpy.target = g;
            messageSpy.clear();
            g.settings.autoClockSyncMode = mode;
            g.settings.dataSource = "Serial";
            g.settings.updateMap("serialSettings", { port: logger.portPath });
            tryCompare(g.vantrelLogger.firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 15000);
            return g;
        }

        // The skew as the logger reports it now.
        function freshSkewMs(g) {
            var firmware = g.vantrelLogger.firmware;
            dateSpy.target = firmware;
            dateSpy.clear();
            firmware.sendGetDateTime();
            dateSpy.wait(5000);
            return firmware.skewMs;
        }

        function test_always_bringsTheClockWithinOneSecond() {
            var g = connect("Always");
            tryVerify(function () { return g.lastSyncId !== ""; }, 5000);
            compare(g.lastSyncId, g.vantrelLogger.firmware.uniqueId);
            // Not without a word: the hour it was off is said.
            compare(messageSpy.count, 1);
            compare(messageSpy.signalArguments[0][0], Globals.Success);
            compare(messageSpy.signalArguments[0][1], "Logger clock was 1 h 0 min ahead; set to this computer's time");
            tryVerify(function () { return Math.abs(freshSkewMs(g)) < 1000; }, 10000, "logger clock within 1 s");

            // The same logger again within 5000 ms is left alone.
            var syncedAt = g.lastSyncTime;
            g.checkClockSynchronization();
            compare(g.lastSyncTime, syncedAt);
        }

        function test_never_leavesTheClock() {
            var g = connect("Never");
            wait(1500);
            compare(g.lastSyncId, "");
            var skew = freshSkewMs(g);
            verify(Math.abs(skew - 3600000) < 5000, "skew " + skew + " ms");
        }

        function test_ask_anHourOff_asksInsteadOfSetting() {
            askSpy.clear();
            var g = connect("Ask");
            compare(g.lastSyncId, "", "not set on connecting");
            // The skew is known once the connection is Ready; asking again gives the same answer.
            askSpy.target = g;
            g.checkClockSynchronization();
            compare(askSpy.count, 1);
            compare(askSpy.signalArguments[0][0], "action.asksync");
            compare(g.lastSyncId, "");
            verify(Math.abs(freshSkewMs(g) - 3600000) < 5000);
        }

        function test_capture_writesACsvThatReadsBack() {
            var folder = TestSupport.tempDir();
            var g = connect("Never");
            g.settings.updateMap("logSettings", { folder: folder });
            messageSpy.target = g;
            messageSpy.clear();

            g.globalTrigger("capture.startstop");
            verify(g.capturing);
            tryVerify(function () { return g.captureFileRecording.sampleCount >= 200; }, 10000);
            g.globalTrigger("capture.startstop");
            verify(!g.capturing);
            var captured = g.captureFileRecording.sampleCount;

            compare(messageSpy.count, 1);
            compare(messageSpy.signalArguments[0][0], 1);
            var files = TestSupport.listFiles(folder, "Capture_*.csv");
            compare(files.length, 1);
            compare(messageSpy.signalArguments[0][1], "Capture saved to " + files[0]);
            verify(files[0].indexOf("Capture_Virtual_logger_") === 0, files[0]);

            var recording = createTemporaryObject(recordingComponent, top);
            verify(recording.load(folder + "/" + files[0]));
            compare(recording.sampleCount, captured);
            verify(recording.timestamped);
            verify(recording.sourceRate > 300 && recording.sourceRate < 500, "rate " + recording.sourceRate);
            verify(g.pointsProcessed >= captured);
        }

        SignalSpy {
            id: askSpy
            signalName: "globalTrigger"
        }

        SignalSpy {
            id: dateSpy
            signalName: "dateTimeChanged"
        }

        SignalSpy {
            id: messageSpy
            signalName: "globalMessage"
        }
    }
}
