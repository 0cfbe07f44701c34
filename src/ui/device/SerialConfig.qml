import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

import localdev 1.0

// The serial port and, in a factory build, the firmware's baud rate. The port box lists each
// adapter as a person recognises it ("ttyUSB0 — FT232R USB UART"); the setting keeps the port name.
GroupBox {
    id: root
    objectName: "SerialConfig"

    title: "Serial Configuration"

    property SerialPortList portList: SerialPortList { }
    readonly property var settings: globals.settings
    // Manufacturing features; the build decides, tests choose.
    property bool factoryBuild: runtime.isFactoryBuild
    readonly property real scale: globals.pixelScale
    readonly property string savedPort: settings.serialSettings && settings.serialSettings.port
                                        ? String(settings.serialSettings.port) : ""
    // Edits are stored only once the box shows the saved port.
    property bool initialised: false

    function storeSerialSetting(key, value) {
        if (settings.serialSettings && settings.serialSettings[key] === value)
            return;
        var change = {}
        change[key] = value;
        settings.updateMap("serialSettings", change);
    }

    // With no port saved and exactly one FTDI adapter plugged in, that adapter is taken.
    function chooseDefaultPort() {
        if (savedPort !== "")
            return;
        var port = portList.chooseDefaultPort();
        if (port === "")
            return;
        storeSerialSetting("port", port);
        portBox.editText = port;
    }

    function refreshPorts() {
        portList.refresh();
        portBox.currentIndex = -1;
        portBox.editText = savedPort;
        chooseDefaultPort();
    }

    // The port may be set from elsewhere too (the command line, another screen): the box follows.
    onSavedPortChanged: {
        if (initialised && portBox.editText !== savedPort)
            portBox.editText = savedPort;
    }

    Component.onCompleted: {
        portBox.currentIndex = -1;
        portBox.editText = savedPort;
        initialised = true;
        chooseDefaultPort();
    }

    GridLayout {
        anchors.fill: parent
        columns: 2
        rowSpacing: 6 * root.scale
        columnSpacing: 12 * root.scale

        Label { text: "Serial Port:" }
        RowLayout {
            Layout.fillWidth: true
            ComboBox {
                id: portBox
                objectName: "serialPortBox"
                Layout.fillWidth: true
                Layout.minimumWidth: (runtime.isMobile ? 120 : 220) * root.scale
                editable: !runtime.isMobile
                model: root.portList ? root.portList.ports : []
                textRole: "name"
                currentIndex: -1
                // Not editable (phones): the box shows the saved port, by its label when listed.
                displayText: editable || !root.portList ? editText : root.portList.labelFor(root.savedPort)
                delegate: ItemDelegate {
                    width: portBox.width
                    text: modelData.label
                    highlighted: portBox.highlightedIndex === index
                }
                onEditTextChanged: {
                    if (root.initialised && editable)
                        root.storeSerialSetting("port", editText);
                }
                onActivated: {
                    if (root.initialised && !editable)
                        root.storeSerialSetting("port", root.portList.ports[index].name);
                }
            }
            ToolButton {
                objectName: "refreshPortsButton"
                icon.source: "qrc:/mdi-icons/refresh.svg"
                onClicked: root.refreshPorts()
            }
        }

        Label {
            visible: root.factoryBuild
            text: "Serial Baud:"
        }
        TextField {
            id: baudField
            objectName: "serialBaudField"
            visible: root.factoryBuild
            Layout.minimumWidth: 120 * root.scale
            validator: IntValidator { bottom: 0 }
            text: root.settings.serialSettings ? String(root.settings.serialSettings.baud) : ""
            onEditingFinished: {
                if (acceptableInput)
                    root.storeSerialSetting("baud", parseInt(text, 10));
            }
        }
    }
}
