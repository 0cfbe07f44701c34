import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// The log screens reached through the desktop shell: a file named on the command line, the
// "logs" start screen, and the home screen's Device Logs button.
Item {
    id: top
    width: 400
    height: 300

    Runtime { id: runtime }
    Globals { id: globals }

    Component {
        id: desktopComponent
        DesktopApp {}
    }

    TestCase {
        name: "LogScreensInShell"
        when: windowShown

        function makeLayout() {
            var layout = createTemporaryObject(desktopComponent, top)
            verify(layout)
            tryVerify(function () { return layout.stack.depth === 1 && layout.stack.currentItem !== null })
            return layout
        }

        function test_fileFromTheCommandLineOpensTheViewer() {
            var file = TestSupport.tempDir() + "/Pump_0009_yard.rlog"
            verify(TestSupport.writeRevolutionLog(file, Date.UTC(2024, 5, 1, 12, 0, 0), 300, 500, { "Notes": "x" }))
            var layout = makeLayout()
            layout.applyStartup({ file: file })
            var viewer = layout.stack.currentItem
            compare(viewer.objectName, "PulseLogViewer")
            compare(viewer.headerTitle, "Viewing Log: \u2068Pump_0009_yard.rlog\u2069")
            compare(viewer.pulseLog.totalPulseCount, 300)
            compare(viewer.pulseLog.metaData["Notes"], "x")
            tryVerify(function () { return viewer.refreshCount > 0 })
            compare(findChild(viewer, "revolutionGraph").maxX, 15)
            verify(layout.title.indexOf("Viewing Log: \u2068Pump_0009_yard.rlog\u2069") > 0)
        }

        function test_logsStartScreenAndHomeButton() {
            var layout = makeLayout()
            layout.applyStartup({ screen: "logs" })
            compare(layout.stack.currentItem.objectName, "LogIndexScreen")
            verify(layout.title.indexOf("Logger Filesystem") > 0)
            globals.globalTrigger("screen.pop")
            compare(layout.stack.depth, 1)
            var button = findChild(layout.stack.currentItem, "deviceLogsButton")
            verify(button)
            // The window is lower than Home's pane: its buttons are scrolled to, as a person does.
            var flick = findChild(layout.stack.currentItem, "homeFlick")
            tryVerify(function () { return flick.height > 0 && button.width > 0 })
            flick.contentY = flick.contentHeight - flick.height
            mouseClick(button)
            compare(layout.stack.currentItem.objectName, "LogIndexScreen")
        }
    }
}
