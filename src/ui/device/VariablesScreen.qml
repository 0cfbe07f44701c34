import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import localdev 1.0

import "VariablesRules.js" as Vars

// The logger's variables: the temporaries (factory build) written at once, the persistents edited
// here and committed together. The commit button stays in view under the scrolled rows; leaving
// with edits that are not committed asks first (confirmLeave, called by the dialog and the stack).
Item {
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
    // Too narrow for label and control side by side (a phone): each label goes above its control.
    readonly property bool narrow: width < 560 * scale
    // The dialog around the screen takes Escape from its own close while this is set.
    readonly property bool leaveGuarded: anyDifference && !leaveQuestion.visible
    // What leaving does once the question is answered, and after the commit it started.
    property var pendingLeave: null
    property var leaveAfterCommit: null
    readonly property alias leaveQuestion: leaveQuestion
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

    // True when the screen may go now; otherwise asks "Commit, Discard or Cancel" and calls leave()
    // once the edits are committed or discarded (never for Cancel, nor for a commit that failed).
    function confirmLeave(leave) {
        if (!anyDifference)
            return true;
        pendingLeave = leave;
        leaveQuestion.open();
        return false;
    }

    function commitAndLeave() {
        leaveAfterCommit = pendingLeave;
        pendingLeave = null;
        variables.commit();
    }

    function discardAndLeave() {
        var leave = pendingLeave;
        pendingLeave = null;
        variables.revert();
        if (leave)
            leave();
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
        onCommitFinished: function (reached, refused) {
            var leave = root.leaveAfterCommit;
            root.leaveAfterCommit = null;
            if (leave && reached && refused.length === 0 && !variables.anyChanged)
                leave();
        }
    }
    Component.onCompleted: {
        reloadPersistents();
        rowsLoaded = true;
    }

    // Each control is disabled by itself rather than through the screen: a control that inherits a
    // disabled state warns while it is destroyed.
    component Star: Label {
        property bool shown: false
        text: "*"
        font.bold: true
        color: Material.accent
        opacity: shown ? 1 : 0
    }
    // A row's label: beside its control, or above it on a narrow screen.
    component RowLabel: Label {
        Layout.columnSpan: root.narrow ? 2 : 1
        Layout.fillWidth: root.narrow
        wrapMode: Text.Wrap
    }

    ScrollView {
        id: scroller
        objectName: "variablesScroller"
        anchors.top: root.top
        anchors.left: root.left
        anchors.right: root.right
        anchors.bottom: commitBar.top
        clip: true
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(500 * root.scale, scroller.availableWidth - 16 * root.scale)
            x: Math.max(0, (scroller.availableWidth - width) / 2)
            spacing: (root.narrow ? 16 : 40) * root.scale

            GroupBox {
                objectName: "temporariesGroup"
                visible: root.factoryBuild
                title: "Temporaries (Cleared after keepalive timeout)"
                Layout.fillWidth: true
                GridLayout {
                    anchors.fill: parent
                    columns: root.narrow ? 1 : 2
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
                        Layout.columnSpan: root.narrow ? 1 : 2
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
                    columns: root.narrow ? 2 : 3
                    rowSpacing: 6 * root.scale
                    columnSpacing: 12 * root.scale

                    RowLabel { text: "Device Name:" }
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

                    RowLabel { text: "Job Name:" }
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

                    RowLabel { text: "Network and LED Keepalive (seconds):" }
                    IntegerBox {
                        id: keepaliveBox; objectName: "keepaliveBox"; enabled: root.ready
                        onValueChanged: root.edit("Network_Keepalive_Seconds", value)
                    }
                    Star { objectName: "keepaliveStar"; shown: root.differences[2] }

                    RowLabel { text: "Log Magnetic Field Counts to Flash:" }
                    ComboBox {
                        enabled: root.ready
                        id: flashLoggingBox
                        objectName: "flashLoggingBox"
                        Layout.fillWidth: true
                        model: ["Disabled", "Enabled"]
                        onCurrentIndexChanged: root.edit("FlashLogging_Enable", currentIndex)
                    }
                    Star { objectName: "flashLoggingStar"; shown: root.differences[3] }

                    RowLabel { text: "Flash Log Commit Interval (minutes):" }
                    IntegerBox {
                        id: commitMinutesBox; objectName: "commitMinutesBox"; enabled: root.ready
                        onValueChanged: root.edit("FlashLogging_CommitMinutes", value)
                    }
                    Star { objectName: "commitMinutesStar"; shown: root.differences[4] }

                    RowLabel { text: "Pulse Out:" }
                    ComboBox {
                        enabled: root.ready
                        id: pulseOutBox
                        objectName: "pulseOutBox"
                        Layout.fillWidth: true
                        model: ["Disabled", "Enabled"]
                        onCurrentIndexChanged: root.edit("PulseOutput_Enable", currentIndex)
                    }
                    Star { objectName: "pulseOutStar"; shown: root.differences[5] }

                    RowLabel { text: "Output Pulse Duration (ms):" }
                    MillisecondBox {
                        id: pulseDurationBox; objectName: "pulseDurationBox"; enabled: root.ready
                        onValueChanged: root.edit("PulseOutput_PulseMicros10", value)
                    }
                    Star { objectName: "pulseDurationStar"; shown: root.differences[6] }

                    RowLabel { text: "Output Pulse Minimum Gap (ms):" }
                    MillisecondBox {
                        id: pulseGapBox; objectName: "pulseGapBox"; enabled: root.ready
                        onValueChanged: root.edit("PulseOutput_MinimumGapMicros10", value)
                    }
                    Star { objectName: "pulseGapStar"; shown: root.differences[7] }

                    RowLabel { text: "Output Pulse Divider:" }
                    IntegerBox {
                        id: dividerBox; objectName: "dividerBox"; from: 1; to: 100; enabled: root.ready
                        onValueChanged: root.edit("PulseOutput_Divider", value)
                    }
                    Star { objectName: "dividerStar"; shown: root.differences[8] }

                    RowLabel { text: "Max Pulses Queued:" }
                    IntegerBox {
                        id: bufferCountBox; objectName: "bufferCountBox"; enabled: root.ready
                        onValueChanged: root.edit("PulseOutput_BufferCount", value)
                    }
                    Star { objectName: "bufferCountStar"; shown: root.differences[9] }
                }
            }

        }
    }

    // Below the scrolled rows, so that it is always in view.
    Rectangle {
        id: commitBar
        anchors.left: root.left
        anchors.right: root.right
        anchors.bottom: root.bottom
        height: commitButton.implicitHeight + 12 * root.scale
        color: "transparent"
        Rectangle {
            width: parent.width
            height: 1
            color: "#616161"
        }
        Button {
            id: commitButton
            objectName: "commitPersistentsButton"
            anchors.centerIn: parent
            text: "Commit Persistents"
            highlighted: true
            enabled: root.ready && root.anyDifference && !variables.committing
            onClicked: root.commitPersistents()
        }
    }

    Dialog {
        id: leaveQuestion
        objectName: "leaveQuestion"
        parent: Overlay.overlay
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        width: parent ? Math.min(parent.width * 0.9, 420 * root.scale) : 300
        modal: true
        title: "Uncommitted Changes"

        // Dimmed as the dialogs of the shell dim what is behind them.
        Overlay.modal: Rectangle {
            color: "#a0000000"
        }

        Label {
            objectName: "leaveQuestionText"
            width: leaveQuestion.availableWidth
            text: "Some persistents were edited but not committed to the logger."
            wrapMode: Text.Wrap
        }

        footer: DialogButtonBox {
            Button {
                objectName: "leaveCommitButton"
                text: "Commit"
                enabled: root.ready
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button {
                objectName: "leaveDiscardButton"
                text: "Discard"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            }
            Button {
                objectName: "leaveCancelButton"
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }

        onAccepted: root.commitAndLeave()
        onDiscarded: {
            close();
            root.discardAndLeave();
        }
        onRejected: root.pendingLeave = null
    }
}
