import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import Qt.labs.platform 1.1 as Platform
import localdev 1.0
import shell 1.0
import "qrc:/shell/ShellLogic.js" as ShellLogic

// Saves a log as a raw file or exports it to one of the CSV layouts, the RK210 text layout or a
// workbook. The grouped layouts take an interval and a flow rate (volume per revolution).
Dialog {
    id: dialog
    objectName: "exportDialog"

    property string fullFilename: ""
    property var pulseLog: null
    // The viewer's interval text, the starting value of this dialog's own interval.
    property string binSize: "10"
    property date selectionStartDate: new Date()
    property date selectionEndDate: new Date()

    readonly property var format: LogScreenRules.exportFormats[formatBox.currentIndex]
    readonly property bool grouped: format.grouped
    readonly property bool raw: format.raw
    // The bin length of the grouped layouts; the viewer shows it while the dialog is open.
    readonly property int binMilliseconds: LogScreenRules.binMilliseconds(intervalField.text)
    readonly property string defaultName: LogScreenRules.defaultOutputName(formatBox.currentIndex, fullFilename,
                                                                           intervalField.text)
    property string outputName: ""

    readonly property var unit: LogScreenRules.volumeUnits[unitBox.currentIndex]
    readonly property bool computedMode: modeBox.currentIndex === LogScreenRules.FlowRate_Computed
                                         || modeBox.currentIndex === LogScreenRules.FlowRate_ComputedRounded
    readonly property real totalPulses: pulseLog ? pulseLog.totalPulseCount : 0
    readonly property var flow: LogScreenRules.flowRate(modeBox.currentIndex, Number(initialField.text),
                                                       Number(endingField.text), totalPulses,
                                                       modeBox.currentIndex === LogScreenRules.FlowRate_KnownPulsesPerUnit
                                                       ? Number(pulsesField.text) : Number(volumeField.text))
    // What a grouped export passes on: volume per revolution and readings, in gallons.
    readonly property var groupedArguments: LogScreenRules.groupedExportArguments(
                                                modeBox.currentIndex, unitBox.currentIndex, Number(initialField.text),
                                                Number(endingField.text), totalPulses, flow.volumePerPulse,
                                                pulseLog ? pulseLog.metaData : ({}))
    readonly property var modes: LogScreenRules.flowRateModes(unitBox.currentIndex)
    readonly property bool canExport: pulseLog !== null && outputName.length > 0 && (!grouped || flow.valid)
    readonly property bool limitToSelection: !raw && limitBox.enabled && limitBox.checked
    // Why OK is disabled, said beside it: the rate the chosen mode rests on first.
    readonly property string blockReason: {
        if (!grouped || flow.valid)
            return "";
        var pulsesText = "Pulses per " + unit.singular + " is invalid!";
        var volumeText = unit.stored + " per pulse is invalid!";
        if (modeBox.currentIndex === LogScreenRules.FlowRate_KnownPulsesPerUnit)
            return flow.pulsesValid ? volumeText : pulsesText;
        return flow.volumeValid ? pulsesText : volumeText;
    }
    // On a phone the labels stand above their fields, so that nothing reaches past the edge.
    readonly property bool narrow: scroller.availableWidth < 440
    // Whether "Limit to selected region" is wanted while a region is selected.
    property bool limitWanted: true

    title: "Save/Export"
    modal: true
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width * 0.9, 760) : 760
    height: parent ? Math.min(parent.height * 0.9, 760) : 760

    function metaValue(name, fallback) {
        var m = pulseLog ? pulseLog.metaData : null;
        var v = m ? m[name] : undefined;
        return v === undefined || v === null || String(v).length === 0 ? fallback : String(v);
    }

    function runExport() {
        var name = outputName;
        var start = limitToSelection ? selectionStartDate : new Date(-8.64e15);
        var end = limitToSelection ? selectionEndDate : new Date(8.64e15);
        var index = formatBox.currentIndex;
        if (index === LogScreenRules.ExportFormat_Raw) {
            var saved = LogScreenRules.makeFolderFor(name) && pulseLog.saveRaw(name);
            if (saved)
                globals.sessionSaved(name, "");
            globals.globalMessage(saved ? Globals.Success : Globals.Failure, (saved ? "Saved to " : "Error saving ") + name);
            return saved;
        }
        if (!grouped) {
            var ok = false;
            if (index === LogScreenRules.ExportFormat_FullCsv)
                ok = pulseLog.exportPulsesCsv(name, start, end);
            else if (index === LogScreenRules.ExportFormat_EnvironmentCsv)
                ok = pulseLog.exportEnvironmentCsv(name, start, end);
            else
                ok = pulseLog.exportMetaDataCsv(name);
            globals.globalMessage(ok ? Globals.Success : Globals.Failure, (ok ? "Exported to " : "Error saving ") + name);
            return ok;
        }
        var args = groupedArguments;
        var done = false;
        if (index === LogScreenRules.ExportFormat_Rk210)
            done = pulseLog.exportRK210(name, binMilliseconds, "Gallons", args.unitsPerPulse,
                                        args.initialReading, args.endReading, start, end);
        else if (index === LogScreenRules.ExportFormat_Xlsx)
            done = pulseLog.exportXLSX(name, binMilliseconds, "Gallons", args.unitsPerPulse,
                                       args.initialReading, args.endReading, start, end);
        else
            done = pulseLog.exportGroupedCsv(name, binMilliseconds, "Gallons", args.unitsPerPulse,
                                             args.initialReading, args.endReading, start, end);
        globals.globalMessage(done ? Globals.Success : Globals.Failure, (done ? "Exported to " : "Error exporting ") + name);
        return done;
    }

    // The choices of the last export, kept in the settings. One memory for every log for now; this
    // pair is where it would be keyed by the logger the log came from.
    function rememberedChoices() {
        return globals.settings.exportSettings || {};
    }

    function rememberChoices() {
        globals.settings.updateMap("exportSettings", {
            format: formatBox.currentIndex,
            interval: intervalField.text,
            flowRateMode: modeBox.currentIndex,
            // Without a region the box says nothing about what is wanted.
            limitToSelection: limitBox.enabled ? limitBox.checked : limitWanted,
            pulsesPerUnit: pulsesField.text,
            volumePerPulse: volumeField.text
        });
    }

    // Takes what is kept and fits this dialog; anything else keeps the default.
    function applyChoices(choices) {
        if (choices.format >= 0 && choices.format < LogScreenRules.exportFormats.length)
            formatBox.currentIndex = choices.format;
        if (typeof choices.interval === "string" && /^[0-9]+$/.test(choices.interval))
            intervalField.text = choices.interval;
        if (choices.flowRateMode >= 0 && choices.flowRateMode < modeBox.count)
            modeBox.currentIndex = choices.flowRateMode;
        if (typeof choices.limitToSelection === "boolean")
            limitWanted = choices.limitToSelection;
        if (typeof choices.pulsesPerUnit === "string")
            pulsesField.text = choices.pulsesPerUnit;
        if (typeof choices.volumePerPulse === "string")
            volumeField.text = choices.volumePerPulse;
    }

    onDefaultNameChanged: outputName = LogScreenRules.firstFreeName(defaultName)
    onAccepted: {
        rememberChoices();
        runExport();
    }

    Component.onCompleted: {
        runtime.requestWritePermissions();
        applyChoices(rememberedChoices());
        outputName = LogScreenRules.firstFreeName(defaultName);
    }

    // The buttons with, beside them, why OK cannot be pressed.
    footer: Item {
        implicitHeight: Math.max(reasonLabel.implicitHeight, buttonBox.implicitHeight)
        implicitWidth: buttonBox.implicitWidth

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: dialog.leftPadding
            spacing: 0

            Label {
                id: reasonLabel
                objectName: "exportReasonLabel"
                Layout.fillWidth: true
                visible: text !== ""
                text: dialog.blockReason
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "red"
            }
            Item {
                Layout.fillWidth: !reasonLabel.visible
            }
            DialogButtonBox {
                id: buttonBox
                onAccepted: dialog.accept()
                onRejected: dialog.reject()
                Button {
                    objectName: "exportCancelButton"
                    text: "Cancel"
                    flat: true
                    DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                }
                Button {
                    objectName: "exportOkButton"
                    text: "Ok"
                    flat: true
                    enabled: dialog.canExport
                    DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                }
            }
        }
    }

    Platform.FileDialog {
        id: saveDialog
        title: "Save/Export"
        fileMode: Platform.FileDialog.SaveFile
        folder: runtime.urlFromLocalFile(globals.settings.logSettings.folder)
        currentFile: runtime.urlFromLocalFile(dialog.defaultName)
        defaultSuffix: dialog.format.suffix.substring(1)
        nameFilters: [dialog.format.filter]
        onAccepted: dialog.outputName = runtime.urlToLocalFile(file.toString())
    }

    // The one scrolled area. Its bar stands beside the controls, and shows while there is more.
    ScrollView {
        id: scroller
        objectName: "exportScroller"
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth - barRoom
        readonly property real barRoom: scrollBar.visible ? scrollBar.width + 4 : 0

        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical: ScrollBar {
            id: scrollBar
            objectName: "exportScrollBar"
            parent: scroller
            x: scroller.mirrored ? 0 : scroller.width - width
            y: scroller.topPadding
            height: scroller.availableHeight
            policy: scroller.contentHeight > scroller.availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: column
            objectName: "exportColumn"
            width: scroller.contentWidth
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                Label { text: "Format:" }
                ComboBox {
                    id: formatBox
                    objectName: "formatBox"
                    Layout.fillWidth: true
                    textRole: "name"
                    model: LogScreenRules.exportFormats
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Label { text: "Output file:" }
                Label {
                    objectName: "outputNameLabel"
                    text: ShellLogic.isolated(dialog.outputName)
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "changeOutputButton"
                    text: "Change..."
                    visible: !runtime.isMobile
                    onClicked: saveDialog.open()
                }
            }

            CheckBox {
                id: limitBox
                objectName: "limitToSelectionBox"
                text: "Limit exported data to selected region"
                visible: !dialog.raw
                enabled: dialog.selectionStartDate.getTime() !== dialog.selectionEndDate.getTime()
                checked: enabled && dialog.limitWanted
                Layout.fillWidth: true
                // The text wraps on a narrow screen.
                contentItem: Label {
                    leftPadding: limitBox.indicator.width + limitBox.spacing
                    verticalAlignment: Text.AlignVCenter
                    text: limitBox.text
                    wrapMode: Text.Wrap
                    color: limitBox.enabled ? limitBox.Material.foreground : limitBox.Material.hintTextColor
                }
            }

            GroupBox {
                title: "Grouping Interval"
                visible: dialog.grouped
                Layout.fillWidth: true
                GridLayout {
                    columns: dialog.narrow ? 1 : 2
                    Label { text: "Interval Duration (seconds): " }
                    TextField {
                        id: intervalField
                        objectName: "exportIntervalField"
                        text: dialog.binSize
                        selectByMouse: true
                        inputMethodHints: Qt.ImhDigitsOnly
                        validator: IntValidator { bottom: 0 }
                        Layout.preferredWidth: 120
                    }
                }
            }

            GroupBox {
                title: "Flow Rate Calculation"
                visible: dialog.grouped
                Layout.fillWidth: true

                GridLayout {
                    columns: dialog.narrow ? 1 : 2
                    columnSpacing: 12
                    width: parent.width

                    Label { text: "Reading Volume Unit:" }
                    ComboBox {
                        id: unitBox
                        objectName: "unitBox"
                        textRole: "name"
                        model: LogScreenRules.volumeUnits
                        currentIndex: LogScreenRules.initialUnitIndex(dialog.metaValue("Meter Reading Unit", ""),
                                                                      globals.settings.volumeUnit)
                        Layout.fillWidth: true
                    }

                    Label { text: "Flow rate: " }
                    ComboBox {
                        id: modeBox
                        objectName: "flowRateModeBox"
                        // The texts follow the unit; the choice stays when the unit changes.
                        model: 4
                        displayText: dialog.modes[currentIndex]
                        delegate: ItemDelegate {
                            width: modeBox.width
                            text: dialog.modes[index]
                            highlighted: modeBox.highlightedIndex === index
                        }
                        Layout.fillWidth: true
                    }

                    Label { text: "Initial Reading (" + dialog.unit.stored + "):"; visible: dialog.computedMode }
                    TextField {
                        id: initialField
                        objectName: "initialReadingField"
                        visible: dialog.computedMode
                        text: dialog.metaValue("Meter Reading Start", "0")
                        selectByMouse: true
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        validator: DoubleValidator { bottom: 0; notation: DoubleValidator.StandardNotation; locale: "C" }
                        Layout.fillWidth: true
                    }

                    Label { text: "Ending Reading (" + dialog.unit.stored + "):"; visible: dialog.computedMode }
                    TextField {
                        id: endingField
                        objectName: "endingReadingField"
                        visible: dialog.computedMode
                        text: dialog.metaValue("Meter Reading End", "100")
                        selectByMouse: true
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        validator: DoubleValidator { bottom: 0; notation: DoubleValidator.StandardNotation; locale: "C" }
                        Layout.fillWidth: true
                    }

                    Label { text: "Pulses per " + dialog.unit.singular + ":" }
                    // The typed value of a known mode, and below it why it cannot be used.
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        TextField {
                            id: pulsesField
                            objectName: "pulsesPerUnitField"
                            Layout.fillWidth: true
                            visible: modeBox.currentIndex === LogScreenRules.FlowRate_KnownPulsesPerUnit
                            text: "60"
                            selectByMouse: true
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                            validator: DoubleValidator { bottom: 0; notation: DoubleValidator.StandardNotation; locale: "C" }
                        }
                        Label {
                            id: pulsesValue
                            objectName: "pulsesPerUnitValue"
                            visible: !pulsesField.visible || !dialog.flow.pulsesValid
                            text: dialog.flow.pulsesValid ? dialog.flow.pulsesPerUnit.toFixed(5)
                                                          : "Pulses per " + dialog.unit.singular + " is invalid!"
                            color: dialog.flow.pulsesValid ? Material.foreground : "red"
                        }
                    }

                    Label { text: dialog.unit.stored + " per pulse:" }
                    // The typed value of a known mode, and below it why it cannot be used.
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        TextField {
                            id: volumeField
                            objectName: "volumePerPulseField"
                            Layout.fillWidth: true
                            visible: modeBox.currentIndex === LogScreenRules.FlowRate_KnownVolumePerPulse
                            text: ".0166666667"
                            selectByMouse: true
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                            validator: DoubleValidator { bottom: 0; notation: DoubleValidator.StandardNotation; locale: "C" }
                        }
                        Label {
                            id: volumeValue
                            objectName: "volumePerPulseValue"
                            visible: !volumeField.visible || !dialog.flow.volumeValid
                            text: dialog.flow.volumeValid ? dialog.flow.volumePerPulse.toFixed(5)
                                                          : dialog.unit.stored + " per pulse is invalid!"
                            color: dialog.flow.volumeValid ? Material.foreground : "red"
                        }
                    }
                }
            }
        }
    }
}
