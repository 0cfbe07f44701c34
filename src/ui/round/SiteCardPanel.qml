import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import localdev 1.0

// The site card of the logger being visited: a "ready to leave" summary, then one line per check,
// green or amber, each with its one-line reason. Shown while a logger is connected.
Frame {
    id: root
    objectName: "siteCard"

    property LoggerVisit visit: globals.loggerVisit
    readonly property bool shown: visit !== null && visit.active
                                  && globals.settings.dataSource === "Serial"
    readonly property var card: shown ? checker.evaluate(visit.inputs) : ({ ready: false, summary: "", lines: [] })
    readonly property color green: "#66bb6a"
    readonly property color amber: "#ffb300"

    visible: shown

    SiteCard {
        id: checker
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 4

        Label {
            objectName: "siteCardSummary"
            Layout.fillWidth: true
            text: root.card.summary
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: 16
            color: root.card.ready ? root.green : root.amber
            wrapMode: Text.WordWrap
        }

        Repeater {
            model: root.card.lines

            RowLayout {
                objectName: "siteCardLine_" + modelData.key
                readonly property bool ok: modelData.ok
                Layout.fillWidth: true
                spacing: 8

                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 4
                    width: 10
                    height: 10
                    radius: 5
                    color: modelData.ok ? root.green : root.amber
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: modelData.text
                        textFormat: Text.PlainText
                        // A line is read whole: on a phone it takes a second line.
                        wrapMode: Text.WordWrap
                    }
                    Label {
                        Layout.fillWidth: true
                        text: modelData.reason
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        opacity: 0.7
                        font.pixelSize: 11
                    }
                }
            }
        }

        // Room for downloading the sessions not yet fetched, beside the sessions line.
        RowLayout {
            id: downloadPlace
            objectName: "siteCardActions"
            Layout.fillWidth: true
            visible: children.length > 0
        }
    }
}
