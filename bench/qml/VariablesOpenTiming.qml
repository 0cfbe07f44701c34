import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// How soon the Variables dialog shows the connected logger's values. Prints
// "VARIABLES-OPEN values=<ms> opened=<ms>": from the menu entry to the controls holding the
// logger's values, and to the dialog having appeared (its opening transition done).
// Run by the Qt Quick test runner: vantrel-qml-tests -input bench/qml/VariablesOpenTiming.qml
Item {
    id: top
    width: 400
    height: 300

    Runtime { id: runtime }
    Globals { id: globals }

    VirtualLogger { id: vlogger; arguments: ["--name", "Pump 3"] }

    Component {
        id: desktopComponent
        DesktopApp {}
    }

    TestCase {
        name: "VariablesOpenTiming"
        when: windowShown

        function test_openVariables() {
            verify(vlogger.start(), vlogger.lastError)
            var layout = createTemporaryObject(desktopComponent, top)
            globals.settings.updateMap("serialSettings", { port: vlogger.portPath })
            tryCompare(globals.vantrelLogger.firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 10000)
            for (var run = 0; run < 5; ++run) {
                var start = runtime.secondsSinceStart()
                globals.globalTrigger("logger.variables")
                var dialog = layout.openDialogs[0]
                var name = findChild(dialog.content, "deviceNameField")
                var valuesAt = name.text === "Pump 3" ? runtime.secondsSinceStart() : -1
                if (!dialog.opened)
                    verify(TestSupport.waitForSignal(dialog, "opened", 5000))
                var openedAt = runtime.secondsSinceStart()
                verify(valuesAt > 0, "values not shown at once")
                console.info("VARIABLES-OPEN values=" + ((valuesAt - start) * 1000).toFixed(1)
                             + " opened=" + ((openedAt - start) * 1000).toFixed(1))
                dialog.close()
                tryCompare(layout, "openDialogs", [])
            }
            globals.settings.updateMap("serialSettings", { port: "" })
            vlogger.stop()
        }
    }
}
