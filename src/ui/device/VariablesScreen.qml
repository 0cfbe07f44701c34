import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import localdev 1.0
import shell 1.0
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

    // The logger's values, fresh copies whenever its lists change.
    readonly property var temporaries: firmware.temporaries16
    readonly property var persistents16: firmware.persistents16
    readonly property var persistents256: firmware.persistents256

    readonly property string loggerDeviceName: persistents256.length > 0 ? firmware.qmlToString(persistents256[0]) : ""
    readonly property string loggerJobName: persistents256.length > 1 ? firmware.qmlToString(persistents256[1]) : ""
    function logger16(name) { return persistents16.length > name ? Number(persistents16[name]) : 0 }

    // One entry per persistent row: is its edited value other than the logger's?
    readonly property var differences: [
        deviceNameField.text !== loggerDeviceName,
        jobNameField.text !== loggerJobName,
        keepaliveBox.value !== logger16(Network.PersistentName16.Network_Keepalive_Seconds),
        flashLoggingBox.currentIndex !== logger16(Network.PersistentName16.FlashLogging_Enable),
        commitMinutesBox.value !== logger16(Network.PersistentName16.FlashLogging_CommitMinutes),
        pulseOutBox.currentIndex !== logger16(Network.PersistentName16.PulseOutput_Enable),
        pulseDurationBox.value !== logger16(Network.PersistentName16.PulseOutput_PulseMicros10),
        pulseGapBox.value !== logger16(Network.PersistentName16.PulseOutput_MinimumGapMicros10),
        dividerBox.value !== logger16(Network.PersistentName16.PulseOutput_Divider),
        bufferCountBox.value !== logger16(Network.PersistentName16.PulseOutput_BufferCount)
    ]
    readonly property bool anyDifference: differences.indexOf(true) >= 0

    // Every row back to the logger's value.
    function reloadPersistents() {
        deviceNameField.text = loggerDeviceName
        jobNameField.text = loggerJobName
        keepaliveBox.value = logger16(Network.PersistentName16.Network_Keepalive_Seconds)
        flashLoggingBox.currentIndex = Math.min(1, logger16(Network.PersistentName16.FlashLogging_Enable))
        commitMinutesBox.value = logger16(Network.PersistentName16.FlashLogging_CommitMinutes)
        pulseOutBox.currentIndex = Math.min(1, logger16(Network.PersistentName16.PulseOutput_Enable))
        pulseDurationBox.value = logger16(Network.PersistentName16.PulseOutput_PulseMicros10)
        pulseGapBox.value = logger16(Network.PersistentName16.PulseOutput_MinimumGapMicros10)
        dividerBox.value = logger16(Network.PersistentName16.PulseOutput_Divider)
        bufferCountBox.value = logger16(Network.PersistentName16.PulseOutput_BufferCount)
    }

    // Both names, then the 16-bit values, then the logger saves them; the model writes only what
    // differs. Everything is read from the controls first: assigning a list reloads the rows.
    function commitPersistents() {
        var list256 = firmware.persistents256
        list256[Network.PersistentName256.DeviceName_UserString] = firmware.qmlToPersistent256(deviceNameField.text)
        list256[Network.PersistentName256.DeviceName_JobNameString] = firmware.qmlToPersistent256(jobNameField.text)
        var list16 = firmware.persistents16
        list16[Network.PersistentName16.Network_Keepalive_Seconds] = keepaliveBox.value
        list16[Network.PersistentName16.FlashLogging_Enable] = flashLoggingBox.currentIndex
        list16[Network.PersistentName16.FlashLogging_CommitMinutes] = commitMinutesBox.value
        list16[Network.PersistentName16.PulseOutput_Enable] = pulseOutBox.currentIndex
        list16[Network.PersistentName16.PulseOutput_PulseMicros10] = pulseDurationBox.value
        list16[Network.PersistentName16.PulseOutput_MinimumGapMicros10] = pulseGapBox.value
        list16[Network.PersistentName16.PulseOutput_Divider] = dividerBox.value
        list16[Network.PersistentName16.PulseOutput_BufferCount] = bufferCountBox.value
        firmware.persistents256 = list256
        firmware.persistents16 = list16
        firmware.sendSavePersistents()
    }

    function writeTemporary(name, value) {
        var list = firmware.temporaries16
        if (list.length <= name || Number(list[name]) === value)
            return
        list[name] = value
        firmware.temporaries16 = list
    }

    Connections {
        target: root.firmware
        function onPersistents16Changed() { root.reloadPersistents() }
        function onPersistents256Changed() { root.reloadPersistents() }
        function onWriteRefused(variable, error) {
            globals.globalMessage(Globals.Failure, Vars.refusedMessage(variable, error))
        }
    }
    Component.onCompleted: reloadPersistents()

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
                            root.writeTemporary(Network.TemporaryName16.DebugKillBits, parseInt(text, 10))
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
                    maximumLength: 32
                }
                Star { objectName: "deviceNameStar"; shown: root.differences[0] }

                Label { text: "Job Name:" }
                TextField {
                    enabled: root.ready
                    id: jobNameField
                    objectName: "jobNameField"
                    Layout.fillWidth: true
                    maximumLength: 32
                }
                Star { objectName: "jobNameStar"; shown: root.differences[1] }

                Label { text: "Network and LED Keepalive (seconds):" }
                IntegerBox { id: keepaliveBox; objectName: "keepaliveBox"; enabled: root.ready }
                Star { objectName: "keepaliveStar"; shown: root.differences[2] }

                Label { text: "Log Magnetic Field Counts to Flash:" }
                ComboBox {
                    enabled: root.ready
                    id: flashLoggingBox
                    objectName: "flashLoggingBox"
                    Layout.fillWidth: true
                    model: ["Disabled", "Enabled"]
                }
                Star { objectName: "flashLoggingStar"; shown: root.differences[3] }

                Label { text: "Flash Log Commit Interval (minutes):" }
                IntegerBox { id: commitMinutesBox; objectName: "commitMinutesBox"; enabled: root.ready }
                Star { objectName: "commitMinutesStar"; shown: root.differences[4] }

                Label { text: "Pulse Out:" }
                ComboBox {
                    enabled: root.ready
                    id: pulseOutBox
                    objectName: "pulseOutBox"
                    Layout.fillWidth: true
                    model: ["Disabled", "Enabled"]
                }
                Star { objectName: "pulseOutStar"; shown: root.differences[5] }

                Label { text: "Output Pulse Duration (ms):" }
                MillisecondBox { id: pulseDurationBox; objectName: "pulseDurationBox"; enabled: root.ready }
                Star { objectName: "pulseDurationStar"; shown: root.differences[6] }

                Label { text: "Output Pulse Minimum Gap (ms):" }
                MillisecondBox { id: pulseGapBox; objectName: "pulseGapBox"; enabled: root.ready }
                Star { objectName: "pulseGapStar"; shown: root.differences[7] }

                Label { text: "Output Pulse Divider:" }
                IntegerBox { id: dividerBox; objectName: "dividerBox"; from: 1; to: 100; enabled: root.ready }
                Star { objectName: "dividerStar"; shown: root.differences[8] }

                Label { text: "Max Pulses Queued:" }
                IntegerBox { id: bufferCountBox; objectName: "bufferCountBox"; enabled: root.ready }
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
