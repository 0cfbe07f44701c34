import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// The technician's round through the desktop layout against virtual loggers whose links appear in
// a watched by-id folder, as an adapter's name does when it is plugged in. With no click each
// logger is connected, its new sessions land in the log folder (the same files as the tool's
// `sessions download --all`), its site card shows, and unplugging it writes its line of today's
// round report. A download cut by an unplug is shown incomplete and continued after the replug.
Item {
    id: top
    width: 900
    height: 700

    Runtime { id: runtime }
    Globals { id: globals }

    VirtualLogger { id: firstLogger }
    VirtualLogger { id: secondLogger }
    VirtualLogger { id: cutLogger }
    VirtualLogger { id: referenceLogger }

    Component {
        id: desktopComponent
        DesktopApp {}
    }

    Component {
        id: logComponent
        PulseLog {}
    }

    TestCase {
        name: "TechnicianRoundEndToEnd"
        when: windowShown

        readonly property var firmware: globals.vantrelLogger.firmware

        function child(item, name) {
            var found = null;
            tryVerify(function () { found = findChild(item, name); return found !== null; }, 5000, name);
            return found;
        }

        function roundEntries(folder) {
            var files = TestSupport.listFiles(folder + "/rounds", "*.json");
            if (files.length !== 1)
                return [];
            var text = TestSupport.readFile(folder + "/rounds/" + files[0]);
            return text ? JSON.parse(text) : [];
        }

        function sameBytes(a, b) {
            return TestSupport.runProgram("/usr/bin/cmp", ["-s", a, b], {}, 30000).exitCode === 0;
        }

        function byIdName(folder, serial) {
            return folder + "/usb-FTDI_FT232R_USB_UART_" + serial + "-if00-port0";
        }

        // Every session of a flash image through the tool, with a ledger of its own: the files the
        // desktop program is to write.
        function referenceDownload(flags, folder) {
            verify(referenceLogger.stop() >= -1);
            referenceLogger.arguments = flags;
            verify(referenceLogger.start(), referenceLogger.lastError);
            var cli = TestSupport.runProgram(TestSupport.cliPath,
                                             ["sessions", "download", "--all", "--port", referenceLogger.portPath,
                                              "--dir", folder],
                                             { XDG_DATA_HOME: TestSupport.tempDir() }, 60000);
            referenceLogger.stop();
            compare(cli.exitCode, 0, cli.stderr);
            return TestSupport.listFiles(folder, "*.rlog");
        }

        function revolutionsIn(folder, names) {
            var total = 0;
            for (var i = 0; i < names.length; ++i) {
                var log = createTemporaryObject(logComponent, top);
                verify(log.load(folder + "/" + names[i]), names[i]);
                total += log.totalPulseCount;
            }
            return total;
        }

        // A fresh shell whose ledgers, logs and watched folder are this test's own.
        function startShell() {
            TestSupport.setEnvironmentVariable("XDG_DATA_HOME", TestSupport.tempDir());
            var byId = TestSupport.tempDir() + "/by-id";
            verify(TestSupport.makeFolder(byId));
            var logs = TestSupport.tempDir() + "/logs";
            globals.settings.autoConnect = true;
            globals.settings.autoClockSyncMode = "Always";
            globals.settings.updateMap("logSettings", { folder: logs });
            globals.settings.updateMap("serialSettings", { port: "" });
            globals.portList.byIdFolder = byId;
            var layout = createTemporaryObject(desktopComponent, top);
            verify(layout);
            return { layout: layout, byId: byId, logs: logs };
        }

        // Each test plugs its own loggers into a shell of its own.
        function cleanup() {
            firstLogger.stop();
            secondLogger.stop();
            cutLogger.stop();
            globals.settings.updateMap("serialSettings", { port: "" });
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Unconnected, 10000);
            // A logger on a port outside the watched folder is not seen going.
            globals.loggerVisit.end();
        }

        function cleanupTestCase() {
            firstLogger.stop();
            secondLogger.stop();
            cutLogger.stop();
            referenceLogger.stop();
        }

        function test_twoLoggersPluggedInTurn_newSessionsFetchedWithoutAClickAndReported() {
            var visits = [
                // Its clock is 90 s ahead: the site card and the report keep that skew, measured
                // before the clock was set.
                { logger: firstLogger, serial: "VL-1001", name: "Pump 3", sessions: "2", extra: ["--clock-offset", "90"] },
                { logger: secondLogger, serial: "VL-2002", name: "Well 7", sessions: "3", extra: [] }
            ];
            for (var k = 0; k < visits.length; ++k) {
                var w = visits[k];
                w.image = TestSupport.tempDir() + "/flash.img";
                w.reference = TestSupport.tempDir();
                // Unique ids of their own, as real loggers have (the clock is set once per logger).
                w.flags = ["--flash-image", w.image, "--serial", w.serial, "--name", w.name,
                           "--unique-id", "0041003C313851000000000" + (k + 1)];
                w.files = referenceDownload(w.flags.concat(["--sessions", w.sessions, "--days", "2"]), w.reference);
                compare(w.files.length, Number(w.sessions));
                w.revolutions = revolutionsIn(w.reference, w.files);
            }

            var shell = startShell();
            var layout = shell.layout;
            for (var i = 0; i < visits.length; ++i) {
                var v = visits[i];
                var link = byIdName(shell.byId, v.serial);
                v.logger.arguments = v.flags.concat(["--link", link]).concat(v.extra);
                verify(v.logger.start(), v.logger.lastError);
                tryVerify(function () { return globals.settings.serialSettings.port === link; }, 3000,
                          "port taken by itself");
                tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 15000);
                tryCompare(globals.loggerVisit, "serialNumber", v.serial, 5000);

                // Device Logs opens by itself, saves every session and goes back to Home.
                tryVerify(function () {
                    return TestSupport.listFiles(shell.logs, "*.rlog").length === (i === 0 ? 0 : visits[0].files.length)
                           + v.files.length;
                }, 60000, "sessions saved");
                tryCompare(layout.stack, "depth", 1, 10000);
                for (var f = 0; f < v.files.length; ++f)
                    verify(sameBytes(shell.logs + "/" + v.files[f], v.reference + "/" + v.files[f]), v.files[f]);

                var card = child(layout, "siteCard");
                tryVerify(function () { return card.visible; }, 3000, "site card shown");
                compare(card.card.lines[0].text, v.name);
                tryVerify(function () { return child(card, "siteCardLine_sessions").ok; }, 5000,
                          "every session downloaded");
                if (i === 0)
                    tryVerify(function () { return card.card.lines[3].text.indexOf("set to this computer's time") > 0; },
                              5000, card.card.lines[3].text);

                compare(roundEntries(shell.logs).length, i, "written only when the logger goes away");
                v.logger.stop();
                tryVerify(function () { return roundEntries(shell.logs).length === i + 1; }, 5000, "line written on unplugging");
                tryVerify(function () { return !card.visible; }, 3000, "site card gone with the logger");
            }

            var entries = roundEntries(shell.logs);
            compare(entries.map(function (e) { return e.serialNumber; }), ["VL-1001", "VL-2002"]);
            compare(entries.map(function (e) { return e.deviceName; }), ["Pump 3", "Well 7"]);
            compare(entries.map(function (e) { return e.sessionsFetched.slice().sort(); }),
                    [visits[0].files.slice().sort(), visits[1].files.slice().sort()]);
            compare(entries.map(function (e) { return e.revolutionsFetched; }), [visits[0].revolutions, visits[1].revolutions]);
            verify(Math.abs(entries[0].skewBeforeSeconds - 90) < 5, "skew before " + entries[0].skewBeforeSeconds);
            verify(Math.abs(entries[0].skewAfterSeconds) < 2, "skew after " + entries[0].skewAfterSeconds);
            var csv = TestSupport.readFile(shell.logs + "/rounds/" + TestSupport.listFiles(shell.logs + "/rounds", "*.csv")[0]);
            var rows = csv.trim().split("\n");
            compare(rows.length, 3);
            verify(rows[1].indexOf(",VL-1001,Pump 3,") > 0, rows[1]);
            verify(rows[2].indexOf(",VL-2002,Well 7,") > 0, rows[2]);

            // Today's round lists both.
            globals.globalTrigger("screen.round");
            var screen = child(layout, "RoundScreen");
            child(screen, "roundEntry_VL-1001");
            child(screen, "roundEntry_VL-2002");
            compare(child(screen, "roundSummary").text, "2 loggers visited today");
            globals.globalTrigger("screen.pop");

            // The first one plugged in again: its ledger has every session, nothing is fetched.
            var again = visits[0];
            again.logger.arguments = again.flags.concat(["--link", byIdName(shell.byId, again.serial)]);
            verify(again.logger.start(), again.logger.lastError);
            tryCompare(globals.loggerVisit, "serialNumber", again.serial, 15000);
            tryVerify(function () { return layout.stack.depth === 2; }, 10000, "Device Logs opened");
            tryCompare(layout.stack, "depth", 1, 30000);
            compare(TestSupport.listFiles(shell.logs, "*.rlog").length, visits[0].files.length + visits[1].files.length);

            // Device Logs marks each session saved, where, with its exact size and revolutions.
            globals.globalTrigger("screen.logs");
            var logScreen = layout.stack.currentItem;
            compare(logScreen.objectName, "LogIndexScreen");
            var list = child(logScreen, "sessionList");
            tryCompare(list, "count", again.files.length, 30000);
            var checkMarks = function () {
                for (var r = 1; r <= again.files.length; ++r) {
                    var row = child(list, "sessionRow_" + r);
                    var mark = child(row, "savedMark");
                    tryVerify(function () { return row.saved; }, 10000, "row " + r + " marked saved");
                    verify(mark.text.indexOf(": " + shell.logs + "/" + row.fileName) > 0, mark.text);
                    verify(/^Saved, [0-9,]+ revolutions: /.test(mark.text), mark.text);
                    verify(/^\d+\.\d KiB$/.test(child(row, "sizeLabel").text), child(row, "sizeLabel").text);
                }
            };
            checkMarks();
            // The button there: nothing new, and the list read again after the run keeps its marks.
            var button = child(logScreen, "downloadNewButton");
            tryVerify(function () { return button.enabled; }, 10000);
            button.clicked();
            tryVerify(function () { return button.enabled; }, 30000, "run over");
            compare(layout.stack.currentItem, logScreen, "stays: opened by hand");
            tryCompare(logScreen, "status", RemoteFilesystem.Mounted, 30000);
            checkMarks();
            compare(TestSupport.listFiles(shell.logs, "*.rlog").length, visits[0].files.length + visits[1].files.length);
            globals.globalTrigger("screen.pop");
            again.logger.stop();
            tryVerify(function () { return roundEntries(shell.logs).length === 3; }, 5000);
            compare(roundEntries(shell.logs)[2].sessionsFetched, []);
        }

        function test_unplugMidDownload_shownIncompleteThenResumedToTheSameBytes() {
            var image = TestSupport.tempDir() + "/flash.img";
            var flags = ["--flash-image", image, "--serial", "VL-3003", "--name", "Tank 9"];
            // One session of about 150 sectors, downloaded whole by the tool first.
            var reference = TestSupport.tempDir();
            var files = referenceDownload(flags.concat(["--sessions", "1", "--days", "3"]), reference);
            compare(files.length, 1);

            var shell = startShell();
            var layout = shell.layout;
            // Paced at the line's rate, so that the cut comes mid-download.
            cutLogger.arguments = flags.concat(["--link", byIdName(shell.byId, "VL-3003"), "--pace", "--verbose",
                                                "--replug-after", "1"]);
            verify(cutLogger.start(), cutLogger.lastError);
            tryVerify(function () {
                var s = layout.stack.currentItem;
                return s && s.objectName === "LogIndexScreen" && s.downloadingNew && s.sectorsDone > 20;
            }, 30000, "the new session under way");
            var logs = layout.stack.currentItem;
            var sectorsTotal = logs.sectorsTotal;
            verify(cutLogger.unplug());

            // The cut session's row says how much arrived, and the kept part waits beside the file.
            tryVerify(function () { return TestSupport.fileExists(shell.logs + "/" + files[0] + ".part"); }, 15000,
                      "kept part");
            compare(TestSupport.fileExists(shell.logs + "/" + files[0]), false);
            var cutText = logs.cutText;
            verify(/^Incomplete: \d+ of \d+ sectors$/.test(cutText), cutText);

            // After the replug the run continues by itself and the file is the uninterrupted one.
            tryVerify(function () { return TestSupport.fileExists(shell.logs + "/" + files[0]); }, 60000, "resumed and saved");
            verify(sameBytes(shell.logs + "/" + files[0], reference + "/" + files[0]));
            tryVerify(function () { return !TestSupport.fileExists(shell.logs + "/" + files[0] + ".part"); }, 5000);

            // The logger was asked for fewer of the session's sectors after the replug than it holds.
            var lines = cutLogger.standardError().split("\n");
            var replug = -1;
            for (var k = 0; k < lines.length && replug < 0; ++k)
                if (lines[k].indexOf("plugged in again") >= 0)
                    replug = k;
            verify(replug > 0, "replug seen");
            var readsAfter = lines.slice(replug).filter(function (l) { return l.indexOf("sector read ") >= 0; }).length;
            verify(readsAfter > 0 && readsAfter < sectorsTotal, readsAfter + " reads after the replug of " + sectorsTotal);
            cutLogger.stop();
        }

        function test_openedSessionCut_viewerSaysIncompleteAndExportAsks() {
            var shell = startShell();
            var layout = shell.layout;
            globals.settings.autoConnect = false;
            var image = TestSupport.tempDir() + "/flash.img";
            cutLogger.arguments = ["--flash-image", image, "--sessions", "1", "--days", "3", "--pace"];
            verify(cutLogger.start(), cutLogger.lastError);
            globals.settings.updateMap("serialSettings", { port: cutLogger.portPath });
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 15000);
            globals.globalTrigger("screen.logs");
            var screen = layout.stack.currentItem;
            compare(screen.objectName, "LogIndexScreen");
            var list = child(screen, "sessionList");
            tryCompare(list, "count", 1, 30000);
            tryCompare(screen, "status", RemoteFilesystem.Mounted, 30000);
            var viewer = screen.openSession(screen.fs.sessions[0]);
            verify(viewer);
            tryVerify(function () { return screen.sectorsDone > 10; }, 30000, "download under way");
            verify(cutLogger.unplug());
            var label = child(viewer, "incompleteLabel");
            tryVerify(function () { return label.visible; }, 15000, "incomplete shown");
            verify(/^Incomplete: \d+ of \d+ sectors$/.test(label.text), label.text);

            // Export asks first; cancelling opens no export dialog.
            var exportButton = child(viewer, "exportButton");
            tryVerify(function () { return exportButton.enabled; }, 5000);
            var confirm = viewer.askExport();
            verify(confirm && confirm.objectName === "incompleteExportConfirm");
            tryVerify(function () { return confirm.opened; }, 3000);
            verify(confirm.contentChildren[0].text.indexOf(label.text) === 0);
            confirm.reject();
            compare(viewer.openDialog, null);
            confirm = viewer.askExport();
            tryVerify(function () { return confirm.opened; }, 3000);
            confirm.accept();
            tryVerify(function () { return viewer.openDialog !== null && viewer.openDialog.objectName === "exportDialog"; }, 3000);
            viewer.openDialog.close();
            cutLogger.stop();
        }
    }
}
