.pragma library
// Where each screen's document lives. The shell creates screens by these names; a document that
// does not exist yet is shown as a placeholder page with the screen's name.

var table = {
    "Home": "qrc:/shell/Home.qml",
    "Placeholder": "qrc:/shell/Placeholder.qml",
    "GeneralConfigScreen": "qrc:/device/GeneralConfigScreen.qml",
    "HardwareConfigScreen": "qrc:/device/HardwareConfigScreen.qml",
    "VariablesScreen": "qrc:/device/VariablesScreen.qml",
    "StatsListView": "qrc:/device/StatsListView.qml",
    "SerialConfig": "qrc:/device/SerialConfig.qml",
    "SerialDeviceStatus": "qrc:/device/SerialDeviceStatus.qml",
    "SerialDeviceImage": "qrc:/device/SerialDeviceImage.qml",
    "FlashUtilityScreen": "qrc:/firmware/FlashUtilityScreen.qml",
    "FactoryAdminScreen": "qrc:/factory/FactoryAdminScreen.qml",
    "InitDeviceScreen": "qrc:/factory/InitDeviceScreen.qml",
    "LogIndexScreen": "qrc:/logs/LogIndexScreen.qml",
    "PulseLogViewer": "qrc:/logs/PulseLogViewer.qml",
    "EllipticalScreen": "qrc:/signal/EllipticalScreen.qml",
    "RecordingConfig": "qrc:/signal/RecordingConfig.qml",
    "RecordingStatus": "qrc:/signal/RecordingStatus.qml",
    "LocalMagnetometerStatus": "qrc:/signal/LocalMagnetometerStatus.qml"
};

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
