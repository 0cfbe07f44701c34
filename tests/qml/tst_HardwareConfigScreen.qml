import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"
import "qrc:/device"

// The connection screen and its serial settings group.
Item {
    id: top
    width: 700
    height: 600

    Runtime { id: runtime }
    Globals { id: globals }

    Component {
        id: configComponent
        SerialConfig { width: 600 }
    }
    Component {
        id: screenComponent
        HardwareConfigScreen { width: 700; height: 600 }
    }
    Component {
        id: listComponent
        SerialPortList {}
    }

    TestCase {
        name: "HardwareConfigScreen"
        when: windowShown

        readonly property var settings: globals.settings

        function init() {
            settings.reset()
        }

        function child(item, name) {
            var found = findChild(item, name)
            verify(found !== null, name)
            return found
        }

        function ports(entries) {
            var list = createTemporaryObject(listComponent, top)
            list.setPorts(entries)
            return list
        }
        readonly property var ftdi: ({ name: "ttyUSB0", description: "FT232R USB UART", manufacturer: "FTDI", vendorId: 0x0403 })
        readonly property var other: ({ name: "ttyUSB1", description: "USB-Serial Controller", manufacturer: "Prolific", vendorId: 0x067b })

        function test_portBox_listsReadableLabels_andTakesTheOnlyFtdiAdapter() {
            var config = createTemporaryObject(configComponent, top, { portList: ports([other, ftdi]) })
            compare(settings.serialSettings.port, "ttyUSB0")
            var box = child(config, "serialPortBox")
            compare(box.editText, "ttyUSB0")
            compare(box.count, 2)
            compare(config.portList.ports[1].label, "ttyUSB0 \u2014 FT232R USB UART")
            compare(config.portList.ports[0].label, "ttyUSB1 \u2014 USB-Serial Controller")
            compare(box.textAt(1), "ttyUSB0") // choosing an entry puts the port name in the box
        }

        function test_portBox_keepsASavedPort_data() {
            return [
                { tag: "saved port", saved: "ttyS3", list: "ftdi", port: "ttyS3" },
                { tag: "two FTDI adapters", saved: "", list: "two", port: "" },
                { tag: "no FTDI adapter", saved: "", list: "other", port: "" }
            ]
        }
        function test_portBox_keepsASavedPort(data) {
            settings.updateMap("serialSettings", { port: data.saved })
            var lists = { ftdi: [ftdi, other], two: [ftdi, { name: "ttyUSB2", description: "FT232R USB UART", vendorId: 0x0403 }], other: [other] }
            var config = createTemporaryObject(configComponent, top, { portList: ports(lists[data.list]) })
            compare(settings.serialSettings.port, data.port)
            var box = child(config, "serialPortBox")
            compare(box.editText, data.port)
            compare(box.currentIndex, -1)
        }

        function test_portBox_storesEachEdit() {
            settings.updateMap("serialSettings", { port: "ttyS3" })
            var config = createTemporaryObject(configComponent, top, { portList: ports([]) })
            var box = child(config, "serialPortBox")
            box.editText = "/tmp/ttyVL0"
            compare(settings.serialSettings.port, "/tmp/ttyVL0")
            compare(settings.serialSettings.baud, 115200)
        }

        // An adapter plugged in while the box shows the saved port changes the list, not the port.
        function test_portBox_newListKeepsTheSavedPort() {
            settings.updateMap("serialSettings", { port: "ttyS3" })
            var config = createTemporaryObject(configComponent, top, { portList: ports([]) })
            var box = child(config, "serialPortBox")
            config.portList.setPorts([ftdi, other])
            compare(box.count, 2)
            compare(settings.serialSettings.port, "ttyS3")
            compare(box.editText, "ttyS3")
            compare(box.currentIndex, -1)
            box.editText = "ttyUSB1" // an edit after it is stored as before
            compare(settings.serialSettings.port, "ttyUSB1")
        }

        // The phone's magnetometer is chosen elsewhere; while it is stored, the box says so.
        function test_dataSource_showsAStoredLocalMagnetometer() {
            settings.dataSource = "Local Magnetometer"
            var screen = createTemporaryObject(screenComponent, top)
            var box = child(screen, "dataSourceBox")
            compare(box.currentText, "Local Magnetometer")
            compare(settings.dataSource, "Local Magnetometer")
            settings.dataSource = "Serial"
        }

        function test_baud_onlyInTheFactoryBuild() {
            var normal = createTemporaryObject(configComponent, top, { portList: ports([]), factoryBuild: false })
            verify(!child(normal, "serialBaudField").visible)
            var factory = createTemporaryObject(configComponent, top, { portList: ports([]), factoryBuild: true })
            var baud = child(factory, "serialBaudField")
            verify(baud.visible)
            compare(baud.text, "115200")
            baud.text = "57600"
            baud.editingFinished()
            compare(settings.serialSettings.baud, 57600)
        }

        function test_dataSource_startsAtTheSavedOne_andStoresChoices() {
            settings.dataSource = "None"
            var screen = createTemporaryObject(screenComponent, top)
            compare(screen.headerTitle, "Configure Connection")
            verify(screen.hideMenu)
            var box = child(screen, "dataSourceBox")
            compare(box.currentText, "None")
            compare(child(screen, "sourceSettings").item, null)
            box.currentIndex = 1
            box.activated(1)
            compare(settings.dataSource, "Serial")
            compare(child(screen, "sourceSettings").item.objectName, "SerialConfig")
            box.currentIndex = 2
            box.activated(2)
            compare(settings.dataSource, "Recording Playback")
            var recording = child(screen, "sourceSettings").item
            verify(recording.objectName === "RecordingConfig" || recording.screenName === "RecordingConfig")
        }
    }
}
