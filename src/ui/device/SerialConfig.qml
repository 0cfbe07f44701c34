import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15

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
    // The list the box shows. A new list (an adapter plugged in or out) resets an editable box to
    // its first entry; that is no edit, so the box is put back on the saved port without storing.
    property var shownPorts: []
    property bool relisting: false

    function relist() {
        relisting = true;
        shownPorts = portList ? portList.ports : [];
        portBox.currentIndex = -1;
        portBox.editText = savedPort;
        relisting = false;
    }
    Connections {
        target: root.portList
        function onPortsChanged() {
            root.relist();
        }
    }
    onPortListChanged: {
        if (initialised)
            relist();
    }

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
        shownPorts = portList ? portList.ports : [];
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
                // Narrower on a phone, or in a window as narrow as one.
                Layout.minimumWidth: (runtime.isMobile || root.width < 420 * root.scale ? 120 : 220) * root.scale
                editable: !runtime.isMobile
                model: root.shownPorts
                textRole: "name"
                currentIndex: -1
                // Not editable (phones): the box shows the saved port, by its label when listed.
                displayText: editable || !root.portList ? editText : root.portList.labelFor(root.savedPort)
                // The list as wide as its longest label allows (within the window): the box is
                // narrow on a phone and would cut "ttyUSB0 — FT232R USB UART" to its first letters.
                readonly property real widestLabel: {
                    var ports = root.shownPorts;
                    var widest = 0;
                    for (var i = 0; i < ports.length; ++i)
                        widest = Math.max(widest, labelMetrics.advanceWidth(String(ports[i].label)));
                    return widest;
                }
                popup.width: Math.min(Math.max(width, widestLabel + 40 * root.scale),
                                      Math.max(width, (Window.width > 0 ? Window.width : width) - 16 * root.scale))
                popup.leftMargin: 8 * root.scale
                popup.rightMargin: 8 * root.scale
                FontMetrics {
                    id: labelMetrics
                    font: portBox.font
                }
                delegate: ItemDelegate {
                    objectName: "portEntry_" + index
                    width: portBox.popup.width
                    text: modelData.label
                    highlighted: portBox.highlightedIndex === index
                }
                onEditTextChanged: {
                    if (root.initialised && editable && !root.relisting)
                        root.storeSerialSetting("port", editText);
                }
                onActivated: {
                    if (root.initialised && !editable)
                        root.storeSerialSetting("port", root.shownPorts[index].name);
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
