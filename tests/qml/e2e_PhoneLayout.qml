import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// The phone layout on the narrowest common phone (360 wide), against the virtual logger: every
// screen fits the width without scrolling sideways, the information drawer shows the statistics,
// and Back asks before edits to the variables are lost.
Item {
    id: top
    width: 360
    height: 720

    Runtime { id: runtime }
    Globals { id: globals }

    VirtualLogger {
        id: vlogger
        arguments: ["--name", "Pump 3"]
    }

    Component {
        id: mobileComponent
        MobileApp {
            width: 360
            height: 720
        }
    }

    TestCase {
        name: "PhoneLayout"
        when: windowShown

        readonly property var firmware: globals.vantrelLogger.firmware
        property var layout: null

        function initTestCase() {
            verify(vlogger.start(), vlogger.lastError)
            globals.settings.updateMap("serialSettings", { port: vlogger.portPath })
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 10000)
        }
        function init() {
            if (globals.settings.dataSource !== "Serial") {
                globals.settings.dataSource = "Serial"
                tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 10000)
            }
            layout = createTemporaryObject(mobileComponent, top)
            verify(layout)
            compare(layout.width, 360)
        }
        function cleanupTestCase() {
            globals.settings.updateMap("serialSettings", { port: "" })
            vlogger.stop()
        }

        function child(item, name) {
            var found = null
            tryVerify(function() { found = findChild(item, name); return found !== null }, 3000, name)
            return found
        }

        // The item lies within the window's width.
        function verifyInWidth(item, what) {
            // Shown once the logger is ready (a reconnection after another test may be on its way).
            tryVerify(function() { return item.visible }, 10000, what + " shown")
            var at = item.mapToItem(layout.contentItem, 0, 0)
            verify(at.x >= 0 && at.x + item.width <= layout.width + 0.5,
                   what + " from " + at.x + " to " + (at.x + item.width) + " in " + layout.width)
        }

        function test_variables_fitTheWidth_commitInView_andBackAsks() {
            globals.globalTrigger("logger.variables")
            var screen = layout.stack.currentItem
            compare(screen.objectName, "VariablesScreen")
            waitForRendering(layout.contentItem)
            var rows = ["deviceNameField", "jobNameField", "keepaliveBox", "flashLoggingBox", "commitMinutesBox",
                        "pulseOutBox", "pulseDurationBox", "pulseGapBox", "dividerBox", "bufferCountBox",
                        "bufferCountStar"]
            for (var i = 0; i < rows.length; ++i) {
                var control = child(screen, rows[i])
                verifyInWidth(control, rows[i])
                // Wide enough to use, not squeezed beside its label.
                if (rows[i] !== "bufferCountStar")
                    verify(control.width >= layout.width / 2, rows[i] + " is " + control.width + " wide")
            }
            var commit = child(screen, "commitPersistentsButton")
            verifyInWidth(commit, "commit button")
            var at = commit.mapToItem(screen, 0, 0)
            verify(at.y >= 0 && at.y + commit.height <= screen.height, "commit button in view at " + at.y)

            // Back with an edit asks; Discard leaves the logger's name as it was.
            var before = firmware.qmlToString(firmware.persistents256[0])
            child(screen, "deviceNameField").text = "Pump 5"
            TestSupport.sendKey(layout, Qt.Key_Back)
            var question = screen.leaveQuestion
            tryCompare(question, "opened", true, 2000)
            compare(layout.stack.depth, 2)
            verifyInWidth(question.contentItem, "question")
            verify(TestSupport.clickItem(child(question.footer, "leaveDiscardButton")))
            tryCompare(layout.stack, "depth", 1, 2000)
            tryCompare(firmware, "queueClear", true, 3000)
            compare(firmware.qmlToString(firmware.persistents256[0]), before)

            // Commit writes, then goes back.
            globals.globalTrigger("logger.variables")
            screen = layout.stack.currentItem
            child(screen, "deviceNameField").text = "Pump 5"
            TestSupport.sendKey(layout, Qt.Key_Back)
            question = screen.leaveQuestion
            tryCompare(question, "opened", true, 2000)
            verify(TestSupport.clickItem(child(question.footer, "leaveCommitButton")))
            tryCompare(layout.stack, "depth", 1, 5000)
            compare(firmware.qmlToString(firmware.persistents256[0]), "Pump 5")
        }

        function test_settings_fitTheWidth() {
            var screen = layout.showDialog("Software Settings", "GeneralConfigScreen")
            verify(screen)
            waitForRendering(layout.contentItem)
            var names = ["logFolderText", "chooseFolderButton", "temperatureUnitBox", "volumeUnitBox",
                         "clockSyncModeBox", "advancedCheckBox"]
            for (var i = 0; i < names.length; ++i)
                verifyInWidth(child(screen, names[i]), names[i])
            // The field and its " seconds" after it.
            verifyInWidth(child(screen, "askSecondsField").parent, "seconds row")
        }

        function test_connectionScreen_fitsTheWidth_data() {
            return [
                { tag: "serial", source: "Serial", names: ["dataSourceBox", "serialPortBox", "refreshPortsButton"] },
                { tag: "recording playback", source: "Recording Playback", names: ["dataSourceBox", "RecordingConfig"] }
            ]
        }
        function test_connectionScreen_fitsTheWidth(data) {
            globals.settings.dataSource = data.source
            var screen = layout.pushScreen("HardwareConfigScreen")
            verify(screen)
            waitForRendering(layout.contentItem)
            for (var i = 0; i < data.names.length; ++i)
                verifyInWidth(child(screen, data.names[i]), data.names[i])
        }

        function test_home_clockAndItsSyncButtonInView() {
            var home = layout.stack.currentItem
            var sync = child(home, "syncClockButton")
            tryCompare(sync, "visible", true, 3000)
            waitForRendering(layout.contentItem)
            verifyInWidth(sync, "sync button")
            verifyInWidth(child(home, "clockText"), "clock text")
        }

        function test_infoDrawer_showsTheStatistics() {
            globals.globalTrigger("logger.stats")
            tryCompare(layout.infoDrawer, "position", 1)
            var list = child(layout.infoDrawer.contentItem, "StatsListView")
            verify(list.height > layout.height / 2, "list height " + list.height)
            var row = null
            tryVerify(function() { row = list.itemAtIndex(0); return row !== null }, 5000)
            compare(row.objectName, "stat_accelSamplesProcessed")
            verify(row.height > 0)
            var text = child(row, "statText")
            var at = text.mapToItem(list, 0, 0)
            verify(at.x >= 0 && at.x + text.width <= list.width, "row text within the drawer")
            verify(text.text.indexOf("accelSamplesProcessed: ") === 0, text.text)
            verify(list.count > 10, "rows " + list.count)
        }

        // Adapters named as a person knows them: the list is as wide as the names, within the window.
        function test_portList_showsWholeNames() {
            var config = child(layout.stack.currentItem, "SerialConfig")
            // The list stops following the system's ports, which would replace the ones set here.
            var watching = config.portList.watching
            config.portList.watching = false
            var ports = []
            for (var i = 0; i < 3; ++i)
                ports.push({ name: "ttyUSB" + i, label: "ttyUSB" + i + " \u2014 FT232R USB UART", description: "FT232R USB UART",
                             ftdi: true, loggerAdapter: false, manufacturer: "FTDI", stableName: "" })
            config.portList.setPorts(ports)
            compare(globals.settings.serialSettings.port, vlogger.portPath)
            var box = child(config, "serialPortBox")
            box.popup.open()
            tryCompare(box.popup, "opened", true, 2000)
            compare(box.popup.contentItem.count, 3)
            verify(box.popup.width >= box.widestLabel, box.popup.width + " for " + box.widestLabel)
            verify(box.popup.width <= layout.width)
            var entry = child(box.popup.contentItem, "portEntry_0")
            compare(entry.text, "ttyUSB0 \u2014 FT232R USB UART")
            compare(entry.width, box.popup.width)
            box.popup.close()
            config.portList.watching = watching
        }
    }
}
