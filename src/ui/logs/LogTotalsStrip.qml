import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "qrc:/shell/ShellLogic.js" as ShellLogic

// The log viewer's figures below its graph, one row each for the whole log, the selection and the
// bar under the pointer: revolutions, volume and the meter readings at the ends. As wide as its
// figures; on a narrow screen the texts are smaller and shorter, and a heading is cut short
// before a figure is.
GridLayout {
    id: strip
    objectName: "totalsStrip"

    // LogScreenRules.logTotals of the log and the selection.
    property var totals: ({})
    // The bins under the pointer (the bar graph's binsAt), empty when there are none.
    property var bar: ({})
    property int pixelSize: 14
    // The room the strip has; below 480 px the headers and gaps are shorter.
    property real availableWidth: width

    readonly property string dash: "\u2013"
    readonly property bool narrow: availableWidth < 480
    readonly property bool volumeKnown: totals.perRevolution !== undefined && totals.perRevolution > 0

    function figures(row) {
        if (!row || row.revolutions === undefined)
            return [dash, dash, dash, dash];
        return [row.revolutions, row.volume, row.begin, row.end];
    }

    function barFigures() {
        if (bar.revolutions === undefined)
            return [dash, dash, "", ""];
        var volume = volumeKnown ? runtime.localeFormatDouble(bar.revolutions * totals.perRevolution, totals.decimals)
                                 : dash;
        return [runtime.localeFormatInteger(bar.revolutions), volume, "", ""];
    }

    // Row by row: a name, then the figures; the first row heads the columns.
    readonly property var cells: {
        var unit = totals.unit ? ShellLogic.isolated(totals.unit) : "Volume";
        var rows = [
            ["", "", narrow ? ["Rev.", unit, "Begin", "End"] : ["Revolutions", unit, "Begin reading", "End reading"]],
            ["Log", "totalsLog", figures(totals.log)],
            [narrow ? "Sel." : "Selection", "totalsSelection", figures(totals.selection)],
            ["Bar", "totalsPointer", barFigures()]
        ];
        var keys = ["Revolutions", "Volume", "Begin", "End"];
        var list = [];
        for (var r = 0; r < rows.length; ++r) {
            list.push({ "text": rows[r][0], "name": "", "head": true, "first": true });
            for (var c = 0; c < 4; ++c)
                list.push({ "text": rows[r][2][c], "name": rows[r][1].length > 0 ? rows[r][1] + keys[c] : "",
                            "head": r === 0, "first": false });
        }
        return list;
    }

    columns: 5
    rowSpacing: 0
    columnSpacing: narrow ? 10 : 16

    // A fixed set of cells that follow the texts, so that they stay while the figures change.
    Repeater {
        model: 20
        Label {
            readonly property var cell: strip.cells[index]
            objectName: cell.name
            text: cell.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: strip.narrow ? Math.round(strip.pixelSize * 0.85) : strip.pixelSize
            font.bold: cell.head && !cell.first
            opacity: cell.head ? 0.7 : 1.0
            horizontalAlignment: cell.first ? Text.AlignLeft : Text.AlignRight
            Layout.fillWidth: true
            Layout.minimumWidth: cell.head && !cell.first ? Math.min(Math.ceil(implicitWidth), 2 * font.pixelSize)
                                                          : Math.ceil(implicitWidth)
            // Whole pixels: a layout rounds down, and a text a fraction too narrow is cut short.
            Layout.preferredWidth: Math.ceil(implicitWidth)
        }
    }
}
