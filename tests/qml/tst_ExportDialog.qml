import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/logs"
import "qrc:/shell"

// The export dialog: default and first free output names per format, the interval, the flow-rate
// modes with their validity, and what a grouped export is given; the choices it keeps for the next
// export; its one scrolled area and the reason beside OK.
Item {
    id: root
    width: 1000
    height: 1000

    Runtime { id: runtime }
    Globals { id: globals }

    Component {
        id: dialogComponent
        ExportDialog {}
    }
    Component {
        id: logComponent
        PulseLog {}
    }

    TestCase {
        name: "ExportDialog"
        when: windowShown

        property string folder: ""

        function init() {
            folder = TestSupport.tempDir()
            // Each case starts without the choices of an earlier export.
            globals.settings.exportSettings = {}
        }

        // The dialog reads only the total and the metadata of the log for the flow rate.
        function openDialog(total, metaData, properties) {
            var props = {
                "fullFilename": folder + "/Pump_3_A_0007_site.rlog",
                "pulseLog": { "totalPulseCount": total, "metaData": metaData },
                "binSize": "10"
            }
            for (var key in properties)
                props[key] = properties[key]
            var dialog = createTemporaryObject(dialogComponent, root, props)
            verify(dialog)
            dialog.open()
            tryCompare(dialog, "opened", true)
            return dialog
        }

        function okButton(dialog) {
            return findChild(dialog.footer, "exportOkButton")
        }

        function test_defaultNames_data() {
            return [
                { tag: "raw", format: 0, name: "Pump_3_A_0007_site.rlog", suffix: ".rlog", filter: "Raw log (*.rlog)" },
                { tag: "xlsx", format: 1, name: "Pump_3_A_0007_site.xlsx", suffix: ".xlsx", filter: "Excel Spreadsheet (*.xlsx)" },
                { tag: "rk210", format: 2, name: "Pump_3_A_0007_site_quillmark_10s.txt", suffix: ".txt", filter: "Quillmark (*.txt)" },
                { tag: "full", format: 3, name: "Pump_3_A_0007_site.csv", suffix: ".csv", filter: "Comma separated values (*.csv)" },
                { tag: "grouped", format: 4, name: "Pump_3_A_0007_site_grouped_10s.csv", suffix: ".csv", filter: "Comma separated values (*.csv)" },
                { tag: "environment", format: 5, name: "Pump_3_A_0007_site-environment.csv", suffix: ".csv", filter: "Comma separated values (*.csv)" },
                { tag: "metadata", format: 6, name: "Pump_3_A_0007_site_metadata.csv", suffix: ".csv", filter: "Comma separated values (*.csv)" }
            ]
        }
        function test_defaultNames(data) {
            var expected = folder + "/" + data.name
            var taken = expected.substring(0, expected.length - data.suffix.length)
            // The raw log is there already when it came from a file: its first free name is " (2)".
            verify(TestSupport.writeFile(expected, "x"))
            var dialog = openDialog(100, {}, {})
            var formats = findChild(dialog.contentItem, "formatBox")
            formats.currentIndex = data.format
            compare(formats.currentText, dialog.format.name)
            compare(dialog.defaultName, expected)
            compare(dialog.outputName, taken + " (2)" + data.suffix)
            compare(dialog.format.suffix, data.suffix)
            compare(dialog.format.filter, data.filter)
            compare(findChild(dialog.contentItem, "limitToSelectionBox").visible, data.format !== 0)
        }

        // A name that would show itself reversed ("Pump" + U+202E + "gpj.rlog" shows as "Pumpgolr.jpg")
        // is shown as it is read.
        function test_outputNameIsShownIsolated() {
            var dialog = openDialog(100, {}, { "fullFilename": folder + "/Pump\u202Egpj.rlog" })
            compare(dialog.outputName, folder + "/Pump\u202Egpj.rlog")
            compare(findChild(dialog.contentItem, "outputNameLabel").text, "\u2068" + folder + "/Pump\ufffdgpj.rlog\u2069")
        }

        function test_intervalEntersGroupedNames() {
            var dialog = openDialog(100, {}, {})
            findChild(dialog.contentItem, "formatBox").currentIndex = 4
            var interval = findChild(dialog.contentItem, "exportIntervalField")
            interval.text = "900"
            compare(dialog.outputName, folder + "/Pump_3_A_0007_site_grouped_900s.csv")
            compare(dialog.binMilliseconds, 900000)
            interval.text = "0"
            compare(dialog.binMilliseconds, 1000)
            compare(dialog.outputName, folder + "/Pump_3_A_0007_site_grouped_0s.csv")
        }

        function test_equalReadingsDisableOk() {
            var dialog = openDialog(500, { "Meter Reading Start": "100", "Meter Reading End": "100" }, {})
            findChild(dialog.contentItem, "formatBox").currentIndex = 4
            compare(findChild(dialog.contentItem, "initialReadingField").text, "100")
            compare(dialog.flow.volumePerPulse, 0)
            verify(!dialog.flow.valid)
            verify(!okButton(dialog).enabled)
            compare(findChild(dialog.contentItem, "pulsesPerUnitValue").text, "Pulses per gallon is invalid!")
            compare(findChild(dialog.contentItem, "volumePerPulseValue").text, "Gallons per pulse is invalid!")
            // A format without a flow rate can still be written.
            findChild(dialog.contentItem, "formatBox").currentIndex = 3
            verify(okButton(dialog).enabled)
        }

        function test_noRevolutionsIsInfinite() {
            var dialog = openDialog(0, {}, {})
            findChild(dialog.contentItem, "formatBox").currentIndex = 1
            compare(findChild(dialog.contentItem, "initialReadingField").text, "0")
            compare(findChild(dialog.contentItem, "endingReadingField").text, "100")
            compare(dialog.flow.volumePerPulse, Infinity)
            verify(!okButton(dialog).enabled)
        }

        function test_ccfExample() {
            var dialog = openDialog(200, { "Meter Reading Unit": "CCF", "Meter Reading Start": "10",
                                           "Meter Reading End": "12" }, {})
            findChild(dialog.contentItem, "formatBox").currentIndex = 4
            compare(findChild(dialog.contentItem, "unitBox").currentText, "CCF (Centum Cubic Feet)")
            compare(findChild(dialog.contentItem, "flowRateModeBox").displayText, "Computed from Readings")
            compare(findChild(dialog.contentItem, "pulsesPerUnitValue").text, "100.00000")
            compare(findChild(dialog.contentItem, "volumePerPulseValue").text, "0.01000")
            verify(okButton(dialog).enabled)
            fuzzyCompare(dialog.groupedArguments.unitsPerPulse, 0.01 * 748.0519480519, 1e-12)
            fuzzyCompare(dialog.groupedArguments.initialReading, 7480.519480519, 1e-9)
            fuzzyCompare(dialog.groupedArguments.endReading, 8976.6233766228, 1e-9)
        }

        function test_knownModesAndUnitFromSetting() {
            var dialog = openDialog(300, { "Meter Reading Unit": "furlongs" }, {})
            findChild(dialog.contentItem, "formatBox").currentIndex = 2
            // A unit that is not a stored name gives way to the setting.
            compare(findChild(dialog.contentItem, "unitBox").currentIndex, 0)
            var modes = findChild(dialog.contentItem, "flowRateModeBox")
            modes.currentIndex = 2
            compare(modes.displayText, "Known Pulses per gallon")
            verify(findChild(dialog.contentItem, "pulsesPerUnitField").visible)
            verify(!findChild(dialog.contentItem, "initialReadingField").visible)
            fuzzyCompare(dialog.flow.volumePerPulse, 1 / 60, 1e-12)
            compare(dialog.groupedArguments.initialReading, 0)
            fuzzyCompare(dialog.groupedArguments.endReading, 300 / 60, 1e-9)
            modes.currentIndex = 3
            findChild(dialog.contentItem, "unitBox").currentIndex = 4
            compare(modes.currentIndex, 3)
            compare(modes.displayText, "Known liter per Pulse")
            fuzzyCompare(dialog.flow.pulsesPerUnit, 60, 1e-6)
            fuzzyCompare(dialog.groupedArguments.unitsPerPulse, 0.0166666667 * 0.2641720524, 1e-12)
        }

        // A typed rate that cannot be used says so under its field.
        function test_knownModes_showInvalidRates_data() {
            return [
                { tag: "pulses per unit 0", mode: 2, field: "pulsesPerUnitField", text: "0" },
                { tag: "pulses per unit empty", mode: 2, field: "pulsesPerUnitField", text: "" },
                { tag: "volume per pulse 0", mode: 3, field: "volumePerPulseField", text: "0" }
            ]
        }
        function test_knownModes_showInvalidRates(data) {
            var dialog = openDialog(300, {}, {})
            findChild(dialog.contentItem, "formatBox").currentIndex = 4
            findChild(dialog.contentItem, "flowRateModeBox").currentIndex = data.mode
            var field = findChild(dialog.contentItem, data.field)
            verify(field.visible)
            field.text = data.text
            var pulses = findChild(dialog.contentItem, "pulsesPerUnitValue")
            var volume = findChild(dialog.contentItem, "volumePerPulseValue")
            verify(pulses.visible)
            verify(volume.visible)
            compare(pulses.text, "Pulses per gallon is invalid!")
            compare(volume.text, "Gallons per pulse is invalid!")
            verify(!okButton(dialog).enabled)
            // A usable value hides the message under the field again.
            field.text = "4"
            verify(okButton(dialog).enabled)
            compare(findChild(dialog.contentItem, data.mode === 2 ? "pulsesPerUnitValue" : "volumePerPulseValue").visible,
                    false)
        }

        // The sheets of a workbook as openpyxl reads them: the metadata, and per grouped row the
        // revolutions, the rate per minute and the volume.
        function readBook(path) {
            var script = "import openpyxl,json,sys\n"
                       + "wb=openpyxl.load_workbook(sys.argv[1])\n"
                       + "g=wb['Grouped Intervals']\n"
                       + "print(json.dumps({'header':[c.value for c in g[1]],"
                       + "'grouped':[list(r[1:]) for r in g.iter_rows(min_row=2,values_only=True)],"
                       + "'meta':{r[0]:r[1] for r in wb['MetaData'].iter_rows(min_row=2,values_only=True)}}))\n"
            // Debian's interpreter, which has Debian's openpyxl.
            var py = TestSupport.runProgram("/usr/bin/python3", ["-c", script, path], {}, 30000)
            compare(py.exitCode, 0, py.stderr)
            return JSON.parse(py.stdout)
        }

        // A day of entries every 10 minutes: 5 revolutions each, 100 each from 06:00 to 08:50. The
        // selection of that busy morning holds 1,800 of the day's 2,430 revolutions.
        function busyMorningLog(path) {
            var day = Date.UTC(2024, 2, 1) / 1000
            var entries = []
            for (var k = 0; k < 144; ++k)
                entries.push([day + k * 600, k >= 36 && k < 54 ? 100 : 5])
            verify(TestSupport.writeEntriesLog(path, entries,
                                               { "Meter Reading Unit": "Gallons", "Meter Reading Start": "12345.6" }))
            var log = createTemporaryObject(logComponent, root)
            verify(log.load(path))
            compare(log.totalPulseCount, 2430)
            return log
        }

        function test_workbookOfASelection_addsUpAndMatchesTheTool() {
            var log = busyMorningLog(folder + "/day.rlog")
            var from = new Date(Date.UTC(2024, 2, 1, 6, 0, 0))
            var to = new Date(Date.UTC(2024, 2, 1, 8, 55, 0))
            var dialog = openDialog(0, {}, { "pulseLog": log, "selectionStartDate": from, "selectionEndDate": to })
            findChild(dialog.contentItem, "formatBox").currentIndex = 1
            findChild(dialog.contentItem, "exportIntervalField").text = "600"
            findChild(dialog.contentItem, "flowRateModeBox").currentIndex = 3
            findChild(dialog.contentItem, "volumePerPulseField").text = "0.1"
            verify(dialog.limitToSelection)
            dialog.outputName = folder + "/screen.xlsx"
            verify(okButton(dialog).enabled)
            verify(dialog.runExport())

            var book = readBook(folder + "/screen.xlsx")
            compare(book.header, ["Date Time", "Revolutions", "Gallons per minute", "Gallons"])
            compare(book.grouped.length, 18)
            var revolutions = 0, volume = 0
            for (var i = 0; i < book.grouped.length; ++i) {
                var r = book.grouped[i]
                fuzzyCompare(r[1], r[0] * 0.1 / 10, 1e-9)
                fuzzyCompare(r[2], r[0] * 0.1, 1e-9)
                revolutions += r[0]
                volume += r[2]
            }
            compare(revolutions, 1800)
            fuzzyCompare(volume, 180, 1e-9)
            // From the metadata's 12345.6: 180 revolutions' worth before the selection
            // (12363.6) and its 1,800 inside it (12543.6), rounded.
            compare(book.meta["Meter Reading Start"], 12364)
            compare(book.meta["Meter Reading End"], 12544)

            // The tool, given the same log, rate and selection, writes the same readings and rows.
            var cli = TestSupport.runProgram(TestSupport.cliPath,
                ["log", "export", folder + "/day.rlog", "--format", "xlsx", "--out", folder + "/tool.xlsx",
                 "--interval", "600", "--units-per-pulse", "0.1",
                 "--from", "2024-03-01T06:00:00Z", "--to", "2024-03-01T08:55:00Z"], {}, 30000)
            compare(cli.exitCode, 0, cli.stderr)
            var tool = readBook(folder + "/tool.xlsx")
            compare(tool.meta["Meter Reading Start"], book.meta["Meter Reading Start"])
            compare(tool.meta["Meter Reading End"], book.meta["Meter Reading End"])
            compare(tool.grouped, book.grouped)
        }

        function test_limitToSelection() {
            var same = new Date(2024, 1, 1)
            var dialog = openDialog(10, {}, { "selectionStartDate": same, "selectionEndDate": same })
            var limit = findChild(dialog.contentItem, "limitToSelectionBox")
            verify(!limit.enabled)
            verify(!dialog.limitToSelection)
            dialog.selectionEndDate = new Date(2024, 1, 2)
            verify(limit.enabled)
            verify(limit.checked)
            // The raw log is saved whole.
            verify(!dialog.limitToSelection)
            findChild(dialog.contentItem, "formatBox").currentIndex = 3
            verify(dialog.limitToSelection)
            limit.checked = false
            verify(!dialog.limitToSelection)
        }

        // OK keeps the format, interval, flow-rate mode (with its typed rate) and the limit for
        // the next export, in the saved settings; Cancel keeps nothing.
        function test_choicesAreKeptForTheNextExport() {
            var log = busyMorningLog(folder + "/day.rlog")
            var region = { "pulseLog": log, "selectionStartDate": new Date(Date.UTC(2024, 2, 1, 6, 0, 0)),
                           "selectionEndDate": new Date(Date.UTC(2024, 2, 1, 8, 55, 0)) }
            var dialog = openDialog(0, {}, region)
            findChild(dialog.contentItem, "formatBox").currentIndex = 4
            findChild(dialog.contentItem, "exportIntervalField").text = "900"
            findChild(dialog.contentItem, "flowRateModeBox").currentIndex = 3
            findChild(dialog.contentItem, "volumePerPulseField").text = "0.1"
            var limit = findChild(dialog.contentItem, "limitToSelectionBox")
            verify(limit.checked)
            // The grouped boxes just appeared: click where the laid-out form has the box.
            waitForItemPolished(findChild(dialog.contentItem, "exportColumn"))
            mouseClick(limit)
            verify(!limit.checked)
            dialog.outputName = folder + "/first.csv"
            mouseClick(okButton(dialog))
            tryCompare(dialog, "visible", false)
            verify(TestSupport.fileExists(folder + "/first.csv"))
            compare(globals.settings.toJson().exportSettings, globals.settings.exportSettings)

            var again = openDialog(0, {}, region)
            compare(findChild(again.contentItem, "formatBox").currentIndex, 4)
            compare(findChild(again.contentItem, "exportIntervalField").text, "900")
            compare(findChild(again.contentItem, "flowRateModeBox").currentIndex, 3)
            compare(findChild(again.contentItem, "volumePerPulseField").text, "0.1")
            compare(again.outputName, folder + "/Pump_3_A_0007_site_grouped_900s.csv")
            var againLimit = findChild(again.contentItem, "limitToSelectionBox")
            verify(againLimit.enabled)
            verify(!againLimit.checked)
            verify(!again.limitToSelection)

            findChild(again.contentItem, "formatBox").currentIndex = 3
            mouseClick(findChild(again.footer, "exportCancelButton"))
            tryCompare(again, "visible", false)
            var third = openDialog(0, {}, region)
            compare(findChild(third.contentItem, "formatBox").currentIndex, 4)
        }

        // A log without a selected region says nothing about the limit: the next one with a
        // region gets it as it was.
        function test_limitWishOutlivesALogWithoutRegion() {
            var log = busyMorningLog(folder + "/day.rlog")
            var same = new Date(Date.UTC(2024, 2, 1, 6, 0, 0))
            var dialog = openDialog(0, {}, { "pulseLog": log, "selectionStartDate": same, "selectionEndDate": same })
            findChild(dialog.contentItem, "formatBox").currentIndex = 3
            verify(!findChild(dialog.contentItem, "limitToSelectionBox").enabled)
            dialog.outputName = folder + "/all.csv"
            mouseClick(okButton(dialog))
            tryCompare(dialog, "visible", false)
            var again = openDialog(0, {}, { "pulseLog": log, "selectionStartDate": same,
                                            "selectionEndDate": new Date(Date.UTC(2024, 2, 1, 9, 0, 0)) })
            verify(again.limitToSelection)
        }

        // Why OK is disabled stands beside it, whatever part of the form is scrolled into view.
        function test_reasonBesideOk_data() {
            var readings = { "Meter Reading Start": "12345.6", "Meter Reading End": "100" }
            return [
                { tag: "ending below the start", meta: readings, mode: 0, reason: "Gallons per pulse is invalid!" },
                { tag: "rounded, ending below the start", meta: readings, mode: 1, reason: "Gallons per pulse is invalid!" },
                { tag: "known pulses per unit 0", meta: {}, mode: 2, field: "pulsesPerUnitField", text: "0",
                  reason: "Pulses per gallon is invalid!" },
                { tag: "known volume per pulse empty", meta: {}, mode: 3, field: "volumePerPulseField", text: "",
                  reason: "Gallons per pulse is invalid!" },
                { tag: "usable", meta: {}, mode: 2, field: "pulsesPerUnitField", text: "60", reason: "" }
            ]
        }
        function test_reasonBesideOk(data) {
            var dialog = openDialog(300, data.meta, {})
            findChild(dialog.contentItem, "formatBox").currentIndex = 1
            findChild(dialog.contentItem, "flowRateModeBox").currentIndex = data.mode
            if (data.field)
                findChild(dialog.contentItem, data.field).text = data.text
            var reason = findChild(dialog.footer, "exportReasonLabel")
            compare(reason.text, data.reason)
            compare(reason.visible, data.reason !== "")
            compare(okButton(dialog).enabled, data.reason === "")
            // A format without a flow rate has nothing to say.
            findChild(dialog.contentItem, "formatBox").currentIndex = 3
            verify(!reason.visible)
        }

        // One scrolled area: at a desktop's and a phone's width, with more form than room, its bar
        // shows and stands right of every control, and no control reaches past the left edge.
        function test_scrollBarBesideTheControls_data() {
            return [{ tag: "desktop", width: 760 }, { tag: "phone", width: 324 }]
        }
        function test_scrollBarBesideTheControls(data) {
            var dialog = openDialog(300, {}, {})
            dialog.width = data.width
            dialog.height = 320
            findChild(dialog.contentItem, "formatBox").currentIndex = 1
            var scroller = findChild(dialog.contentItem, "exportScroller")
            var bar = findChild(dialog.contentItem, "exportScrollBar")
            tryVerify(function () { return bar.visible })
            verify(bar.x > scroller.width / 2)
            var names = ["formatBox", "outputNameLabel", "changeOutputButton", "limitToSelectionBox",
                         "exportIntervalField", "unitBox", "flowRateModeBox", "initialReadingField",
                         "endingReadingField"]
            for (var i = 0; i < names.length; ++i) {
                var item = findChild(dialog.contentItem, names[i])
                verify(item.visible, names[i])
                var left = item.mapToItem(scroller, 0, 0).x
                var right = item.mapToItem(scroller, item.width, 0).x
                verify(left >= 0, names[i] + " starts at " + left)
                verify(right <= bar.x, names[i] + " ends at " + right + ", the bar starts at " + bar.x)
            }
            // Nothing is nested: the form is the scroller's only scrolled content.
            compare(findChild(dialog.contentItem, "exportColumn").width, scroller.contentWidth)
        }
    }
}
