.pragma library

// How the statistics list shows each entry of the logger's statistics: name, value text, icon.

.import "Durations.js" as Durations

var flashStatusNames = ["Not mounted", "Mounted", "NotFound", "HwError", "Inconsistent"];

function usDateTimeText(ms) {
    return new Date(ms).toLocaleString(Qt.locale("en_US"), "MMM dd, yyyy h:mm:ss ap");
}

function flashStatusText(value) {
    var v = Number(value);
    return (v >= 0 && v < flashStatusNames.length && Math.floor(v) === v) ? flashStatusNames[v] : "Unknown";
}

// { name, value, icon } for one entry; `groupInteger` groups plain counts (runtime.localeFormatInteger).
function statRow(key, value, groupInteger) {
    var v = Number(value);
    var row = { name: key, value: "", icon: "qrc:/mdi-icons/information-variant.svg" }
    switch (key) {
    case "uptimeNanos":
        row.name = "uptime";
        row.value = Durations.longText(v / 1000000, 0, groupInteger);
        break;
    case "lastClockSyncNanos":
        row.name = "lastClockSync";
        row.value = usDateTimeText(Math.floor(v / 1000000));
        break;
    case "flashStatus":
        row.value = flashStatusText(v);
        break;
    case "flashPercentUsed":
        row.value = (v / 65535).toFixed(3);
        break;
    case "cpuFrequency":
        row.value = (v / 10).toFixed(1) + " mhz";
        break;
    default:
        row.value = groupInteger ? groupInteger(v) : Durations.usGrouping(v);
        break;
    }
    if (key === "largestMagBacklog")
        row.icon = v > 127 ? "qrc:/mdi-icons/alert.svg" : "qrc:/mdi-icons/check.svg";
    else if (key === "currentMagBacklog")
        row.icon = v > 63 ? "qrc:/mdi-icons/alert.svg" : "qrc:/mdi-icons/check.svg";
    else if (key === "flashStatus")
        row.icon = v !== 1 ? "qrc:/mdi-icons/alert.svg" : "qrc:/mdi-icons/check.svg";
    return row;
}

// Rows of a whole statistics map, in the map's key order.
function statRows(stats, groupInteger) {
    var rows = [];
    if (!stats)
        return rows;
    var keys = Object.keys(stats);
    for (var i = 0; i < keys.length; ++i)
        rows.push(statRow(keys[i], stats[keys[i]], groupInteger));
    return rows;
}
