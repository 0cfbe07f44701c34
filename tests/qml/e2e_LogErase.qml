import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// "Clear Files" against the virtual logger: it asks first, Cancel leaves every session there,
// Erase creates an empty filesystem with its progress shown and leaves the screen.
Item {
    id: top
    width: 400
    height: 300

    Runtime { id: runtime }
    Globals { id: globals }

    VirtualLogger {
        id: logger
        arguments: ["--sessions", "3", "--days", "2"]
    }

    Component {
        id: desktopComponent
        DesktopApp {}
    }

    SignalSpy {
        id: messageSpy
        target: globals
        signalName: "globalMessage"
    }

    SignalSpy {
        id: progressSpy
        target: globals.vantrelLogger.firmware
        signalName: "recvFlashCreateProgress"
    }

    TestCase {
        name: "LogEraseEndToEnd"
        when: windowShown

        property var layout: null

        function initTestCase() {
            verify(logger.start(), logger.lastError)
            globals.settings.updateMap("serialSettings", { port: logger.portPath })
            layout = desktopComponent.createObject(top)
            verify(layout)
            tryCompare(globals.vantrelLogger.firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 20000)
        }

        function cleanupTestCase() {
            if (layout)
                layout.destroy()
            logger.stop()
        }

        function openLogScreen(sessions) {
            globals.globalTrigger("screen.logs")
            var screen = layout.stack.currentItem
            compare(screen.objectName, "LogIndexScreen")
            tryVerify(function () { return screen.status === RemoteFilesystem.Mounted && findChild(screen, "sessionList").visible }, 30000)
            tryCompare(findChild(screen, "sessionList"), "count", sessions, 30000)
            return screen
        }

        function test_clearFilesAsksThenErases() {
            var screen = openLogScreen(3)
            var confirm = findChild(screen, "eraseConfirmDialog")
            var clear = findChild(screen, "clearFilesButton")
            messageSpy.clear()

            mouseClick(clear)
            tryCompare(confirm, "opened", true)
            mouseClick(findChild(confirm.footer, "eraseCancelButton"))
            tryCompare(confirm, "visible", false)
            verify(!screen.erasing)
            compare(messageSpy.count, 0)
            // Nothing was sent: the sessions are still there when the screen reads them again.
            layout.popScreen()
            screen = openLogScreen(3)
            confirm = findChild(screen, "eraseConfirmDialog")
            clear = findChild(screen, "clearFilesButton")
            progressSpy.clear()

            mouseClick(clear)
            tryCompare(confirm, "opened", true)
            mouseClick(findChild(confirm.footer, "eraseConfirmButton"))
            verify(screen.erasing)
            verify(findChild(screen, "eraseProgressBar").visible)
            verify(!clear.enabled)
            tryVerify(function () { return messageSpy.count > 0 }, 60000)
            verify(progressSpy.count > 0)
            compare(messageSpy.signalArguments[0][0], 1)
            compare(messageSpy.signalArguments[0][1], "Filesystem initialized successfully")
            // The screen is left once the erase is over.
            tryCompare(layout.stack, "depth", 1)

            openLogScreen(0)
        }
    }
}
