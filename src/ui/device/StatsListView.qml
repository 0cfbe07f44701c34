import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import controls 1.0
import "StatsRules.js" as StatsRules

// The logger's statistics, one row per entry, refreshed by the link's poll.
ListView {
    id: root
    objectName: "StatsListView"

    property var vantrelLogger: globals.vantrelLogger
    readonly property var firmware: vantrelLogger.firmware
    readonly property real scale: globals.pixelScale

    // Rows are updated in place on each poll, so the list keeps its scroll position.
    function updateRows() {
        var rows = StatsRules.statRows(firmware.stats, runtime.localeFormatInteger);
        if (rows.length !== rowsModel.count) {
            rowsModel.clear();
            for (var i = 0; i < rows.length; ++i)
                rowsModel.append(rows[i]);
            return;
        }
        for (var j = 0; j < rows.length; ++j)
            rowsModel.set(j, rows[j]);
    }
    Connections {
        target: root.firmware
        function onStatsChanged() { root.updateRows() }
    }
    Component.onCompleted: updateRows()

    clip: true
    model: ListModel { id: rowsModel }
    ScrollBar.vertical: ScrollBar { }

    // The rows only show: a plain control, without the press, hover and focus marks of a delegate
    // that does something.
    delegate: Control {
        id: row
        width: ListView.view.width
        objectName: "stat_" + model.name
        readonly property string valueText: model.value
        readonly property url iconSource: model.icon
        leftPadding: 16 * root.scale
        rightPadding: 16 * root.scale
        topPadding: 8 * root.scale
        bottomPadding: 8 * root.scale
        contentItem: Row {
            spacing: 8 * root.scale
            TintedIcon {
                anchors.verticalCenter: parent.verticalCenter
                source: model.icon
                color: Material.foreground
                width: 20 * root.scale
                height: width
            }
            Label {
                objectName: "statText"
                anchors.verticalCenter: parent.verticalCenter
                // Wrapped in the phone's narrow drawer.
                width: row.availableWidth - 28 * root.scale
                text: model.name + ": " + model.value
                wrapMode: Text.Wrap
            }
        }
    }
}
