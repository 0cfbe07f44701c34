import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/logs"
import "qrc:/shell"

// The log viewer on a small log written for the test: 120 revolutions, one a second from
// 2024-03-01 09:00:00 (UTC under test).
Item {
    id: root
    width: 1200
    height: 900

    Runtime { id: runtime }
    Globals { id: globals }

    Component {
        id: viewerComponent
        PulseLogViewer {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "PulseLogViewer"
        when: windowShown

        readonly property real startMs: Date.UTC(2024, 2, 1, 9, 0, 0)
        property string file: ""

        function init() {
            file = TestSupport.tempDir() + "/Pump_0007_site.rlog"
        }

        function openViewer(metaData, properties) {
            verify(TestSupport.writeRevolutionLog(file, startMs, 120, 1000, metaData))
            var props = { "fullFilename": file }
            for (var key in properties)
                props[key] = properties[key]
            var viewer = createTemporaryObject(viewerComponent, root, props)
            verify(viewer)
            tryVerify(function () { return viewer.refreshCount > 0 })
            return viewer
        }

        function graph(viewer) {
            return findChild(viewer, "revolutionGraph")
        }

        function typeInterval(viewer, text) {
            var field = findChild(viewer, "intervalField")
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (var i = 0; i < text.length; ++i)
                keyClick(text.charAt(i))
        }

        function test_opensTheFileAndShowsBars() {
            var viewer = openViewer({}, {})
            compare(viewer.headerTitle, "Viewing Log: \u2068Pump_0007_site.rlog\u2069")
            compare(viewer.pulseLog.totalPulseCount, 120)
            var bars = graph(viewer)
            verify(bars.visible)
            compare(bars.labelY, "Events")
            compare(bars.labelX, "Date")
            // 09:00:00 to 09:01:59 in 10-second bins.
            compare(bars.maxX, 12)
            compare(bars.axisLabelsX[0], "2024-03-01 09:00:00")
            compare(bars.axisLabelsX[1], "2024-03-01 09:02:00")
        }

        // The pointer's bin and a dragged range, in exact revolutions: ten a bin of 10 s, all 120
        // over the whole graph.
        function test_pointerAndSelection_showRevolutions() {
            var viewer = openViewer({}, {})
            var bars = graph(viewer)
            var label = findChild(viewer, "pointerLabel")
            mouseMove(bars, bars.width / 2, bars.height / 2)
            tryVerify(function () { return label.visible })
            var parts = label.text.match(/^2024-03-01 (\d\d):(\d\d):(\d\d) to 2024-03-01 (\d\d):(\d\d):(\d\d): (.*)$/)
            verify(parts !== null, label.text)
            var seconds = function (h, m, s) { return Number(h) * 3600 + Number(m) * 60 + Number(s) }
            compare(seconds(parts[4], parts[5], parts[6]) - seconds(parts[1], parts[2], parts[3]), 10)
            compare(parts[7], "10 revolutions")

            mousePress(bars, 2, bars.height / 2)
            mouseMove(bars, bars.width - 2, bars.height / 2)
            mouseRelease(bars, bars.width - 2, bars.height / 2)
            tryCompare(label, "text", "Selected: 120 revolutions")
        }

        // A file name that would show itself reversed is shown as read, apart from what stands around it.
        function test_fileNameWithDirectionCharacters_isShownIsolated() {
            file = TestSupport.tempDir() + "/Pump\u202Egpj.rlog"
            var viewer = openViewer({}, {})
            compare(viewer.headerTitle, "Viewing Log: \u2068Pump\ufffdgpj.rlog\u2069")
        }

        function test_yLabelAndScaleFromMetadata() {
            var viewer = openViewer({ "Meter Reading Unit": "Gallons", "Meter Reading Start": "100",
                                      "Meter Reading End": "160" }, {})
            var bars = graph(viewer)
            compare(bars.labelY, "\u2068Gallons\u2069 per 10 secs")
            // Each full bin: 10 revolutions of half a gallon.
            compare(bars.maxY, 5)
            var before = viewer.refreshCount
            typeInterval(viewer, "60")
            tryVerify(function () { return viewer.refreshCount > before })
            compare(bars.labelY, "\u2068Gallons\u2069 per min")
            compare(bars.maxX, 2)
            typeInterval(viewer, "0")
            compare(viewer.displayBinMs, 1000)
            tryCompare(bars, "labelY", "\u2068Gallons\u2069 per 1 secs")
            compare(bars.maxX, 120)
        }

        function test_unusableReadingsShowEvents() {
            var viewer = openViewer({ "Meter Reading Unit": "Gallons", "Meter Reading Start": "160",
                                      "Meter Reading End": "100" }, {})
            compare(graph(viewer).labelY, "Events")
            compare(graph(viewer).maxY, 10)
        }

        function test_exportDialogIntervalIsShown() {
            var viewer = openViewer({}, {})
            var dialog = viewer.exportLog()
            verify(dialog)
            tryCompare(dialog, "opened", true)
            compare(dialog.fullFilename, file)
            compare(dialog.binSize, "10")
            findChild(dialog.contentItem, "exportIntervalField").text = "30"
            compare(viewer.displayBinMs, 30000)
            tryCompare(graph(viewer), "maxX", 4)
            dialog.reject()
            tryCompare(viewer, "openDialog", null)
            compare(viewer.displayBinMs, 10000)
            tryCompare(graph(viewer), "maxX", 12)
        }

        function test_metadataIsWrittenBackOnClose() {
            var viewer = openViewer({ "Customer Name": "Ann" }, {})
            var editor = viewer.editMetadata()
            tryCompare(editor, "opened", true)
            editor.metaData["Customer Name"] = "Bob"
            editor.metaData["Meter Reading Unit"] = "Liters"
            compare(viewer.pulseLog.metaData["Customer Name"], "Ann")
            editor.close()
            tryCompare(viewer, "openDialog", null)
            compare(viewer.pulseLog.metaData["Customer Name"], "Bob")
            compare(viewer.pulseLog.metaData["Meter Reading Unit"], "Liters")
        }

        function test_selectionDialogMovesTheSelection() {
            var viewer = openViewer({}, {})
            var bars = graph(viewer)
            var start = new Date(startMs + 20000)
            var end = new Date(startMs + 60000)
            viewer.selectionStartDate = start
            viewer.selectionEndDate = end
            compare(bars.selectionStart, 2)
            compare(bars.selectionEnd, 6)
            var dialog = viewer.editSelection()
            tryCompare(dialog, "opened", true)
            dialog.selectionStartDate = new Date(startMs + 30000)
            compare(viewer.selectionStartDate.getTime(), startMs + 30000)
            compare(bars.selectionStart, 3)
            dialog.reject()
            compare(viewer.selectionStartDate.getTime(), start.getTime())
            compare(bars.selectionStart, 2)
            compare(bars.selectionStartLabel, "2024-03-01 09:00:20")
        }

        function test_graphSelectionMovesTheDates() {
            var viewer = openViewer({}, {})
            var bars = graph(viewer)
            bars.selectionStart = 3
            bars.selectionEnd = 7
            compare(viewer.selectionStartDate.getTime(), startMs + 30000)
            compare(viewer.selectionEndDate.getTime(), startMs + 70000)
            // A cancelled range (a right press) leaves one date: no range to export.
            bars.selectionStart = 4
            bars.selectionEnd = -999
            compare(viewer.selectionStartDate.getTime(), startMs + 40000)
            compare(viewer.selectionEndDate.getTime(), startMs + 40000)
        }

        function test_environmentCharts() {
            var viewer = openViewer({}, {})
            var chart = findChild(viewer, "chartBox")
            chart.currentIndex = 1
            var voltage = findChild(viewer, "voltageGraph")
            verify(voltage.visible)
            verify(voltage.dataPoints.length > 0)
            compare(voltage.labelY, "Voltage")
            chart.currentIndex = 2
            var temperature = findChild(viewer, "temperatureGraph")
            compare(temperature.labelY, "°F")
            globals.settings.temperatureUnit = "Celcius"
            compare(temperature.labelY, "°C")
            // The raw reading is a 16-bit fraction of -50 to 150 degrees.
            fuzzyCompare(temperature.dataPoints[0].y, 20, 0.01)
            globals.settings.temperatureUnit = "Fahrenheit"
            compare(temperature.labelY, "°F")
            fuzzyCompare(temperature.dataPoints[0].y, 68, 0.01)
        }

        function test_downloadingCoversTheGraph() {
            var downloader = { "downloading": true, "cancelled": 0, "cancelDownload": function () { this.cancelled++ } }
            var viewer = openViewer({}, { "sessionDownloader": downloader })
            verify(findChild(viewer, "downloadingCover").visible)
            verify(!findChild(viewer, "exportButton").enabled)
            verify(!findChild(viewer, "editSelectionButton").enabled)
            verify(findChild(viewer, "editMetadataButton").enabled)
            viewer.destroy()
            tryCompare(downloader, "cancelled", 1)
        }
    }
}
