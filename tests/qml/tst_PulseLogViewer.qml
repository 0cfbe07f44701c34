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
    Component {
        id: phoneViewerComponent
        PulseLogViewer {
            width: 360
            height: 640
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

        function openViewer(metaData, properties, component) {
            verify(TestSupport.writeRevolutionLog(file, startMs, 120, 1000, metaData))
            var props = { "fullFilename": file }
            for (var key in properties)
                props[key] = properties[key]
            var viewer = createTemporaryObject(component || viewerComponent, root, props)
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

        function stripRow(viewer, row) {
            var cells = []
            var keys = ["Revolutions", "Volume", "Begin", "End"]
            for (var i = 0; i < keys.length; ++i)
                cells.push(findChild(viewer, "totals" + row + keys[i]).text)
            return cells
        }

        function rk210Readings(path) {
            var lines = TestSupport.readFile(path).split(/\r?\n/)
            return lines.filter(function (l) { return /^(BeginReading|EndReading|RegVolume),/.test(l) })
        }

        // Half a gallon a revolution from the readings 100 to 160. The selection 09:00:20 to
        // 09:01:00 holds the revolutions of 20 s to 60 s, both ends included, as an export limited
        // to it counts them: 41, after 20; so 100 + 60 * 20/120 = 110 and 110 + 60 * 41/120 = 130.5.
        function test_totalsStrip_wholeLogSelectionAndPointer() {
            var viewer = openViewer({ "Meter Reading Unit": "Gallons", "Meter Reading Start": "100",
                                      "Meter Reading End": "160" }, {})
            compare(stripRow(viewer, "Log"), ["120", "60.0", "100.0", "160.0"])
            compare(stripRow(viewer, "Selection"), ["\u2013", "\u2013", "\u2013", "\u2013"])

            viewer.selectionStartDate = new Date(startMs + 20000)
            viewer.selectionEndDate = new Date(startMs + 60000)
            tryCompare(findChild(viewer, "totalsSelectionRevolutions"), "text", "41")
            compare(stripRow(viewer, "Selection"), ["41", "20.5", "110.0", "130.5"])
            compare(findChild(viewer, "pointerLabel").text, "Selected: 41 revolutions")
            compare(stripRow(viewer, "Log"), ["120", "60.0", "100.0", "160.0"])

            // The export dialog limited to the selection, and the tool given the same range, write
            // the strip's readings (rounded, as the RK210 layout keeps them).
            var dialog = viewer.exportLog()
            tryCompare(dialog, "opened", true)
            findChild(dialog.contentItem, "formatBox").currentIndex = LogScreenRules.ExportFormat_Rk210
            verify(dialog.limitToSelection)
            var folder = TestSupport.tempDir()
            dialog.outputName = folder + "/screen.txt"
            verify(dialog.runExport())
            dialog.reject()
            var expected = ["BeginReading,\"110\"", "EndReading,\"131\"", "RegVolume,21"]
            compare(rk210Readings(folder + "/screen.txt"), expected)
            var cli = TestSupport.runProgram(TestSupport.cliPath,
                ["log", "export", file, "--format", "rk210", "--out", folder + "/tool.txt",
                 "--from", "2024-03-01T09:00:20Z", "--to", "2024-03-01T09:01:00Z"], {}, 30000)
            compare(cli.exitCode, 0, cli.stderr)
            compare(rk210Readings(folder + "/tool.txt"), expected)

            // The bar under the pointer: one bin of ten revolutions, five gallons.
            viewer.selectionEndDate = viewer.selectionStartDate
            var bars = graph(viewer)
            mouseMove(bars, bars.width / 2, bars.height / 2)
            tryCompare(findChild(viewer, "totalsPointerRevolutions"), "text", "10")
            compare(findChild(viewer, "totalsPointerVolume").text, "5.0")
            tryCompare(findChild(viewer, "totalsSelectionRevolutions"), "text", "\u2013")
        }

        // On a phone's width the strip stays inside and shows every figure whole, long readings too.
        function test_totalsStrip_phoneWidth() {
            var viewer = openViewer({ "Meter Reading Unit": "Cubic Meters", "Meter Reading Start": "1234567.8",
                                      "Meter Reading End": "1234627.8" }, {}, phoneViewerComponent)
            compare(stripRow(viewer, "Log"), ["120", "60.0", "1,234,567.8", "1,234,627.8"])
            var strip = findChild(viewer, "totalsStrip")
            var keys = ["Revolutions", "Volume", "Begin", "End"]
            var cells = keys.map(function (key) { return findChild(strip, "totalsLog" + key) })
            // Once laid out (the figures came after the first layout).
            waitForRendering(strip)
            for (var i = 0; i < cells.length; ++i) {
                verify(cells[i].width > 0, keys[i])
                verify(!cells[i].truncated, keys[i] + ": " + cells[i].width + " of " + cells[i].implicitWidth)
            }
            verify(strip.width <= 360, strip.width)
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
            // Only the chart shown has a graph (a hidden one would keep its pictures).
            compare(findChild(viewer, "voltageGraph"), null)
            compare(findChild(viewer, "temperatureGraph"), null)
            var chart = findChild(viewer, "chartBox")
            chart.currentIndex = 1
            var voltage = findChild(viewer, "voltageGraph")
            verify(voltage.visible)
            verify(voltage.dataPoints.length > 0)
            compare(voltage.labelY, "Voltage")
            compare(voltage.width, graph(viewer).width)
            compare(voltage.height, graph(viewer).height)
            chart.currentIndex = 2
            tryVerify(function () { return findChild(viewer, "voltageGraph") === null })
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
