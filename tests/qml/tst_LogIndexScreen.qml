import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import localdev 1.0
import "qrc:/logs"
import "qrc:/shell"

// The session list without a logger: row names, the status line, and the erase question.
Item {
    id: root
    width: 1200
    height: 900

    Runtime { id: runtime }
    Globals { id: globals }

    Item {
        id: layout
        property var pushed: []
        function pushScreen(url, properties) { pushed.push(url); return null }
        function showMessage(positivity, text) { globals.globalMessage(positivity, text) }
    }

    Component {
        id: screenComponent
        LogIndexScreen {
            anchors.fill: parent
        }
    }

    SignalSpy {
        id: messageSpy
        target: globals
        signalName: "globalMessage"
    }

    TestCase {
        name: "LogIndexScreen"
        when: windowShown

        function makeScreen() {
            var screen = createTemporaryObject(screenComponent, root)
            verify(screen)
            messageSpy.clear()
            return screen
        }

        function test_rowNames_data() {
            return [
                { tag: "named", device: "Pump 3.A", index: 7, slot: "site", type: 1, name: "Pump_3_A_0007_site.rlog" },
                { tag: "unnamed", device: "", index: 7, slot: "", type: 1, name: "0007_unnamed.rlog" },
                { tag: "unknown type", device: "Pump 3.A", index: 7, slot: "site", type: 2, name: "Pump_3_A_0007_site.unknown" },
                { tag: "five digits", device: "a b", index: 12345, slot: "x", type: 1, name: "a_b_12345_x.rlog" }
            ]
        }
        function test_rowNames(data) {
            var screen = makeScreen()
            compare(screen.rowFileName(data.device, { "sessionIndex": data.index, "filename": data.slot,
                                                      "filetype": data.type }), data.name)
        }

        function test_withoutALogger() {
            var screen = makeScreen()
            compare(screen.headerTitle, "Logger Filesystem")
            compare(findChild(screen, "statusLabel").text, "Logger filesystem not open")
            verify(!findChild(screen, "statusBusy").visible)
            verify(!findChild(screen, "sessionList").visible)
            verify(!findChild(screen, "fullnessLabel").visible)
            verify(findChild(screen, "clearFilesButton").enabled)
        }

        function test_clearFilesAsksFirst() {
            var screen = makeScreen()
            var confirm = findChild(screen, "eraseConfirmDialog")
            verify(!confirm.visible)
            mouseClick(findChild(screen, "clearFilesButton"))
            tryCompare(confirm, "opened", true)
            compare(findChild(confirm.contentItem, "eraseConfirmText").text, "Erase all sessions on the logger? This cannot be undone.")
            mouseClick(findChild(confirm.footer, "eraseCancelButton"))
            tryCompare(confirm, "visible", false)
            verify(!screen.erasing)
            compare(messageSpy.count, 0)

            // Erase asks the logger; without one nothing can be sent, which is said.
            mouseClick(findChild(screen, "clearFilesButton"))
            tryCompare(confirm, "opened", true)
            mouseClick(findChild(confirm.footer, "eraseConfirmButton"))
            tryCompare(confirm, "visible", false)
            compare(messageSpy.count, 1)
            compare(messageSpy.signalArguments[0][0], -1)
            verify(!screen.erasing)
        }
    }
}
