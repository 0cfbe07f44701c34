import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// The device screens through the desktop layout, against the virtual logger on a pseudo-terminal:
// the status panel on Home, and variables committed from the Variables dialog reaching the logger.
Item {
    id: top
    width: 400
    height: 300

    Runtime { id: runtime }
    Globals { id: globals }

    VirtualLogger { id: vlogger }

    Component {
        id: desktopComponent
        DesktopApp {}
    }

    TestCase {
        name: "DeviceScreensEndToEnd"
        when: windowShown

        readonly property var firmware: globals.vantrelLogger.firmware
        property var layout: null
        property string statePath: ""

        function initTestCase() {
            statePath = vlogger.filePath("state.json")
            vlogger.arguments = ["--state", statePath, "--name", "Pump 3"]
            verify(vlogger.start(), vlogger.lastError)
        }
        function init() {
            layout = createTemporaryObject(desktopComponent, top)
        }
        function cleanup() {
            for (var i = 0; i < layout.openDialogs.length; ++i)
                layout.openDialogs[i].close()
            tryCompare(layout, "openDialogs", [])
            releasePort()
        }
        function cleanupTestCase() {
            vlogger.stop()
        }

        function child(item, name) {
            var found = null
            tryVerify(function() { found = findChild(item, name); return found !== null }, 3000, name)
            return found
        }

        function connectLogger() {
            globals.settings.updateMap("serialSettings", { port: vlogger.portPath })
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 10000)
        }

        function openVariables() {
            globals.globalTrigger("logger.variables")
            compare(layout.openDialogs.length, 1)
            var dialog = layout.openDialogs[0]
            compare(dialog.title, "Logger Variables")
            compare(dialog.content.objectName, "VariablesScreen")
            return dialog.content
        }

        // The utility lets go of the logger's port (it tries a port that does not exist instead).
        function releasePort() {
            globals.settings.updateMap("serialSettings", { port: vlogger.filePath("released") })
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Unconnected, 5000)
        }

        // Reads one variable with the command-line tool.
        function cliGet(name) {
            releasePort()
            var r = TestSupport.runProgram(TestSupport.cliPath, ["device", "get", name, "--port", vlogger.portPath])
            compare(r.exitCode, 0, r.stderr)
            return r.stdout.trim()
        }

        function test_1_statusPanel_goesNotConnectedConnectingConnected() {
            var panel = child(layout, "SerialDeviceStatus")
            compare(panel.status.title, "Device Not Connected")
            var titles = []
            panel.statusChanged.connect(function() {
                if (titles[titles.length - 1] !== panel.status.title)
                    titles.push(panel.status.title)
            })
            connectLogger()
            tryCompare(titles, "length", 2, 3000)
            compare(titles, ["Device Connecting", "Device Connected"])
            tryCompare(child(panel, "serialNumberText"), "text", "Vantrel 3X #\u2068VL000001\u2069", 3000)
        }

        function test_2_variables_commitReachesTheLogger() {
            connectLogger()
            var screen = openVariables()
            // The logger's values are in the model already: they are there as the dialog appears.
            compare(child(screen, "deviceNameField").text, "Pump 3")
            compare(child(screen, "pulseDurationBox").displayText, "1.00")
            child(screen, "deviceNameField").text = "Pump 7"
            var duration = child(screen, "pulseDurationBox")
            duration.value = duration.valueFromText("2.50", duration.locale)
            verify(child(screen, "pulseDurationStar").shown)
            var commit = child(screen, "commitPersistentsButton")
            // In view without scrolling, under the rows.
            waitForRendering(screen)
            var at = commit.mapToItem(screen, 0, 0)
            verify(at.y >= 0 && at.y + commit.height <= screen.height, "commit button at " + at.y)
            verify(TestSupport.clickItem(commit))
            tryCompare(firmware, "queueClear", true, 5000)
            verify(!commit.enabled)

            // Saved by the logger (its state file) ...
            tryVerify(function() {
                var state = JSON.parse(TestSupport.readFile(statePath) || "{}")
                return state.persistents !== undefined && state.persistents.values16[2] === 250
                        && state.persistents.values256[0].indexOf("50756d702037") === 0 // "Pump 7"
            }, 5000)
            // ... and what the command-line tool reads from it.
            compare(cliGet("DeviceName_UserString"), "Pump 7")
            compare(cliGet("PulseOutput_PulseMicros10"), "250")
        }

        // Closing with edits that are not committed asks first; Cancel keeps the dialog and its
        // edits, Escape asks too, Discard leaves the logger as it was, Commit writes and then closes.
        function test_4_closingWithEdits_asksCommitDiscardOrCancel() {
            connectLogger()
            var screen = openVariables()
            var dialog = layout.openDialogs[0]
            var closeButton = child(dialog.footer, "dialogCloseButton")
            var before = firmware.qmlToString(firmware.persistents256[0])

            // Nothing edited: Close closes at once.
            verify(TestSupport.clickItem(closeButton))
            tryCompare(layout, "openDialogs", [])

            screen = openVariables()
            dialog = layout.openDialogs[0]
            closeButton = child(dialog.footer, "dialogCloseButton")
            var question = screen.leaveQuestion
            child(screen, "deviceNameField").text = "Pump 8"
            waitForRendering(screen)
            verify(TestSupport.clickItem(closeButton))
            tryCompare(question, "opened", true, 2000)
            compare(layout.openDialogs.length, 1)
            compare(question.title, "Uncommitted Changes")
            verify(TestSupport.clickItem(child(question.footer, "leaveCancelButton")))
            tryCompare(question, "visible", false, 2000)
            compare(layout.openDialogs.length, 1)
            verify(child(screen, "deviceNameStar").shown)

            // Escape closes an open menu first, without asking.
            var menuBox = child(screen, "flashLoggingBox")
            menuBox.popup.open()
            tryCompare(menuBox.popup, "opened", true, 2000)
            TestSupport.sendKey(layout, Qt.Key_Escape)
            tryCompare(menuBox.popup, "visible", false, 2000)
            verify(!question.visible)
            compare(layout.openDialogs.length, 1)

            TestSupport.sendKey(layout, Qt.Key_Escape)
            tryCompare(question, "opened", true, 2000)
            compare(layout.openDialogs.length, 1)
            verify(TestSupport.clickItem(child(question.footer, "leaveDiscardButton")))
            tryCompare(layout, "openDialogs", [], 2000)
            tryCompare(firmware, "queueClear", true, 3000)
            compare(firmware.qmlToString(firmware.persistents256[0]), before)

            screen = openVariables()
            dialog = layout.openDialogs[0]
            question = screen.leaveQuestion
            compare(child(screen, "deviceNameField").text, before)
            child(screen, "deviceNameField").text = "Pump 8"
            waitForRendering(screen)
            verify(TestSupport.clickItem(child(dialog.footer, "dialogCloseButton")))
            tryCompare(question, "opened", true, 2000)
            verify(TestSupport.clickItem(child(question.footer, "leaveCommitButton")))
            tryCompare(layout, "openDialogs", [], 5000)
            compare(firmware.qmlToString(firmware.persistents256[0]), "Pump 8")
            compare(cliGet("DeviceName_UserString"), "Pump 8")
        }

        function test_3_refusedValue_comesBackWithAFailureMessage() {
            connectLogger()
            var screen = openVariables()
            // The divider box stops at 100; a list assigned from elsewhere can carry more.
            var list = firmware.persistents16
            list[Network.PersistentName16.PulseOutput_Divider] = 500
            firmware.persistents16 = list
            tryCompare(layout.messagePopup, "visible", true, 3000)
            compare(layout.messagePopup.positivity, -1)
            verify(layout.messagePopup.text.indexOf("Output Pulse Divider") >= 0, layout.messagePopup.text)
            tryVerify(function() { return firmware.persistents16[Network.PersistentName16.PulseOutput_Divider] === 1 }, 3000)
            compare(child(screen, "dividerBox").value, 1)
            verify(!child(screen, "commitPersistentsButton").enabled)
            compare(cliGet("PulseOutput_Divider"), "1")
        }
    }
}
