import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// The program started with a logger already plugged in: no port saved, the watched by-id folder
// (VANTREL_SERIAL_BY_ID) holding the virtual logger's link before the switchboard and the desktop
// layout are made. With no click the logger is connected and its sessions land in the log folder,
// the same files as the tool's `sessions download --all`.
Item {
    id: top
    width: 900
    height: 700

    Runtime { id: runtime }

    // The settings a previous run left behind, read by the switchboard as it starts.
    Storage { id: storedSettings }

    VirtualLogger { id: pluggedLogger }
    VirtualLogger { id: referenceLogger }

    // The program's root as it starts: the switchboard, then the layout.
    Component {
        id: shellComponent
        Item {
            readonly property alias globals: globals
            readonly property alias layout: layout
            Globals { id: globals }
            DesktopApp { id: layout }
        }
    }

    TestCase {
        name: "StartWithLoggerPluggedEndToEnd"
        when: windowShown

        function sameBytes(a, b) {
            return TestSupport.runProgram("/usr/bin/cmp", ["-s", a, b], {}, 30000).exitCode === 0;
        }

        function cleanupTestCase() {
            pluggedLogger.stop();
            referenceLogger.stop();
        }

        function test_loggerPluggedBeforeStart_connectedAndSessionsFetchedWithoutAClick() {
            var image = TestSupport.tempDir() + "/flash.img";
            var flags = ["--flash-image", image, "--serial", "VL-4004", "--name", "Yard 2"];
            // Every session through the tool, with a ledger of its own: the files the program is to write.
            var reference = TestSupport.tempDir();
            referenceLogger.arguments = flags.concat(["--sessions", "2", "--days", "2"]);
            verify(referenceLogger.start(), referenceLogger.lastError);
            var cli = TestSupport.runProgram(TestSupport.cliPath,
                                             ["sessions", "download", "--all", "--port", referenceLogger.portPath,
                                              "--dir", reference],
                                             { XDG_DATA_HOME: TestSupport.tempDir() }, 60000);
            referenceLogger.stop();
            compare(cli.exitCode, 0, cli.stderr);
            var files = TestSupport.listFiles(reference, "*.rlog");
            compare(files.length, 2);

            // Plugged in before the program starts.
            var byId = TestSupport.tempDir() + "/by-id";
            verify(TestSupport.makeFolder(byId));
            var link = byId + "/usb-FTDI_FT232R_USB_UART_VL-4004-if00-port0";
            pluggedLogger.arguments = flags.concat(["--link", link]);
            verify(pluggedLogger.start(), pluggedLogger.lastError);
            tryVerify(function () { return TestSupport.fileExists(link); }, 5000, "link in the watched folder");

            var logs = TestSupport.tempDir() + "/logs";
            storedSettings.init();
            verify(storedSettings.setItem("settings", {
                autoConnect: true,
                autoClockSyncMode: "Always",
                serialSettings: { port: "" },
                logSettings: { folder: logs }
            }));
            TestSupport.setEnvironmentVariable("VANTREL_SERIAL_BY_ID", byId);
            TestSupport.setEnvironmentVariable("XDG_DATA_HOME", TestSupport.tempDir());

            var shell = createTemporaryObject(shellComponent, top);
            verify(shell);
            var globals = shell.globals;
            compare(globals.portList.byIdFolder, byId);
            tryVerify(function () { return globals.settings.serialSettings.port === link; }, 5000, "port taken by itself");
            tryCompare(globals.vantrelLogger.firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 15000);
            tryCompare(globals.loggerVisit, "serialNumber", "VL-4004", 5000);

            // Device Logs opens by itself, saves every session and goes back to Home.
            tryVerify(function () { return TestSupport.listFiles(logs, "*.rlog").length === files.length; }, 60000,
                      "sessions saved");
            tryCompare(shell.layout.stack, "depth", 1, 10000);
            compare(TestSupport.listFiles(logs, "*.rlog").sort(), files.slice().sort());
            for (var f = 0; f < files.length; ++f)
                verify(sameBytes(logs + "/" + files[f], reference + "/" + files[f]), files[f]);

            pluggedLogger.stop();
            tryCompare(globals.vantrelLogger.firmware, "connectionState", VantrelFirmware.ConnectionState_Unconnected,
                       10000);
        }
    }
}
