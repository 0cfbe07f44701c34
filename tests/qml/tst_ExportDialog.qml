import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/logs"
import "qrc:/shell"

// The export dialog: default and first free output names per format, the interval, the flow-rate
// modes with their validity, and what a grouped export is given.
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

    TestCase {
        name: "ExportDialog"
        when: windowShown

        property string folder: ""

        function init() {
            folder = TestSupport.tempDir()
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
    }
}
