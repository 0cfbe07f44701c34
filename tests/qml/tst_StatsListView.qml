import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"
import "qrc:/device"

// The statistics list, fed by the link's poll of the virtual logger.
Item {
    id: top
    width: 500
    height: 1400

    Runtime { id: runtime }
    Globals { id: globals }

    VirtualLogger { id: vlogger }

    Component {
        id: listComponent
        StatsListView { width: 480; height: 1380 }
    }

    TestCase {
        name: "StatsListView"
        when: windowShown

        readonly property var firmware: globals.vantrelLogger.firmware

        function cleanup() {
            globals.settings.updateMap("serialSettings", { port: "" })
            vlogger.stop()
        }

        function row(list, name) {
            list.forceLayout()
            var item = findChild(list, "stat_" + name)
            verify(item !== null, name)
            return item
        }

        function test_oneRowPerEntry_withTheValueAndIconRules() {
            var list = createTemporaryObject(listComponent, top)
            compare(list.count, 28) // the cleared record has every entry, all zero
            compare(row(list, "flashStatus").valueText, "Not mounted")
            compare(row(list, "flashStatus").iconSource, Qt.resolvedUrl("qrc:/mdi-icons/alert.svg"))

            verify(vlogger.start(), vlogger.lastError)
            globals.settings.updateMap("serialSettings", { port: vlogger.portPath })
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 10000)
            tryVerify(function() { return firmware.stats.uptimeNanos > 0 }, 3000)
            tryCompare(row(list, "flashStatus"), "valueText", "Mounted", 3000)
            compare(row(list, "flashStatus").iconSource, Qt.resolvedUrl("qrc:/mdi-icons/check.svg"))
            compare(list.count, 28)
            verify(/^(\d+ min, )?\d+ sec$/.test(row(list, "uptime").valueText), row(list, "uptime").valueText)
            compare(row(list, "cpuFrequency").valueText, "32.0 mhz")
            verify(/^\d,\d\d\d$/.test(row(list, "vbatMilliVolts").valueText), row(list, "vbatMilliVolts").valueText)
            compare(row(list, "vbatMilliVolts").iconSource, Qt.resolvedUrl("qrc:/mdi-icons/information-variant.svg"))
            compare(row(list, "largestMagBacklog").iconSource, Qt.resolvedUrl("qrc:/mdi-icons/check.svg"))
            // Rows follow the map's key order.
            compare(list.itemAtIndex(0).objectName, "stat_accelSamplesProcessed")
        }
    }
}
