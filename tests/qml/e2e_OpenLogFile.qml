import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// Opening a raw log as the command line and "Open Log File" do: a session downloaded from the
// virtual logger by the command-line tool opens in the viewer; a missing file, or one that holds
// no revolution log, gives the failure message and leaves Home in place.
Item {
    id: top

    Runtime {
        id: runtime
    }

    Globals {
        id: globals
    }

    Component {
        id: loggerComponent
        VirtualLogger {
            arguments: ["--sessions", "1", "--days", "1"]
        }
    }

    Component {
        id: desktopComponent
        DesktopApp {}
    }

    TestCase {
        name: "OpenLogFile"
        when: windowShown

        property var layout: null

        function init() {
            globals.settings.dataSource = "None";
            layout = createTemporaryObject(desktopComponent, top);
            messageSpy.clear();
        }

        function test_downloadedSession_opensInTheViewer() {
            var logger = createTemporaryObject(loggerComponent, top);
            verify(logger.start(), logger.lastError);
            var folder = TestSupport.tempDir();
            var result = TestSupport.runProgram(TestSupport.cliPath,
                ["sessions", "download", "--port", logger.portPath, "--all", "--dir", folder]);
            compare(result.exitCode, 0, result.stderr);
            logger.stop();
            var files = TestSupport.listFiles(folder, "*.rlog");
            verify(files.length >= 1, result.stdout);

            layout.applyStartup({ file: folder + "/" + files[0] });
            compare(layout.stack.depth, 2);
            var viewer = layout.stack.currentItem;
            if (viewer.screenName !== undefined) {
                compare(viewer.screenName, "PulseLogViewer");
                compare(viewer.detail, files[0]);
            } else {
                compare(viewer.fullFilename, folder + "/" + files[0]);
            }
            verify(layout.openedLog.totalPulseCount > 0);
            compare(messageSpy.count, 0);
            // Back on Home the log is let go: nothing shows it any more.
            verify(layout.popScreen());
            compare(layout.stack.depth, 1);
            tryCompare(layout, "openedLog", null);
        }

        function test_badFile_failsAndStaysHome_data() {
            return [
                { tag: "missing", name: "<img src=x>missing.rlog", folder: false,
                  message: "Log file not found: <img src=x>missing.rlog" },
                { tag: "a folder", name: "folder.rlog", folder: true, message: "Failure loading log file folder.rlog" },
                { tag: "empty", name: "empty.rlog", content: "", message: "Not a revolution log: empty.rlog" },
                { tag: "random bytes", name: "noise.rlog", content: noise(3000), message: "Not a revolution log: noise.rlog" },
                { tag: "too large", name: "huge.rlog", sparseBytes: 3 * 1024 * 1024 * 1024,
                  message: "huge.rlog: too large to load (3.0 GiB)" }
            ];
        }

        // Text of pseudo-random characters: readable, but no block or metadata record in it.
        function noise(length) {
            var state = 7, text = "";
            for (var i = 0; i < length; ++i) {
                state = (state * 1103515245 + 12345) % 2147483648;
                text += String.fromCharCode(32 + state % 400);
            }
            return text;
        }

        function test_badFile_failsAndStaysHome(data) {
            var path = TestSupport.tempDir() + "/" + data.name;
            if (data.folder)
                verify(TestSupport.makeFolder(path));
            if (data.content !== undefined)
                verify(TestSupport.writeFile(path, data.content));
            if (data.sparseBytes !== undefined)
                verify(TestSupport.makeSparseFile(path, data.sparseBytes));
            layout.applyStartup({ file: path });
            compare(layout.stack.depth, 1);
            compare(messageSpy.count, 1);
            compare(messageSpy.signalArguments[0][0], -1);
            compare(messageSpy.signalArguments[0][1], data.message);
            var text = findChild(layout.messagePopup.contentItem, "messageText");
            compare(text.text, data.message);
            compare(text.textFormat, Text.PlainText, "a file name is shown as it is");
        }

        function test_portAndScreen_applyAsTheMenusWould() {
            layout.applyStartup({ port: "/tmp/vantrel-test-port", screen: "flash" });
            compare(globals.settings.serialSettings.port, "/tmp/vantrel-test-port");
            compare(globals.settings.serialSettings.baud, 115200);
            compare(layout.stack.depth, 2);
            var shown = layout.stack.currentItem;
            verify(shown.objectName === "FlashUtilityScreen" || shown.screenName === "FlashUtilityScreen");
            layout.applyStartup({ screen: "home" });
            compare(layout.stack.depth, 1);
            layout.applyStartup({ screen: "settings" });
            compare(layout.openDialogs.length, 1);
            compare(layout.openDialogs[0].title, "Software Settings");
        }

        SignalSpy {
            id: messageSpy
            target: globals
            signalName: "globalMessage"
        }
    }
}
