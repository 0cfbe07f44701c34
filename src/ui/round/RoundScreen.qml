import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import localdev 1.0
import controls 1.0

// Today's round: one row per logger visited today, as the round report holds them; a logger
// still connected joins the list when it goes away.
Item {
    id: screen
    objectName: "RoundScreen"

    property string headerTitle: "Today's Round"
    readonly property string folder: globals.settings.logSettings.folder
    property var round: ({ entries: [], csvPath: "", error: "" })

    function reload() {
        round = globals.loggerVisit.todaysRound(folder);
    }

    function volts(v) {
        return v === undefined ? "\u2014" : Number(v).toFixed(2) + " V";
    }

    function seconds(s) {
        return (s > 0 ? "+" : "") + Number(s).toFixed(1) + " s";
    }

    function timeOf(text) {
        var at = new Date(text);
        return isNaN(at.getTime()) ? text : Qt.formatTime(at, "HH:mm");
    }

    onFolderChanged: reload()
    Component.onCompleted: reload()

    Connections {
        target: globals.loggerVisit
        function onWritten() {
            screen.reload();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            BackButton {}
            Label {
                Layout.fillWidth: true
                objectName: "roundSummary"
                text: screen.round.error !== "" ? screen.round.error
                      : screen.round.entries.length === 0 ? "No logger visited today yet."
                      : screen.round.entries.length === 1 ? "1 logger visited today"
                      : screen.round.entries.length + " loggers visited today"
                textFormat: Text.PlainText
                font.bold: true
                wrapMode: Text.WordWrap
            }
        }
        Label {
            Layout.fillWidth: true
            visible: screen.round.entries.length > 0
            text: screen.round.csvPath
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            opacity: 0.7
        }

        ListView {
            id: list
            objectName: "roundList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            model: screen.round.entries
            ScrollBar.vertical: ScrollBar {}

            delegate: Frame {
                id: entryFrame
                objectName: "roundEntry_" + modelData.serialNumber
                width: list.width - 12
                readonly property var alerts: modelData.alerts || []

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: screen.timeOf(modelData.time) + "  " + modelData.serialNumber + "  "
                              + modelData.deviceName + (modelData.jobName ? " \u2014 " + modelData.jobName : "")
                        textFormat: Text.PlainText
                        font.bold: true
                        wrapMode: Text.Wrap
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "Battery " + screen.volts(modelData.batteryVolts)
                              + "   Clock " + screen.seconds(modelData.skewBeforeSeconds) + " \u2192 "
                              + screen.seconds(modelData.skewAfterSeconds)
                              + "   Flash " + (modelData.flashUsedPercent === undefined ? "\u2014"
                                                 : Number(modelData.flashUsedPercent).toFixed(1) + " %")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    Label {
                        Layout.fillWidth: true
                        text: modelData.sessionsFetched.length === 0 ? "No sessions fetched"
                              : modelData.sessionsFetched.length + " sessions fetched, "
                                + modelData.revolutionsFetched + " revolutions: " + modelData.sessionsFetched.join(", ")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    Repeater {
                        model: entryFrame.alerts
                        Label {
                            Layout.fillWidth: true
                            text: modelData
                            textFormat: Text.PlainText
                            color: "#ffb300"
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }
}
