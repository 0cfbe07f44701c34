import QtQml 2.15

// The user's settings, stored as one JSON record. Each field's change raises settingsChanged.
// Maps are replaced, not edited in place (use updateMap), so that their change is noticed.
QtObject {
    id: settings

    property string dataSource: "Serial"
    property bool advanced: false
    property bool showLog: false
    property string temperatureUnit: "Fahrenheit"
    property string volumeUnit: "Gallons"
    property string autoClockSyncMode: runtime.isFactoryBuild ? "Never" : "Always"
    property int autoClockSyncAskSeconds: 1800
    property var serialSettings: ({ port: "", baud: 115200 })
    property var recordingSettings: ({ filename: "", playbackRate: 400, forceRate: false })
    property var logSettings: ({ folder: runtime.defaultLogFolder() })
    property var flashSettings: ({ folder: runtime.defaultFlashFolder() })
    // The office store's address (a libpq connection string, URI or "service=NAME"); empty: none.
    // Never a password: that stays in libpq's password file or service file.
    property var storeSettings: ({ address: "" })
    // The export dialog's last choices (see ExportDialog's rememberedChoices).
    property var exportSettings: ({})

    readonly property var fieldNames: ["dataSource", "advanced", "showLog", "temperatureUnit", "volumeUnit",
        "autoClockSyncMode", "autoClockSyncAskSeconds", "serialSettings", "recordingSettings",
        "logSettings", "flashSettings", "storeSettings", "exportSettings"]
    readonly property var mapFieldNames: ["serialSettings", "recordingSettings", "logSettings", "flashSettings",
        "storeSettings", "exportSettings"]

    signal settingsChanged()
    // Raised by save(); the owner writes the record to the store.
    signal saveRequested()

    onDataSourceChanged: settingsChanged()
    onAdvancedChanged: settingsChanged()
    onShowLogChanged: settingsChanged()
    onTemperatureUnitChanged: settingsChanged()
    onVolumeUnitChanged: settingsChanged()
    onAutoClockSyncModeChanged: settingsChanged()
    onAutoClockSyncAskSecondsChanged: settingsChanged()
    onSerialSettingsChanged: settingsChanged()
    onRecordingSettingsChanged: settingsChanged()
    onLogSettingsChanged: settingsChanged()
    onFlashSettingsChanged: settingsChanged()
    onStoreSettingsChanged: settingsChanged()
    onExportSettingsChanged: settingsChanged()

    function save() {
        saveRequested();
    }

    // Takes each field that other defines. Maps are deep copies (flashSettings is taken as it
    // is); a stored map that lacks a key keeps that key's current value.
    function copy(other) {
        if (!other)
            return;
        for (var i = 0; i < fieldNames.length; ++i) {
            var name = fieldNames[i];
            var value = other[name];
            if (value === undefined || value === null)
                continue;
            try {
                if (mapFieldNames.indexOf(name) < 0) {
                    settings[name] = value;
                } else if (name === "flashSettings") {
                    settings[name] = value;
                } else {
                    var merged = JSON.parse(JSON.stringify(settings[name] || {}));
                    var taken = JSON.parse(JSON.stringify(value));
                    for (var key in taken)
                        merged[key] = taken[key];
                    settings[name] = merged;
                }
            } catch (e) {
                // A stored value of the wrong type keeps the field as it was.
                console.log("Setting ignored [field:" + name + " error:" + e + "]");
            }
        }
    }

    // Back to the defaults of a new record.
    function reset() {
        var component = Qt.createComponent("Settings.qml");
        var defaults = component.createObject(null);
        copy(defaults);
        defaults.destroy();
    }

    // Replaces one key of a map field, so that the change is noticed and saved.
    function updateMap(name, changes) {
        var map = JSON.parse(JSON.stringify(settings[name] || {}));
        for (var key in changes)
            map[key] = changes[key];
        settings[name] = map;
    }

    // The record as it is stored.
    function toJson() {
        var record = {};
        for (var i = 0; i < fieldNames.length; ++i)
            record[fieldNames[i]] = settings[fieldNames[i]];
        return record;
    }
}
