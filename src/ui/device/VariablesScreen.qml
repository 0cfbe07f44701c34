import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import localdev 1.0

import "VariablesRules.js" as Vars

// The logger's variables: the temporaries (factory build) written at once, the persistents edited
// here and committed together.
ScrollView {
    id: root
    objectName: "VariablesScreen"

    property string headerTitle: "Logger Variables"
    property bool hideMenu: true

    property var vantrelLogger: globals.vantrelLogger
    // Manufacturing features; the build decides, tests choose.
    property bool factoryBuild: runtime.isFactoryBuild
    readonly property var firmware: vantrelLogger.firmware
    readonly property bool ready: firmware.connectionState === VantrelFirmware.ConnectionState_Ready
    readonly property real scale: globals.pixelScale

    // The logger's temporaries, fresh copies whenever its list changes.
    readonly property var temporaries: firmware.temporaries16

    // The persistents: the logger's values, the edits, what differs and the commit live in the
    // model; the rows show it and hand it every edit.
    readonly property var differences: [
        variables.changed["DeviceName_UserString"] === true,
        variables.changed["DeviceName_JobNameString"] === true,
        variables.changed["Network_Keepalive_Seconds"] === true,
        variables.changed["FlashLogging_Enable"] === true,
        variables.changed["FlashLogging_CommitMinutes"] === true,
        variables.changed["PulseOutput_Enable"] === true,
        variables.changed["PulseOutput_PulseMicros10"] === true,
        variables.changed["PulseOutput_MinimumGapMicros10"] === true,
        variables.changed["PulseOutput_Divider"] === true,
        variables.changed["PulseOutput_BufferCount"] === true
    ]
    readonly property bool anyDifference: variables.anyChanged
    // Edits reach the model only once the rows hold its values (controls settle while created).
    property bool rowsLoaded: false

    function edit(name, value) {
        if (rowsLoaded)
            variables.setEdited(name, value);
    }

    // Every row shows the model's edited value.
    function reloadPersistents() {
        deviceNameField.text = variables.edited("DeviceName_UserString");
        jobNameField.text = variables.edited("DeviceName_JobNameString");
        keepaliveBox.value = variables.edited("Network_Keepalive_Seconds");
        flashLoggingBox.currentIndex = Math.min(1, variables.edited("FlashLogging_Enable"));
        commitMinutesBox.value = variables.edited("FlashLogging_CommitMinutes");
        pulseOutBox.currentIndex = Math.min(1, variables.edited("PulseOutput_Enable"));
        pulseDurationBox.value = variables.edited("PulseOutput_PulseMicros10");
        pulseGapBox.value = variables.edited("PulseOutput_MinimumGapMicros10");
        dividerBox.value = variables.edited("PulseOutput_Divider");
        bufferCountBox.value = variables.edited("PulseOutput_BufferCount");
    }

    function commitPersistents() {
        variables.commit();
    }

    function writeTemporary(name, value) {
        var list = firmware.temporaries16;
        if (list.length <= name || Number(list[name]) === value)
            return;
        list[name] = value;
        firmware.temporaries16 = list;
    }

    LoggerVariables {
        id: variables
        firmware: root.firmware
        onEditsReset: root.reloadPersistents()
        onMessage: globals.globalMessage(positivity, text)
    }
    Component.onCompleted: {
        reloadPersistents();
        rowsLoaded = true;
    }

    // Each control is disabled by itself rather than through the screen: a control that inherits a
    // disabled state warns while it is destroyed.
    clip: true
    contentWidth: availableWidth

    component Star: Label {
        property bool shown: false
        text: "*"
        font.bold: true
        color: Material.accent
        opacity: shown ? 1 : 0
    }
    ColumnLayout {
        width: Math.min(500 * root.scale, root.availableWidth - 16 * root.scale)
        x: Math.max(0, (root.availableWidth - width) / 2)
        spacing: 40 * root.scale

        GroupBox {
            objectName: "temporariesGroup"
            visible: root.factoryBuild
            title: "Temporaries (Cleared after keepalive timeout)"
            Layout.fillWidth: true
            GridLayout {
                anchors.fill: parent
                columns: 2
                rowSpacing: 6 * root.scale
                columnSpacing: 12 * root.scale

                Label { text: "Orange LED Indicator:" }
                ComboBox {
                    enabled: root.ready
                    objectName: "greenLedBox"
                    Layout.fillWidth: true
                    model: Vars.ledModes
                    currentIndex: root.temporaries.length > Network.TemporaryName16.LedMode_Green
                                  ? Math.min(7, Number(root.temporaries[Network.TemporaryName16.LedMode_Green])) : 0
                    onActivated: root.writeTemporary(Network.TemporaryName16.LedMode_Green, index)
                }
                Label { text: "Red LED Indicator:" }
                ComboBox {
                    enabled: root.ready
                    objectName: "orangeLedBox"
                    Layout.fillWidth: true
                    model: Vars.ledModes
                    currentIndex: root.temporaries.length > Network.TemporaryName16.LedMode_Orange
                                  ? Math.min(7, Number(root.temporaries[Network.TemporaryName16.LedMode_Orange])) : 0
                    onActivated: root.writeTemporary(Network.TemporaryName16.LedMode_Orange, index)
                }
                CheckBox {
                    enabled: root.ready
                    objectName: "rawOutputCheckBox"
                    Layout.columnSpan: 2
                    text: "Enable Magnetometer Output via Serial"
                    checked: root.temporaries.length > 0 && Number(root.temporaries[Network.TemporaryName16.RawXyzOutput_Enable]) !== 0
                    onToggled: root.writeTemporary(Network.TemporaryName16.RawXyzOutput_Enable, checked ? 1 : 0)
                }
                Label { text: "Force Magnetometer Hz:" }
                ComboBox {
                    enabled: root.ready
                    objectName: "forceHzBox"
                    Layout.fillWidth: true
                    model: Vars.forceHzChoices
                    currentIndex: Vars.forceHzIndex(root.temporaries.length > Network.TemporaryName16.RawXyzOutput_ForceHz
                                                    ? root.temporaries[Network.TemporaryName16.RawXyzOutput_ForceHz] : 0)
                    onActivated: root.writeTemporary(Network.TemporaryName16.RawXyzOutput_ForceHz, Vars.forceHzChoices[index])
                }
                Label { text: "DebugKillbits:" }
                TextField {
                    enabled: root.ready
                    objectName: "debugKillBitsField"
                    Layout.fillWidth: true
                    validator: IntValidator { bottom: 0; top: 65535 }
                    text: root.temporaries.length > Network.TemporaryName16.DebugKillBits ? String(root.temporaries[Network.TemporaryName16.DebugKillBits]) : "0"
                    onEditingFinished: {
                        if (acceptableInput)
                            root.writeTemporary(Network.TemporaryName16.DebugKillBits, parseInt(text, 10));
                    }
                }
            }
        }

        GroupBox {
            title: "Persistents"
            Layout.fillWidth: true
            GridLayout {
                anchors.fill: parent
                columns: 3
                rowSpacing: 6 * root.scale
                columnSpacing: 12 * root.scale

                Label { text: "Device Name:" }
                TextField {
                    enabled: root.ready
                    id: deviceNameField
                    objectName: "deviceNameField"
                    Layout.fillWidth: true
                    // The logger holds 32 bytes of UTF-8, not 32 characters.
                    onTextChanged: {
                        var fitted = variables.fitText(text);
                        if (fitted !== text)
                            text = fitted;
                        else
                            root.edit("DeviceName_UserString", text);
                    }
                }
                Star { objectName: "deviceNameStar"; shown: root.differences[0] }

                Label { text: "Job Name:" }
                TextField {
                    enabled: root.ready
                    id: jobNameField
                    objectName: "jobNameField"
                    Layout.fillWidth: true
                    onTextChanged: {
                        var fitted = variables.fitText(text);
                        if (fitted !== text)
                            text = fitted;
                        else
                            root.edit("DeviceName_JobNameString", text);
                    }
                }
                Star { objectName: "jobNameStar"; shown: root.differences[1] }

                Label { text: "Network and LED Keepalive (seconds):" }
                IntegerBox {
                    id: keepaliveBox; objectName: "keepaliveBox"; enabled: root.ready
                    onValueChanged: root.edit("Network_Keepalive_Seconds", value)
                }
                Star { objectName: "keepaliveStar"; shown: root.differences[2] }

                Label { text: "Log Magnetic Field Counts to Flash:" }
                ComboBox {
                    enabled: root.ready
                    id: flashLoggingBox
                    objectName: "flashLoggingBox"
                    Layout.fillWidth: true
                    model: ["Disabled", "Enabled"]
                    onCurrentIndexChanged: root.edit("FlashLogging_Enable", currentIndex)
                }
                Star { objectName: "flashLoggingStar"; shown: root.differences[3] }

                Label { text: "Flash Log Commit Interval (minutes):" }
                IntegerBox {
                    id: commitMinutesBox; objectName: "commitMinutesBox"; enabled: root.ready
                    onValueChanged: root.edit("FlashLogging_CommitMinutes", value)
                }
                Star { objectName: "commitMinutesStar"; shown: root.differences[4] }

                Label { text: "Pulse Out:" }
                ComboBox {
                    enabled: root.ready
                    id: pulseOutBox
                    objectName: "pulseOutBox"
                    Layout.fillWidth: true
                    model: ["Disabled", "Enabled"]
                    onCurrentIndexChanged: root.edit("PulseOutput_Enable", currentIndex)
                }
                Star { objectName: "pulseOutStar"; shown: root.differences[5] }

                Label { text: "Output Pulse Duration (ms):" }
                MillisecondBox {
                    id: pulseDurationBox; objectName: "pulseDurationBox"; enabled: root.ready
                    onValueChanged: root.edit("PulseOutput_PulseMicros10", value)
                }
                Star { objectName: "pulseDurationStar"; shown: root.differences[6] }

                Label { text: "Output Pulse Minimum Gap (ms):" }
                MillisecondBox {
                    id: pulseGapBox; objectName: "pulseGapBox"; enabled: root.ready
                    onValueChanged: root.edit("PulseOutput_MinimumGapMicros10", value)
                }
                Star { objectName: "pulseGapStar"; shown: root.differences[7] }

                Label { text: "Output Pulse Divider:" }
                IntegerBox {
                    id: dividerBox; objectName: "dividerBox"; from: 1; to: 100; enabled: root.ready
                    onValueChanged: root.edit("PulseOutput_Divider", value)
                }
                Star { objectName: "dividerStar"; shown: root.differences[8] }

                Label { text: "Max Pulses Queued:" }
                IntegerBox {
                    id: bufferCountBox; objectName: "bufferCountBox"; enabled: root.ready
                    onValueChanged: root.edit("PulseOutput_BufferCount", value)
                }
                Star { objectName: "bufferCountStar"; shown: root.differences[9] }
            }
        }

        Button {
            objectName: "commitPersistentsButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Commit Persistents"
            highlighted: true
            enabled: root.ready && root.anyDifference
            onClicked: root.commitPersistents()
        }
    }
}
