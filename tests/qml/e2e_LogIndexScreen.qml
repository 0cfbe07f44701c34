import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// The session list against the virtual logger through the desktop shell: the listing, Save and
// Open, an export from the viewer, and the logger's flash writes and sample stream given back
// when the screen is left. The command-line tool downloads the same sessions first, for comparison.
Item {
    id: top
    width: 400
    height: 300

    Runtime { id: runtime }
    Globals { id: globals }

    VirtualLogger {
        id: logger
        // Paced at the line's rate, so that a download takes long enough to be watched.
        arguments: ["--sessions", "3", "--days", "2", "--pace"]
    }

    Component {
        id: desktopComponent
        DesktopApp {}
    }

    Component {
        id: logComponent
        PulseLog {}
    }

    SignalSpy {
        id: messageSpy
        target: globals
        signalName: "globalMessage"
    }

    TestCase {
        id: testCase
        name: "LogIndexScreenEndToEnd"
        when: windowShown

        property var layout: null
        property string folder: ""
        property string cliFolder: ""
        readonly property var firmware: globals.vantrelLogger.firmware

        function initTestCase() {
            verify(logger.start(), logger.lastError)
            cliFolder = TestSupport.tempDir()
            var cli = TestSupport.runProgram(TestSupport.cliPath,
                                             ["sessions", "download", "--all", "--port", logger.portPath,
                                              "--dir", cliFolder], {}, 60000)
            compare(cli.exitCode, 0, cli.stderr)
            compare(TestSupport.listFiles(cliFolder, "*.rlog").length, 3)

            folder = TestSupport.tempDir() + "/not yet made"
            globals.settings.updateMap("logSettings", { folder: folder })
            globals.settings.updateMap("serialSettings", { port: logger.portPath })
            // Kept for the whole case (temporary objects go after each function).
            layout = desktopComponent.createObject(top)
            verify(layout)
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 20000)
        }

        function cleanupTestCase() {
            if (layout)
                layout.destroy()
            logger.stop()
        }

        function cleanup() {
            while (layout.stack.depth > 1)
                layout.popScreen()
            // The shell's message popup reports a binding loop now and then for the long
            // saved-file messages; every other warning still fails the run.
            var others = TestSupport.documentWarnings().filter(function (w) {
                return w.indexOf("SimpleMessagePopup: Binding loop detected") < 0
            })
            compare(others, [])
            TestSupport.clearDocumentWarnings()
        }

        function openLogScreen() {
            globals.globalTrigger("screen.logs")
            var screen = layout.stack.currentItem
            compare(screen.objectName, "LogIndexScreen")
            var list = findChild(screen, "sessionList")
            tryCompare(list, "count", 3, 30000)
            tryCompare(screen, "status", RemoteFilesystem.Mounted, 30000)
            messageSpy.clear()
            return screen
        }

        function row(screen, index) {
            var list = findChild(screen, "sessionList")
            var found = null
            tryVerify(function () {
                found = findChild(list, "sessionRow_" + index)
                return found !== null
            }, 5000)
            return found
        }

        function cliLog(index) {
            var log = createTemporaryObject(logComponent, top)
            verify(log.load(cliFolder + "/Virtual_logger_000" + index + "_Session " + index + ".rlog"))
            return log
        }

        function test_listsTheSessionsAndQuietsTheLogger() {
            var screen = openLogScreen()
            compare(layout.title.indexOf("Logger Filesystem") >= 0, true)
            compare(findChild(screen, "statusLabel").text, "Logger filesystem open")
            verify(findChild(screen, "fullnessLabel").text.match(/^File system is \d+\.\d% full\.$/))
            for (var i = 1; i <= 3; ++i) {
                var r = row(screen, i)
                compare(findChild(r, "fileNameLabel").text, "Virtual_logger_000" + i + "_Session " + i + ".rlog")
                verify(findChild(r, "dateLabel").text.match(/^[A-Z][a-z]{2} \d\d \d{4}(-[A-Z][a-z]{2} \d\d \d{4})?$/),
                       findChild(r, "dateLabel").text)
                // A small session reads in KiB, not "~0.0 MiB".
                verify(findChild(r, "sizeLabel").text.match(/^~\d+\.\d KiB$/), findChild(r, "sizeLabel").text)
                verify(findChild(r, "openButton").enabled)
                verify(findChild(r, "saveButton").enabled)
            }
            // While its files are read the logger neither writes its flash nor streams samples.
            var t = firmware.temporaries16
            compare(t[Network.TemporaryName16.FlashLogging_InhibitStorageWrites], 1)
            compare(t[Network.TemporaryName16.RawXyzOutput_Enable], 0)
            tryCompare(globals, "pointsPerSecond", 0, 5000)
        }

        function test_saveWritesTheFirstFreeName() {
            var screen = openLogScreen()
            // The folder does not exist yet; a file of the row's name is there after the first save.
            var expected = folder + "/Virtual_logger_0002_Session 2.rlog"
            mouseClick(findChild(row(screen, 2), "saveButton"))
            tryCompare(messageSpy, "count", 1, 30000)
            compare(messageSpy.signalArguments[0][1], "Log saved successfully. (" + expected + ")")
            compare(messageSpy.signalArguments[0][0], 1)
            tryCompare(findChild(screen, "sessionList"), "count", 3, 30000)

            // The same bytes again: said so, nothing written.
            mouseClick(findChild(row(screen, 2), "saveButton"))
            tryCompare(messageSpy, "count", 2, 30000)
            compare(messageSpy.signalArguments[1][1], "Already saved, identical: " + expected + " (nothing written)")
            tryCompare(findChild(screen, "sessionList"), "count", 3, 30000)

            // A file of that name with other content is kept: the next free name is written.
            verify(cliLog(1).saveRaw(expected))
            mouseClick(findChild(row(screen, 2), "saveButton"))
            tryCompare(messageSpy, "count", 3, 30000)
            var second = folder + "/Virtual_logger_0002_Session 2 (2).rlog"
            compare(messageSpy.signalArguments[2][1], "Log saved successfully. (" + second + ")")

            var saved = createTemporaryObject(logComponent, top)
            verify(saved.load(second))
            var reference = cliLog(2)
            verify(reference.totalPulseCount > 0)
            compare(saved.totalPulseCount, reference.totalPulseCount)
            compare(JSON.stringify(saved.metaData), JSON.stringify(reference.metaData))
            compare(saved.metaData["Logger Serial"], "VL000001")
            compare(saved.metaData["Logger Device Name"], "Virtual logger")
            compare(saved.metaData["Logger Job Name"], "Session 2")
        }

        function test_openShowsTheViewerWhileItDownloads() {
            var screen = openLogScreen()
            mouseClick(findChild(row(screen, 3), "openButton"))
            var viewer = layout.stack.currentItem
            compare(viewer.objectName, "PulseLogViewer")
            compare(viewer.headerTitle, "Viewing Log: \u2068Virtual_logger_0003_Session 3.rlog\u2069")
            verify(viewer.downloading)
            verify(findChild(viewer, "downloadingCover").visible)
            verify(!findChild(viewer, "exportButton").enabled)
            // The status line counts the sectors, and the viewer shows the same.
            // The session is short (about 30 sectors, a second or two), so whether a rate is shown
            // before it ends depends on the machine; the rate's own text is tested with its rules.
            var statusLine = findChild(screen, "downloadProgressLabel")
            var viewerLine = findChild(viewer, "downloadProgressLabel")
            verify(statusLine.text.match(/^Sector [\d,]+ of [\d,]+ \(\d+%\)/), statusLine.text)
            compare(viewerLine.text, statusLine.text)

            tryCompare(viewer, "downloading", false, 30000)
            verify(!findChild(viewer, "downloadingCover").visible)
            var reference = cliLog(3)
            compare(viewer.pulseLog.totalPulseCount, reference.totalPulseCount)
            var bars = findChild(viewer, "revolutionGraph")
            tryVerify(function () { return bars.maxX > 100 }, 5000)
            verify(bars.maxY > 0)

            // A workbook from the viewer, read back by openpyxl.
            var dialog = viewer.exportLog()
            tryCompare(dialog, "opened", true)
            findChild(dialog.contentItem, "formatBox").currentIndex = 1
            findChild(dialog.contentItem, "exportIntervalField").text = "600"
            var out = TestSupport.tempDir() + "/session3.xlsx"
            dialog.outputName = out
            verify(findChild(dialog.footer, "exportOkButton").enabled)
            messageSpy.clear()
            dialog.accept()
            compare(messageSpy.signalArguments[0][1], "Exported to " + out)
            // The same bins as a grouped CSV of the whole log at that interval.
            var csv = TestSupport.tempDir() + "/session3_grouped.csv"
            verify(viewer.pulseLog.exportGroupedCsv(csv, 600000, "Gallons", 1, 0, 0, new Date(-8.64e15), new Date(8.64e15)))
            var script = "import openpyxl,json,sys,csv\n"
                       + "wb=openpyxl.load_workbook(sys.argv[1])\n"
                       + "raw=sum(r[1] for r in wb['Raw Revolution Data'].iter_rows(min_row=2,values_only=True))\n"
                       + "grp=[r[1] for r in wb['Grouped Intervals'].iter_rows(min_row=2,values_only=True)]\n"
                       + "rows=list(csv.reader(open(sys.argv[2])))[1:]\n"
                       + "meta={r[0]:r[1] for r in wb['MetaData'].iter_rows(min_row=2,values_only=True)}\n"
                       + "print(json.dumps({'sheets':wb.sheetnames,'raw':raw,'grouped':grp,'csv':[int(r[2]) for r in rows],'meta':meta}))\n"
            // Debian's interpreter, which has Debian's openpyxl.
            var py = TestSupport.runProgram("/usr/bin/python3", ["-c", script, out, csv], {}, 30000)
            compare(py.exitCode, 0, py.stderr)
            var book = JSON.parse(py.stdout)
            compare(book.sheets, ["MetaData", "Grouped Intervals", "Raw Revolution Data", "Environment Data"])
            compare(book.raw, reference.totalPulseCount)
            verify(book.grouped.length > 10)
            compare(book.grouped, book.csv)
            // The whole log grouped adds up to its revolutions.
            compare(book.grouped.reduce(function (a, b) { return a + b }, 0), reference.totalPulseCount)
            compare(book.meta["Logger Job Name"], "Session 3")
            compare(book.meta["Meter Reading Unit"], "Gallons")
        }

        function test_leavingTheViewerCancelsItsDownload() {
            var screen = openLogScreen()
            mouseClick(findChild(row(screen, 1), "openButton"))
            var viewer = layout.stack.currentItem
            compare(viewer.objectName, "PulseLogViewer")
            verify(viewer.downloading)
            layout.popScreen()
            compare(layout.stack.currentItem, screen)
            // The list comes back once the cancelled download has ended.
            tryCompare(findChild(screen, "sessionList"), "count", 3, 30000)
            tryCompare(screen, "status", RemoteFilesystem.Mounted, 30000)
            verify(!screen.downloading)
            tryCompare(screen, "progressText", "", 5000)
            verify(!findChild(screen, "downloadProgressBar").visible)
        }

        // Runs last (names are taken in order): leaving gives the logger back its flash writes
        // and its sample stream, read back from the logger itself.
        function test_zz_leavingGivesTheLoggerBack() {
            openLogScreen()
            tryCompare(globals, "pointsPerSecond", 0, 5000)
            layout.popScreen()
            compare(layout.stack.depth, 1)
            tryVerify(function () { return globals.pointsPerSecond > 100 }, 10000)
            // The writes have been answered; what follows comes from the logger's own values.
            tryVerify(function () { return firmware.queueClear }, 5000)
            var spy = temporariesSpy
            spy.clear()
            verify(firmware.sendReadTemporaries16(Network.TemporaryName16.RawXyzOutput_Enable, 6) !== 0)
            tryVerify(function () { return spy.count > 0 }, 5000)
            var t = firmware.temporaries16
            compare(t[Network.TemporaryName16.FlashLogging_InhibitStorageWrites], 0)
            compare(t[Network.TemporaryName16.RawXyzOutput_Enable], 1)
        }
    }

    SignalSpy {
        id: temporariesSpy
        target: globals.vantrelLogger.firmware
        signalName: "temporaries16Changed"
    }
}
