import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"
import "qrc:/shell/ShellLogic.js" as ShellLogic

// The global object: settings and their store, the serial bindings, capture and the clock rules.
Item {
    id: top

    Runtime {
        id: runtime
    }

    Component {
        id: globalsComponent
        Globals {}
    }

    // Changed while it is being created, before the stored settings were read.
    Component {
        id: earlyChangeComponent
        Globals {
            settings.volumeUnit: "Litres"
        }
    }

    Storage {
        id: storage
    }

    TestCase {
        id: testCase
        name: "Globals"

        function init() {
            storage.init();
            storage.clear();
        }

        function test_settings_defaults() {
            var g = createTemporaryObject(globalsComponent, top);
            var s = g.settings;
            compare(s.dataSource, "Serial");
            compare(s.advanced, false);
            compare(s.showLog, false);
            compare(s.temperatureUnit, "Fahrenheit");
            compare(s.volumeUnit, "Gallons");
            compare(s.autoClockSyncMode, runtime.isFactoryBuild ? "Never" : "Always");
            compare(s.autoClockSyncAskSeconds, 1800);
            compare(s.serialSettings, { port: "", baud: 115200 });
            compare(s.recordingSettings, { filename: "", playbackRate: 400, forceRate: false });
            compare(s.logSettings.folder, runtime.defaultLogFolder());
            compare(s.flashSettings.folder, runtime.defaultFlashFolder());
            verify(g.pixelScale >= 1.0);
        }

        function test_settings_nothingWrittenBeforeLoadingFinished() {
            var g = createTemporaryObject(earlyChangeComponent, top);
            compare(g.settings.volumeUnit, "Litres");
            compare(storage.getItem("settings"), null, "a change during start-up is not saved");
            g.settings.volumeUnit = "Cubic Feet";
            compare(storage.getItem("settings").volumeUnit, "Cubic Feet");
        }

        function test_settings_storedRecordLackingFields_keepsDefaults() {
            storage.setItem("settings", { dataSource: "None", advanced: true, serialSettings: { port: "/tmp/nothing" } });
            var g = createTemporaryObject(globalsComponent, top);
            compare(g.settings.advanced, true);
            compare(g.settings.dataSource, "None");
            compare(g.settings.volumeUnit, "Gallons");
            compare(g.settings.serialSettings.port, "/tmp/nothing");
            compare(g.settings.serialSettings.baud, 115200, "a key missing in a stored map keeps its default");
            compare(g.settings.autoClockSyncAskSeconds, 1800);
        }

        function test_settings_wrongTypeInRecord_isIgnored() {
            storage.setItem("settings", { dataSource: "None", autoClockSyncAskSeconds: "soon", showLog: true });
            var g = createTemporaryObject(globalsComponent, top);
            compare(g.settings.autoClockSyncAskSeconds, 1800);
            compare(g.settings.showLog, true);
        }

        function test_settings_roundTripThroughTheStore() {
            var first = createTemporaryObject(globalsComponent, top);
            first.settings.dataSource = "Recording Playback";
            first.settings.temperatureUnit = "Celsius";
            first.settings.autoClockSyncMode = "Ask";
            first.settings.autoClockSyncAskSeconds = 60;
            first.settings.updateMap("recordingSettings", { playbackRate: 50, forceRate: true });
            first.settings.updateMap("logSettings", { folder: "/tmp/logs here" });
            var saved = JSON.stringify(first.settings.toJson());
            first.destroy();

            var second = createTemporaryObject(globalsComponent, top);
            compare(JSON.stringify(second.settings.toJson()), saved);
            compare(second.settings.recordingSettings.playbackRate, 50);
            compare(second.settings.recordingSettings.filename, "");

            second.settings.reset();
            compare(second.settings.dataSource, "Serial");
            compare(second.settings.logSettings.folder, runtime.defaultLogFolder());
            compare(storage.getItem("settings").dataSource, "Serial");
        }

        // A password put into the stored address by hand is neither used, logged nor kept.
        function test_settings_storedAddressWithAPassword_isDropped() {
            storage.setItem("settings", { volumeUnit: "CF", storeSettings: { address: "host=office password=hunter2" } });
            var g = createTemporaryObject(globalsComponent, top);
            compare(g.settings.storeSettings.address, "");
            compare(g.storeQueue.address, "");
            compare(g.settings.volumeUnit, "CF", "the rest of the settings stay");
            verify(g.storageProblem.indexOf("password") >= 0, g.storageProblem);
            compare(JSON.stringify(storage.getItem("settings")).indexOf("hunter2"), -1);
        }

        function test_store_valuesAreParametersNotStatements() {
            var name = "x'); DROP TABLE variable; --";
            storage.setItem(name, { text: "it's \"quoted\"" });
            compare(storage.getItem(name), { text: "it's \"quoted\"" });
            storage.setItem(name, 5);
            compare(storage.getItem(name), 5, "the second write updates the row");
            compare(storage.getItem("absent"), null);
        }

        function test_portName_emptyUnlessSourceIsSerial_data() {
            return [
                { tag: "Serial", source: "Serial", port: "/tmp/vantrel-test-no-such-port" },
                { tag: "None", source: "None", port: "" },
                { tag: "Recording Playback", source: "Recording Playback", port: "" },
                { tag: "Local Magnetometer", source: "Local Magnetometer", port: "" }
            ];
        }

        function test_portName_emptyUnlessSourceIsSerial(data) {
            var g = createTemporaryObject(globalsComponent, top);
            g.settings.dataSource = "None";
            g.settings.updateMap("serialSettings", { port: "/tmp/vantrel-test-no-such-port" });
            compare(g.serialComm.serialPort, "");
            g.settings.dataSource = data.source;
            compare(g.serialComm.serialPort, data.port);
            var expected = data.source === "Serial" ? g.vantrelLogger.firmware
                         : data.source === "None" ? null
                         : data.source === "Recording Playback" ? g.recordingPlayback : g.localMagnetometer;
            compare(g.dataSource, expected);
            compare(g.ellipticalDecider.autoCalibrate, data.source !== "Serial");
        }

        function test_bootloaderMode_runsAt115200EvenParity() {
            var g = createTemporaryObject(globalsComponent, top);
            g.settings.dataSource = "None";
            g.settings.updateMap("serialSettings", { baud: 9600 });
            compare(g.serialComm.baud, 9600);
            compare(g.serialComm.parity, QxSerialPort.NoParity);
            compare(g.serialComm.assertRts, false);

            g.enterBootloader();
            compare(g.vantrelLogger.targetOperatingMode, VantrelLogger.OperatingMode_Bootloader);
            compare(g.serialComm.assertRts, true);
            // The mode controller switches the line over on its own timer.
            tryCompare(g.vantrelLogger, "currentOperatingMode", VantrelLogger.OperatingMode_Bootloader, 5000);
            compare(g.serialComm.baud, 115200);
            compare(g.serialComm.parity, QxSerialPort.EvenParity);

            g.exitBootloader();
            compare(g.serialComm.assertRts, false);
            tryCompare(g.vantrelLogger, "currentOperatingMode", VantrelLogger.OperatingMode_Firmware, 5000);
            compare(g.serialComm.baud, 9600);
            compare(g.serialComm.parity, QxSerialPort.NoParity);
        }

        function test_captureFileName() {
            var start = new Date(2024, 4, 1, 12, 34, 56);
            var name = function (deviceName) {
                return ShellLogic.captureFileName(runtime.deviceNamePrefix(deviceName), start);
            };
            compare(name("Pump 3.A"), "Capture_Pump_3_A_2024-05-01T12_34_56.csv");
            compare(name("a:b\tc"), "Capture_a_b_c_2024-05-01T12_34_56.csv");
            // A logger's name never leads into another folder or holds a character Windows refuses.
            compare(name("../x|y\u0007"), "Capture____x_y__2024-05-01T12_34_56.csv");
            compare(name(""), "Capture_2024-05-01T12_34_56.csv");
        }

        function test_clockSyncDecision_data() {
            return [
                { tag: "Ask, just under", mode: "Ask", skew: 1799, result: "sync" },
                { tag: "Ask, at the limit", mode: "Ask", skew: 1800, result: "ask" },
                { tag: "Ask, far behind", mode: "Ask", skew: -1800, result: "ask" },
                { tag: "Ask, a little behind", mode: "Ask", skew: -1799, result: "sync" },
                { tag: "Always, far off", mode: "Always", skew: 86400, result: "sync" },
                { tag: "Never", mode: "Never", skew: 3600, result: "none" },
                { tag: "unknown mode", mode: "Sometimes", skew: 3600, result: "none" }
            ];
        }

        function test_clockSyncDecision(data) {
            compare(ShellLogic.clockSyncDecision(data.mode, data.skew, 1800), data.result);
        }

        function test_capture_withoutSamples_writesNothing() {
            var folder = TestSupport.tempDir();
            var g = createTemporaryObject(globalsComponent, top);
            g.settings.dataSource = "None";
            g.settings.updateMap("logSettings", { folder: folder });
            messageSpy.target = g;
            messageSpy.clear();
            g.globalTrigger("capture.startstop");
            verify(g.capturing);
            g.globalTrigger("capture.startstop");
            verify(!g.capturing);
            compare(messageSpy.count, 0);
            compare(TestSupport.listFiles(folder), []);

            g.globalTrigger("capture.startstop");
            g.globalTrigger("capture.abort");
            verify(!g.capturing);
            compare(messageSpy.count, 1);
            compare(messageSpy.signalArguments[0][0], 0);
            compare(messageSpy.signalArguments[0][1], "Capture aborted");
            compare(TestSupport.listFiles(folder), []);
        }

        function test_pixelScale_data() {
            return [
                { tag: "missing", density: undefined, scale: 1.0 },
                { tag: "zero", density: 0, scale: 1.0 },
                { tag: "not a number", density: NaN, scale: 1.0 },
                { tag: "infinite", density: Infinity, scale: 1.0 },
                { tag: "low density", density: 2.0, scale: 1.0 },
                { tag: "doubled", density: 6.4, scale: 2.0 }
            ];
        }

        function test_pixelScale(data) {
            compare(ShellLogic.pixelScale(data.density), data.scale);
        }

        // A row's office store state: the failure's name, or the reason without the file's own
        // name, first line only; a narrow row gets the state alone.
        function test_storeStateText_data() {
            var file = "/logs/Pump_3_0001_Session 1.rlog";
            return [
                { tag: "never queued", state: {}, brief: false, text: "" },
                { tag: "sent", state: { file: file, stateText: "sent", reason: "" }, brief: false,
                  text: "Office store: sent" },
                { tag: "waits for the server", brief: false,
                  state: { file: file, stateText: "queued",
                           reason: "server unreachable: connection to server at \"office\", port 5432 failed\nIs the server running?" },
                  text: "Office store: queued (server unreachable)" },
                { tag: "refused file", brief: false,
                  state: { file: file, stateText: "failed", reason: file + ": not a revolution log" },
                  text: "Office store: failed (not a revolution log)" },
                { tag: "reason of another file kept whole", brief: false,
                  state: { file: file, stateText: "failed", reason: "/other.rlog: no such file" },
                  text: "Office store: failed (/other.rlog: no such file)" },
                { tag: "narrow row", brief: true,
                  state: { file: file, stateText: "failed", reason: file + ": no such file" },
                  text: "Store: failed" }
            ];
        }

        function test_storeStateText(data) {
            var g = createTemporaryObject(globalsComponent, top);
            compare(g.storeStateText(data.state, data.brief), data.text);
        }

        function test_storeCountText_data() {
            return [
                { tag: "empty", counts: [0, 0, 0], text: "Office store: nothing sent yet" },
                { tag: "all sent", counts: [0, 0, 5], text: "Office store: 5 sent" },
                { tag: "mixed", counts: [2, 1, 5], text: "Office store: 2 queued, 1 failed, 5 sent" },
                { tag: "waiting only", counts: [3, 0, 0], text: "Office store: 3 queued" }
            ];
        }

        function test_storeCountText(data) {
            var g = createTemporaryObject(globalsComponent, top);
            compare(g.storeCountText(data.counts[0], data.counts[1], data.counts[2]), data.text);
        }

        // Ticks about a second apart (late by up to 40 ms), a total that grows at a steady rate
        // since time 0: after the first two ticks every rate is that of the last 2 s.
        function test_windowedRate_data() {
            return [
                { tag: "half a revolution a second", perSecond: 0.5, jitter: [0, 0.04, 0.01, 0.03, 0, 0.02] },
                { tag: "400 points a second", perSecond: 400, jitter: [0.03, 0, 0.04, 0.01, 0.02, 0] },
                { tag: "standing still", perSecond: 0, jitter: [0, 0.02, 0, 0.04, 0, 0] }
            ];
        }

        function test_windowedRate(data) {
            var history = [];
            for (var i = 0; i < data.jitter.length; ++i) {
                var now = i + data.jitter[i];
                // Whole revolutions, as a counter gives them.
                var count = Math.floor(now * data.perSecond);
                var result = ShellLogic.windowedRate(history, now, count, 2);
                history = result.history;
                if (i < 2)
                    continue;
                verify(Math.abs(result.rate - data.perSecond) <= 0.05 * data.perSecond + 0.01,
                       "rate " + result.rate + " at tick " + i);
            }
        }

        function test_windowedRate_firstTickAndReset() {
            var first = ShellLogic.windowedRate([], 5, 10, 2);
            compare(first.rate, 0);
            compare(first.history.length, 1);
            var reset = ShellLogic.windowedRate(first.history, 6, 2, 2);
            compare(reset.rate, 0);
            compare(ShellLogic.windowedRate(reset.history, 7, 4, 2).rate, 2);
        }

        SignalSpy {
            id: messageSpy
            signalName: "globalMessage"
        }
    }
}
