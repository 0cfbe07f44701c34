import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"
import "qrc:/device"

// The connection status panel on the program's own objects, against the virtual logger.
Item {
    id: top
    width: 700
    height: 500

    Runtime { id: runtime }
    Globals { id: globals }

    VirtualLogger {
        id: vlogger
        arguments: ["--serial", "SN-4711", "--model-revision", "3", "--clock-offset", "-216000"]
    }

    Component {
        id: panelComponent
        SerialDeviceStatus { width: 600 }
    }

    TestCase {
        name: "SerialDeviceStatus"
        when: windowShown

        readonly property var firmware: globals.vantrelLogger.firmware

        function usePort(port) {
            globals.settings.updateMap("serialSettings", { port: port })
        }

        function cleanup() {
            globals.exitBootloader()
            usePort("")
            vlogger.stop()
        }

        function text(panel, name) {
            var item = findChild(panel, name)
            verify(item !== null, name)
            return item.text
        }
        function shown(panel, name) {
            var item = findChild(panel, name)
            verify(item !== null, name)
            // The row's visibility, not the window's.
            return item.parent.visible && item.visible
        }

        function waitForTitle(panel, title, timeout) {
            tryVerify(function() { return panel.status.title === title }, timeout || 5000,
                      "title " + title + ", not " + panel.status.title)
        }

        function connectLogger(panel) {
            verify(vlogger.start(), vlogger.lastError)
            usePort(vlogger.portPath)
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 10000)
            waitForTitle(panel, "Device Connected")
        }

        function test_unconnected_showsOnlyTheTitle() {
            var panel = createTemporaryObject(panelComponent, top)
            compare(panel.status.title, "Device Not Connected")
            compare(panel.status.severity, Globals.Neutral)
            compare(findChild(panel, "statusIcon").source, Qt.resolvedUrl("qrc:/mdi-icons/alert.svg"))
            verify(!shown(panel, "statusInfo"))
            verify(!shown(panel, "serialNumberText"))
            verify(!shown(panel, "uniqueIdText"))
            verify(!shown(panel, "firmwareVersionText"))
            verify(!shown(panel, "clockText"))
        }

        function test_serialError_showsTheTransportsTexts() {
            var panel = createTemporaryObject(panelComponent, top)
            usePort("/nonexistent/ttyVantrel")
            waitForTitle(panel, "Serial Error", 5000)
            compare(panel.status.severity, Globals.Failure)
            var serial = globals.vantrelLogger.ioDeviceFactory
            compare(text(panel, "statusInfo"), serial.lastError.replace(/"/g, "&quot;") + "<br>(" + serial.lastPortError + ")")
            verify(shown(panel, "statusInfo"))
            compare(findChild(panel, "statusIcon").source, Qt.resolvedUrl("qrc:/mdi-icons/alert-octagon.svg"))
            // A port that opens clears the error again.
            connectLogger(panel)
            verify(!shown(panel, "statusInfo"))
        }

        function test_connected_rows_data() {
            return [
                { tag: "normal build", factory: false, model: "Vantrel 3X #\u2068SN-4711\u2069", uniqueId: false, battery: false },
                { tag: "factory build", factory: true, model: "Vantrel 3X (R2) #\u2068SN-4711\u2069", uniqueId: true, battery: true }
            ]
        }
        function test_connected_rows(data) {
            var panel = createTemporaryObject(panelComponent, top, { factoryBuild: data.factory })
            connectLogger(panel)
            compare(panel.status.severity, Globals.Success)
            tryCompare(findChild(panel, "serialNumberText"), "text", data.model)
            verify(shown(panel, "serialNumberText"))
            compare(shown(panel, "uniqueIdText"), data.uniqueId)
            if (data.uniqueId)
                compare(text(panel, "uniqueIdText"), "Unique ID: " + firmware.uniqueId)
            compare(text(panel, "firmwareVersionText"), "0.1.4215 (release)")
            verify(!shown(panel, "firmwareOutdatedIcon"))
            // The logger's clock runs 2.5 days behind the desktop's.
            tryVerify(function() { return /\(Skew: -2 days, 12 hours/.test(text(panel, "clockText")) }, 3000)
            verify(/^Clock: [A-Z][a-z][a-z] \d\d, \d{4} \d{1,2}:\d\d:\d\d [ap]m \(Skew: /.test(text(panel, "clockText")),
                   text(panel, "clockText"))
            compare(/, PPM: /.test(text(panel, "clockText")), data.factory)
            compare(shown(panel, "clockBatteryText"), data.battery)
            if (data.battery)
                tryCompare(findChild(panel, "clockBatteryText"), "text", "Clock Battery: 3.05v", 3000)
            // The virtual logger reports an uncalibrated clock.
            tryCompare(findChild(panel, "errorFlagsText"), "text", "RTC Uncalibrated")
            verify(shown(panel, "errorFlagsText"))
        }

        function test_copyButtons_putTheTextsOnTheClipboard() {
            var panel = createTemporaryObject(panelComponent, top, { factoryBuild: true })
            connectLogger(panel)
            waitForRendering(panel)
            var copyId = findChild(panel, "copyUniqueIdButton")
            mouseClick(copyId)
            compare(TestSupport.clipboardText(), firmware.uniqueId)
            compare(copyId.copiedText, "Unique ID copied to clipboard")
            verify(copyId.confirming)
            var copySerial = findChild(panel, "copySerialNumberButton")
            mouseClick(copySerial)
            compare(TestSupport.clipboardText(), "SN-4711")
            compare(copySerial.copiedText, "Serial number copied to clipboard")
            verify(copySerial.confirming)
            tryVerify(function() { return !copySerial.confirming }, 3000) // gone after two seconds
        }

        function test_bootloader_goodOnlyWhenWanted_data() {
            return [
                { tag: "wanted", want: true, severity: Globals.Success },
                { tag: "not wanted", want: false, severity: Globals.Neutral }
            ]
        }
        function test_bootloader_goodOnlyWhenWanted(data) {
            var panel = createTemporaryObject(panelComponent, top, { wantBootloader: data.want })
            connectLogger(panel)
            globals.enterBootloader()
            waitForTitle(panel, "Device in bootloader", 10000)
            compare(panel.status.severity, data.severity)
            globals.exitBootloader()
            waitForTitle(panel, "Device Connected", 15000)
        }
    }
}
