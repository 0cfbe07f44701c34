import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// The office store through the desktop shell, against the virtual logger and a private PostgreSQL
// server (started for this test by tests/store/with-server.sh): the address set and tested in
// Settings, a session saved from Device Logs while the server is stopped (or stopped in the middle
// of its push) waits in the queue and goes to the store whole once the server is back, its state
// shown on its row and counted on Home.
Item {
    id: top
    width: 1000
    height: 700

    Runtime { id: runtime }
    Globals { id: globals }

    VirtualLogger {
        id: logger
        arguments: ["--sessions", "2", "--days", "1"]
    }

    Component {
        id: desktopComponent
        DesktopApp {}
    }

    TestCase {
        id: testCase
        name: "OfficeStoreEndToEnd"
        when: windowShown

        property var layout: null
        property string folder: ""
        property string queueFile: ""
        readonly property string database: "office_e2e"
        readonly property string address: "dbname=" + database
        readonly property var queue: globals.storeQueue
        readonly property var firmware: globals.vantrelLogger.firmware

        // psql on the test server; its answer without the trailing newline.
        function sql(databaseName, statement) {
            var r = TestSupport.runProgram("psql", ["-X", "-q", "-t", "-A", "-v", "ON_ERROR_STOP=1",
                                                    "-d", databaseName, "-c", statement], {}, 30000);
            compare(r.exitCode, 0, r.stderr);
            return r.stdout.trim();
        }

        // Stops (at once, as a pulled cable would) or starts the test server.
        function server(action) {
            var version = TestSupport.environmentVariable("PGVERSION") || "15";
            var args = [version, "regress", action];
            if (action === "stop")
                args.push("-m", "immediate");
            var r = TestSupport.runProgram("pg_ctlcluster", args, {}, 60000);
            compare(r.exitCode, 0, action + ": " + r.stderr);
        }

        function initTestCase() {
            verify(logger.start(), logger.lastError);
            sql("postgres", "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
            sql("postgres", "CREATE DATABASE " + database);
            sql("postgres", "DROP DATABASE IF EXISTS office_e2e_empty WITH (FORCE)");
            sql("postgres", "CREATE DATABASE office_e2e_empty");
            var init = TestSupport.runProgram(TestSupport.cliPath, ["store", "init", "--db", address], {}, 30000);
            compare(init.exitCode, 0, init.stderr);

            var temp = TestSupport.tempDir();
            folder = temp + "/logs";
            // A queue of this run's own (the program keeps its queue across runs).
            queueFile = temp + "/store-queue.json";
            queue.queueFile = queueFile;
            // Short pauses between tries, so that the server's return is noticed within seconds.
            queue.minimumRetryMs = 200;
            queue.maximumRetryMs = 1000;
            globals.settings.updateMap("logSettings", { folder: folder });
            globals.settings.updateMap("serialSettings", { port: logger.portPath });
            globals.settings.updateMap("storeSettings", { address: "" });
            layout = desktopComponent.createObject(top);
            verify(layout);
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 20000);
        }

        function cleanupTestCase() {
            if (layout)
                layout.destroy();
            logger.stop();
        }

        function cleanup() {
            // The server runs again for whatever follows, whatever failed, without a lock left held.
            TestSupport.runProgram("pg_ctlcluster", [TestSupport.environmentVariable("PGVERSION") || "15",
                                                     "regress", "start"], {}, 60000);
            TestSupport.runProgram("psql", ["-X", "-q", "-d", "postgres", "-c",
                                            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                            + "WHERE query LIKE '%pg_sleep(600)%' AND pid <> pg_backend_pid()"], {}, 30000);
            while (layout.openDialogs.length > 0) {
                TestSupport.sendKey(layout, Qt.Key_Escape);
                wait(50);
            }
            while (layout.stack.depth > 1)
                layout.popScreen();
        }

        function child(parentItem, name) {
            var found = null;
            tryVerify(function () {
                found = findChild(parentItem, name);
                return found !== null;
            }, 5000, name);
            return found;
        }

        function openSettings() {
            globals.globalTrigger("settings.general");
            compare(layout.openDialogs.length, 1);
            var dialog = layout.openDialogs[0];
            tryVerify(function () { return dialog.opened; });
            return dialog.content;
        }

        // Types into the address field as a person does, and ends with Return.
        function enterAddress(screen, text) {
            var field = child(screen, "storeAddressField");
            mouseClick(field);
            field.selectAll();
            keyClick(Qt.Key_Delete);
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i]);
            keyClick(Qt.Key_Return);
            return field;
        }

        function pressTest(screen) {
            var button = child(screen, "storeTestButton");
            tryVerify(function () { return button.enabled; }, 20000, "Test can be pressed");
            mouseClick(button);
            var result = child(screen, "storeTestResult");
            tryVerify(function () { return result.text !== ""; }, 20000, "the test answered");
            return { result: result.text, detail: child(screen, "storeTestDetail").text };
        }

        function openLogScreen() {
            globals.globalTrigger("screen.logs");
            var screen = layout.stack.currentItem;
            compare(screen.objectName, "LogIndexScreen");
            tryCompare(child(screen, "sessionList"), "count", 2, 30000);
            tryCompare(screen, "status", RemoteFilesystem.Mounted, 30000);
            return screen;
        }

        function rowStoreText(screen, index) {
            var row = child(child(screen, "sessionList"), "sessionRow_" + index);
            var label = findChild(row, "storeStateLabel");
            return label.visible ? label.text : "";
        }

        function homeCount() {
            var label = child(layout, "storeCountLabel");
            return label.visible ? label.text : "";
        }

        function test_settings_testSaysWhatFailed_andAPasswordIsNotKept() {
            var screen = openSettings();
            enterAddress(screen, "dbname=office_e2e_empty");
            var answer = pressTest(screen);
            compare(answer.result, "Test failed: schema missing");
            verify(answer.detail !== "", "the server's words under it");

            enterAddress(screen, address);
            compare(pressTest(screen).result, "Connected: the store is ready.");
            compare(globals.settings.storeSettings.address, address);

            // An address with a password is neither kept nor tried; the one before stays.
            enterAddress(screen, address + " password=secret");
            verify(child(screen, "storeAddressProblem").text.indexOf("password") >= 0);
            compare(globals.settings.storeSettings.address, address);
            compare(queue.address, address);
            compare(JSON.stringify(globals.settings.toJson()).indexOf("secret"), -1);
        }

        function test_savedWhileTheServerIsDown_isSentOnceItIsBack() {
            globals.settings.updateMap("storeSettings", { address: "" });
            server("stop");
            var settingsScreen = openSettings();
            enterAddress(settingsScreen, address);
            compare(globals.settings.storeSettings.address, address);
            compare(pressTest(settingsScreen).result, "Test failed: server unreachable");
            TestSupport.sendKey(layout, Qt.Key_Escape);
            tryCompare(layout, "openDialogs", []);
            compare(homeCount(), "Office store: nothing sent yet");

            var screen = openLogScreen();
            compare(rowStoreText(screen, 1), "", "not saved yet: no state");
            mouseClick(child(child(child(screen, "sessionList"), "sessionRow_1"), "saveButton"));
            var saved = folder + "/Virtual_logger_0001_Session 1.rlog";
            tryVerify(function () { return TestSupport.fileExists(saved); }, 30000, "the session is saved");
            tryVerify(function () { return rowStoreText(screen, 1) === "Office store: queued (server unreachable)"; },
                      20000, "row 1 shows it queued: " + rowStoreText(screen, 1));
            compare(rowStoreText(screen, 2), "");
            // Kept on disk, for the next start of the program.
            var kept = JSON.parse(TestSupport.readFile(queueFile));
            compare(kept.sessions.length, 1);
            compare(kept.sessions[0].file, saved);
            compare(kept.sessions[0].state, "queued");

            layout.popScreen();
            compare(homeCount(), "Office store: 1 queued");

            server("start");
            tryCompare(child(layout, "storeCountLabel"), "text", "Office store: 1 sent", 30000);
            compare(homeCount(), "Office store: 1 sent");
            // In the store once, whole: every entry the session row counts is there.
            compare(sql(database, "SELECT count(*) FROM vantrel.sessions"), "1");
            compare(sql(database, "SELECT session_number || ' ' || (entries = (SELECT count(*) FROM "
                                  + "vantrel.revolution_entries e WHERE e.session_id = s.id)) FROM vantrel.sessions s"),
                    "1 true");
            verify(sql(database, "SELECT source_file FROM vantrel.sessions").indexOf("Virtual_logger_0001_Session 1.rlog") >= 0);
            compare(JSON.parse(TestSupport.readFile(queueFile)).sessions[0].state, "sent");

            screen = openLogScreen();
            compare(rowStoreText(screen, 1), "Office store: sent");
            compare(rowStoreText(screen, 2), "");
        }

        // The server goes while a push is under way (held up by a lock on the entries, so that it
        // is surely in the middle): the session stays queued, nothing of it is left half-written,
        // and it goes to the store whole once the server is back.
        function test_serverStoppedInTheMiddleOfAPush_sessionStaysQueued_andIsSentWhole() {
            globals.settings.updateMap("storeSettings", { address: address });
            tryCompare(queue, "address", address);
            var before = parseInt(sql(database, "SELECT count(*) FROM vantrel.sessions"), 10);
            var holder = TestSupport.runProgram("bash", ["-c", "setsid psql -X -q -d " + database + " -c "
                + "'BEGIN; LOCK TABLE vantrel.revolution_entries IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(600)' "
                + ">/dev/null 2>&1 < /dev/null &"], {}, 30000);
            compare(holder.exitCode, 0, holder.stderr);
            tryVerify(function () {
                return sql(database, "SELECT count(*) FROM pg_locks WHERE granted AND mode = 'AccessExclusiveLock' "
                           + "AND relation = 'vantrel.revolution_entries'::regclass") === "1";
            }, 20000, "the entries are locked");

            var screen = openLogScreen();
            mouseClick(child(child(child(screen, "sessionList"), "sessionRow_2"), "saveButton"));
            var saved = folder + "/Virtual_logger_0002_Session 2.rlog";
            tryVerify(function () { return TestSupport.fileExists(saved); }, 30000, "the session is saved");
            tryVerify(function () {
                return sql(database, "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + database
                           + "' AND wait_event_type = 'Lock'") === "1";
            }, 20000, "the push waits for the lock");
            verify(queue.sending, "the push is under way");
            compare(rowStoreText(screen, 2), "Office store: queued");

            server("stop");
            tryVerify(function () { return rowStoreText(screen, 2) === "Office store: queued (server unreachable)"; },
                      20000, "row 2 shows it queued: " + rowStoreText(screen, 2));
            compare(JSON.parse(TestSupport.readFile(queueFile)).sessions.filter(function (item) {
                return item.file === saved;
            })[0].state, "queued");

            server("start");
            tryVerify(function () { return rowStoreText(screen, 2) === "Office store: sent"; }, 30000,
                      "row 2 shows it sent: " + rowStoreText(screen, 2));
            compare(parseInt(sql(database, "SELECT count(*) FROM vantrel.sessions"), 10), before + 1);
            // Stored once, with every one of its entries: no piece of the cut push was kept.
            compare(sql(database, "SELECT count(*) || ' ' || bool_and(entries = (SELECT count(*) FROM "
                                  + "vantrel.revolution_entries e WHERE e.session_id = s.id)) FROM vantrel.sessions s "
                                  + "WHERE source_file LIKE '%Session 2.rlog'"), "1 true");
        }
    }
}
