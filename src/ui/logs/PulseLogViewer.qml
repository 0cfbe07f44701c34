import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import localdev 1.0
import controls 1.0
import shell 1.0
import "qrc:/shell/ShellLogic.js" as ShellLogic

// Graphs of one revolution log: revolutions per interval (with a selectable range), input voltage
// and temperature; the metadata, selection and export dialogs open from here. A log still being
// downloaded keeps filling while it is shown.
Item {
    id: viewer
    objectName: "PulseLogViewer"

    // The log shown. Without one, the file named by fullFilename is loaded into the viewer's own.
    property var pulseLog: null
    property string fullFilename: ""
    // The downloader filling the log, if any: leaving the viewer cancels its download.
    property var sessionDownloader: null
    property bool downloading: sessionDownloader ? sessionDownloader.downloading : false
    // How far the download is, as the session list words it.
    property string downloadProgress: ""
    // A download cut before its end: "Incomplete: N of M sectors" (Export asks first).
    property string incompleteText: ""

    readonly property string filename: fullFilename.length > 0 ? runtime.filenameFromFile(fullFilename) : ""
    property string headerTitle: "Viewing Log: " + ShellLogic.isolated(filename)

    // Starts as now, with both ends equal (no range).
    property date selectionStartDate: new Date()
    property date selectionEndDate: new Date()

    // The dialog in front, if any; the export dialog's interval is shown while it is open.
    property var openDialog: null
    readonly property int displayBinMs: openDialog && openDialog.objectName === "exportDialog"
                                        ? openDialog.binMilliseconds
                                        : LogScreenRules.binMilliseconds(intervalField.text)
    readonly property date earliest: new Date(-8.64e15)
    readonly property date latest: new Date(8.64e15)
    // Set while a refresh moves the graph's selection ends, so that they are not read back.
    property bool settingSelection: false
    property int refreshCount: 0
    // Set while a slow regrouping waits for its busy sign to be shown.
    property bool regrouping: false
    // What the pointer or the selection covers, in revolutions.
    property string pointerText: ""
    // The bins under the pointer (the graph's binsAt), and the log's and the selection's totals.
    property var pointerBar: ({})
    property var totals: ({})
    readonly property int titlePixelSize: Math.round(18 * globals.pixelScale)
    readonly property int rangePixelSize: Math.round(14 * globals.pixelScale)

    // The x axis ends are dates, wider than the numbers the graph leaves room for.
    TextMetrics {
        id: dateMetrics
        font.family: "Arial"
        font.pixelSize: viewer.rangePixelSize
        text: "2000-00-00 00:00:00"
    }

    function scheduleRefresh() {
        if (!refreshTimer.running)
            refreshTimer.start();
    }

    function refresh() {
        // Only the chart shown has a graph: a hidden one would still keep its pictures, three of
        // the graph's size.
        voltageChart.active = chartBox.currentIndex === 1;
        temperatureChart.active = chartBox.currentIndex === 2;
        if (!pulseLog)
            return;
        if (chartBox.currentIndex === 0)
            refreshRevolutions();
        else if (chartBox.currentIndex === 1)
            refreshVoltage();
        else
            refreshTemperature();
        updateTotals();
        refreshCount++;
    }

    // The selection's figures are those of an export limited to it, so the strip and the pointer
    // text say what the export writes.
    function updateTotals() {
        totalsTimer.stop();
        totals = pulseLog ? LogScreenRules.logTotals(pulseLog, selectionStartDate, selectionEndDate,
                                                     globals.settings.volumeUnit) : ({});
        describePointer();
    }

    // The graph keeps the bins reduced to its pixel columns; a new interval on a log whose last
    // regrouping was slow first shows the busy sign, then regroups.
    function refreshRevolutions() {
        var ms = displayBinMs;
        if (ms !== bars.binMilliseconds && bars.lastReduceMilliseconds > 100 && !regrouping) {
            regrouping = true;
            regroupTimer.start();
            return;
        }
        var axis = LogScreenRules.yAxis(pulseLog.metaData, pulseLog.totalPulseCount, ms);
        settingSelection = true;
        bars.labelY = axis.label;
        bars.showLog(pulseLog, ms, axis.scale);
        bars.axisLabelsX = [LogScreenRules.dateText(pulseLog.binToDate(0, ms)),
                            LogScreenRules.dateText(pulseLog.binToDate(bars.maxX, ms))];
        placeSelectionEnds();
        settingSelection = false;
        regrouping = false;
        describePointer();
    }

    // The exact revolutions of the bins under the pointer, or of the selected range.
    function describePointer() {
        pointerBar = ({});
        if (!pulseLog || chartBox.currentIndex !== 0 || bars.selectionStart <= -999) {
            pointerText = "";
            return;
        }
        var ms = bars.binMilliseconds;
        if (bars.selectionEnd > -999 && bars.selectionEnd !== bars.selectionStart) {
            var selected = totals.selection;
            pointerText = selected && selected.revolutionCount !== undefined
                    ? "Selected: " + revolutionsText(selected.revolutionCount) : "";
            return;
        }
        var under = bars.binsAt(bars.selectionStart);
        if (under.revolutions === undefined) {
            pointerText = "";
            return;
        }
        pointerBar = under;
        pointerText = LogScreenRules.dateText(pulseLog.binToDate(under.firstBin, ms)) + " to "
                + LogScreenRules.dateText(pulseLog.binToDate(under.lastBin + 1, ms)) + ": "
                + revolutionsText(under.revolutions);
    }

    function revolutionsText(n) {
        return runtime.localeFormatInteger(n) + (n === 1 ? " revolution" : " revolutions");
    }

    function placeSelectionEnds() {
        if (!pulseLog)
            return;
        var wasSetting = settingSelection;
        settingSelection = true;
        bars.selectionStart = pulseLog.dateToBinF(selectionStartDate, displayBinMs);
        bars.selectionEnd = pulseLog.dateToBinF(selectionEndDate, displayBinMs);
        settingSelection = wasSetting;
    }

    function lineAxisLabels(graph) {
        graph.axisLabelsX = [LogScreenRules.dateText(pulseLog.enviroSecondsToDateTime(graph.minX)),
                             LogScreenRules.dateText(pulseLog.enviroSecondsToDateTime(graph.maxX))];
    }

    function refreshVoltage() {
        var graph = voltageChart.item;
        graph.dataPoints = pulseLog.voltageDataVL();
        lineAxisLabels(graph);
    }

    function refreshTemperature() {
        var graph = temperatureChart.item;
        var celsius = globals.settings.temperatureUnit === "Celcius";
        graph.labelY = celsius ? "°C" : "°F";
        graph.dataPoints = celsius ? pulseLog.temperatureDataVL() : pulseLog.temperatureFahrenheitDataVL();
        lineAxisLabels(graph);
    }

    function showDialog(url, properties) {
        var component = Qt.createComponent(url);
        if (component.status !== Component.Ready) {
            console.error("Cannot open " + url + ": " + component.errorString());
            return null;
        }
        // Owned by the viewer, so that it goes with it; a popup shows above everything anyway.
        var dialog = component.createObject(viewer, properties);
        if (!dialog)
            return null;
        openDialog = dialog;
        dialog.closed.connect(function () {
            // Also raised while the viewer and its dialog are being destroyed.
            if (!viewer)
                return
            if (viewer.openDialog === dialog)
                viewer.openDialog = null
            dialog.destroy()
        });
        dialog.open();
        return dialog;
    }

    function editMetadata() {
        var editor = showDialog("MetaDataEditor.qml", {
                                    "metaData": pulseLog.metaData,
                                    "fixedFieldNames": pulseLog.fixedFieldNames
                                });
        if (editor) {
            editor.closed.connect(function () {
                if (!viewer)
                    return
                pulseLog.setMetaData(editor.metaData)
                scheduleRefresh()
            });
        }
        return editor;
    }

    function editSelection() {
        var dialog = showDialog("RangeSelectionDialog.qml", {
                                    "selectionStartDate": selectionStartDate,
                                    "selectionEndDate": selectionEndDate
                                });
        if (dialog) {
            dialog.selectionStartDateChanged.connect(function () { viewer.selectionStartDate = dialog.selectionStartDate });
            dialog.selectionEndDateChanged.connect(function () { viewer.selectionEndDate = dialog.selectionEndDate });
        }
        return dialog;
    }

    // An incomplete log is exported only once that is confirmed.
    function askExport() {
        if (incompleteText === "")
            return exportLog();
        // Made when needed: the viewer's size is not known while it is being built.
        var question = incompleteExportConfirmComponent.createObject(viewer);
        question.closed.connect(function () {
            // Also raised while the viewer and its dialog are being destroyed.
            if (viewer && question)
                question.destroy(100);
        });
        question.open();
        return question;
    }

    function exportLog() {
        runtime.requestWritePermissions();
        return showDialog("ExportDialog.qml", {
                              "fullFilename": fullFilename,
                              "pulseLog": pulseLog,
                              "binSize": intervalField.text,
                              "selectionStartDate": selectionStartDate,
                              "selectionEndDate": selectionEndDate
                          });
    }

    onDisplayBinMsChanged: scheduleRefresh()
    onPulseLogChanged: scheduleRefresh()
    onSelectionStartDateChanged: {
        if (!settingSelection)
            placeSelectionEnds();
        if (!totalsTimer.running)
            totalsTimer.start();
    }
    onSelectionEndDateChanged: {
        if (!settingSelection)
            placeSelectionEnds();
        if (!totalsTimer.running)
            totalsTimer.start();
    }

    Component.onCompleted: {
        selectionEndDate = new Date(selectionStartDate.getTime());
        if (!pulseLog && fullFilename.length > 0) {
            if (!ownLog.load(fullFilename))
                globals.globalMessage(Globals.Failure, "Could not open " + fullFilename);
            pulseLog = ownLog;
        }
        // The first picture at once; later changes are gathered by the timer.
        refreshTimer.stop();
        refresh();
    }
    Component.onDestruction: {
        if (sessionDownloader)
            sessionDownloader.cancelDownload();
    }

    PulseLog { id: ownLog }

    Timer {
        id: refreshTimer
        interval: 200
        onTriggered: viewer.refresh()
    }

    // A dragged selection is counted again at most ten times a second.
    Timer {
        id: totalsTimer
        interval: 100
        onTriggered: viewer.updateTotals()
    }

    // Long enough for a frame with the busy sign to reach the screen.
    Timer {
        id: regroupTimer
        interval: 50
        onTriggered: viewer.refreshRevolutions()
    }

    Connections {
        target: viewer.pulseLog
        function onPulseLogChanged() { viewer.scheduleRefresh() }
        function onMetaDataChanged() { viewer.scheduleRefresh() }
    }

    Connections {
        target: globals.settings
        function onTemperatureUnitChanged() {
            if (chartBox.currentIndex === 2)
                viewer.refresh();
        }
    }

    Component {
        id: incompleteExportConfirmComponent
        Dialog {
            objectName: "incompleteExportConfirm"
            title: "Export an incomplete log?"
            modal: true
            anchors.centerIn: parent
            width: Math.max(240, Math.min(viewer.width - 32, 440))
            Label {
                width: parent.width
                text: viewer.incompleteText + ". The download was cut before the end of the session: the export holds only what arrived."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
            }
            footer: DialogButtonBox {
                Button {
                    objectName: "incompleteExportCancel"
                    text: "Cancel"
                    flat: true
                    DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                }
                Button {
                    objectName: "incompleteExportAnyway"
                    text: "Export anyway"
                    flat: true
                    DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                }
            }
            onAccepted: viewer.exportLog()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        Label {
            objectName: "incompleteLabel"
            Layout.fillWidth: true
            visible: viewer.incompleteText !== ""
            text: viewer.incompleteText
            textFormat: Text.PlainText
            color: "#ffb300"
            font.bold: true
            wrapMode: Text.WordWrap
        }

        Flow {
            Layout.fillWidth: true
            spacing: 8

            BackButton {}
            Label {
                text: "Chart:"
                height: chartBox.height
                verticalAlignment: Text.AlignVCenter
            }
            ComboBox {
                id: chartBox
                objectName: "chartBox"
                width: 220
                model: ["Metered Revolutions", "Input Voltage", "Temperature"]
                onCurrentIndexChanged: viewer.refresh()
            }
            Label {
                text: "Grouping Interval (s): "
                height: intervalField.height
                verticalAlignment: Text.AlignVCenter
            }
            TextField {
                id: intervalField
                objectName: "intervalField"
                width: 90
                text: "10"
                selectByMouse: true
                inputMethodHints: Qt.ImhDigitsOnly
                validator: IntValidator { bottom: 0 }
                onTextEdited: viewer.scheduleRefresh()
            }
            Button {
                objectName: "editSelectionButton"
                text: "Edit Selection"
                enabled: !viewer.downloading && viewer.pulseLog !== null
                onClicked: viewer.editSelection()
            }
            Button {
                objectName: "editMetadataButton"
                text: "Edit Metadata"
                enabled: viewer.pulseLog !== null
                onClicked: viewer.editMetadata()
            }
            Button {
                objectName: "exportButton"
                text: "Export"
                highlighted: true
                enabled: !viewer.downloading && viewer.pulseLog !== null
                onClicked: viewer.askExport()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BarGraph {
                id: bars
                objectName: "revolutionGraph"
                anchors.fill: parent
                visible: chartBox.currentIndex === 0
                labelX: "Date"
                labelY: "Events"
                labelPixelSize: viewer.titlePixelSize
                rangeLabelPixelSize: viewer.rangePixelSize
                minRightMargin: Math.ceil(dateMetrics.advanceWidth / 2) + 8
                sigFigsX: 0
                padding: 6
                selectionEnabled: true
                selectionStartLabel: LogScreenRules.dateText(viewer.selectionStartDate)
                selectionEndLabel: LogScreenRules.dateText(viewer.selectionEndDate)
                onSelectionStartChanged: {
                    viewer.describePointer();
                    if (!viewer.settingSelection && viewer.pulseLog)
                        viewer.selectionStartDate = viewer.pulseLog.binToDate(selectionStart, viewer.displayBinMs);
                }
                onSelectionEndChanged: {
                    viewer.describePointer();
                    if (viewer.settingSelection || !viewer.pulseLog)
                        return;
                    // -999 and below: the range was cancelled (right press); no range is one date.
                    viewer.selectionEndDate = selectionEnd <= -999
                            ? new Date(viewer.selectionStartDate.getTime())
                            : viewer.pulseLog.binToDate(selectionEnd, viewer.displayBinMs);
                }
            }

            // A reading's line graph; made when its chart is chosen (see refresh), gone when another
            // one is.
            Component {
                id: readingGraph
                LineGraph {
                    lineWidth: Math.max(2, Math.round(2 * globals.pixelScale))
                    labelX: "Date"
                    labelPixelSize: viewer.titlePixelSize
                    rangeLabelPixelSize: viewer.rangePixelSize
                    minRightMargin: Math.ceil(dateMetrics.advanceWidth / 2) + 8
                    sigFigsX: 1
                    sigFigsY: 3
                    padding: 6
                    autoUpdateXAxis: true
                    autoUpdateYAxis: true
                }
            }

            Loader {
                id: voltageChart
                anchors.fill: parent
                active: false
                sourceComponent: readingGraph
                onLoaded: {
                    item.objectName = "voltageGraph";
                    item.lineColor = "yellow";
                    item.labelY = "Voltage";
                }
            }

            Loader {
                id: temperatureChart
                anchors.fill: parent
                active: false
                sourceComponent: readingGraph
                onLoaded: {
                    item.objectName = "temperatureGraph";
                    item.lineColor = "orange";
                    item.labelY = "°F";
                }
            }

            Label {
                objectName: "pointerLabel"
                anchors.top: parent.top
                anchors.horizontalCenter: parent.horizontalCenter
                visible: chartBox.currentIndex === 0 && text.length > 0
                text: viewer.pointerText
                textFormat: Text.PlainText
                font.pixelSize: viewer.rangePixelSize
                // On a phone the span is cut short; the strip below has the bar's revolutions.
                width: Math.min(implicitWidth, parent.width)
                elide: Text.ElideRight
            }

            BusyIndicator {
                objectName: "regroupingIndicator"
                anchors.centerIn: parent
                visible: viewer.regrouping && !viewer.downloading
                running: visible
            }

            Rectangle {
                objectName: "downloadingCover"
                anchors.fill: parent
                visible: viewer.downloading
                color: "#99000000"

                ColumnLayout {
                    anchors.centerIn: parent
                    BusyIndicator {
                        running: viewer.downloading
                        Layout.alignment: Qt.AlignHCenter
                    }
                    Label {
                        text: "(Downloading)"
                        Layout.alignment: Qt.AlignHCenter
                    }
                    Label {
                        text: viewer.pulseLog ? runtime.localeFormatInteger(viewer.pulseLog.totalPulseCount) + " revolutions so far" : ""
                        Layout.alignment: Qt.AlignHCenter
                    }
                    Label {
                        objectName: "downloadProgressLabel"
                        text: viewer.downloadProgress
                        visible: text.length > 0
                        Layout.alignment: Qt.AlignHCenter
                    }
                }
            }
        }

        LogTotalsStrip {
            // A layout fills the width unless told otherwise: this one is as wide as its figures.
            Layout.fillWidth: false
            Layout.maximumWidth: parent.width
            availableWidth: parent.width
            totals: viewer.totals
            bar: viewer.pointerBar
            pixelSize: viewer.rangePixelSize
        }
    }
}
