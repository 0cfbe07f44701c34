.pragma library

.import localdev 1.0 as Local

// Where each screen's document lives. The shell creates screens by these names; a document that
// does not exist yet is shown as a placeholder page with the screen's name. The screens that a
// trigger opens are named by the table of actions; these are the others.

var ownTable = {
    "Home": "qrc:/shell/Home.qml",
    "Placeholder": "qrc:/shell/Placeholder.qml",
    "SerialConfig": "qrc:/device/SerialConfig.qml",
    "SerialDeviceStatus": "qrc:/device/SerialDeviceStatus.qml",
    "SerialDeviceImage": "qrc:/device/SerialDeviceImage.qml",
    "PulseLogViewer": "qrc:/logs/PulseLogViewer.qml",
    "RecordingConfig": "qrc:/signal/RecordingConfig.qml",
    "RecordingStatus": "qrc:/signal/RecordingStatus.qml",
    "LocalMagnetometerStatus": "qrc:/signal/LocalMagnetometerStatus.qml"
};

var table = (function () {
    var all = Local.Actions.documents();
    for (var name in ownTable)
        all[name] = ownTable[name];
    return all;
})();

// Every screen name, for the self-test.
function names() {
    return Object.keys(table);
}

// A screen's URL from its name; a URL is returned as it is.
function url(nameOrUrl) {
    var name = String(nameOrUrl);
    return table.hasOwnProperty(name) ? table[name] : name;
}

// The screen's name from its name or URL ("qrc:/device/VariablesScreen.qml" -> "VariablesScreen").
function name(nameOrUrl) {
    var text = String(nameOrUrl);
    if (table.hasOwnProperty(text))
        return text;
    var slash = text.lastIndexOf("/");
    return text.substring(slash + 1).replace(/\.qml$/, "");
}
