import QtQml 2.15
import QtQuick.LocalStorage 2.15

// The settings store: one table of named JSON values in the UI's local database. Values are
// bound as parameters, never joined into the statement. A damaged database is moved aside and a
// new one started; one that cannot be used or written leaves the program on its defaults. Either
// is said once, through problem().
QtObject {
    id: storage

    property string name: "Tarvens"
    property var db: null
    property bool problemReported: false

    signal problem(string message)

    function report(message) {
        console.log("Settings store: " + message);
        if (problemReported)
            return;
        problemReported = true;
        problem(message);
    }

    function init() {
        var prepared = runtime.prepareLocalDatabase(name);
        if (prepared.problem !== "") {
            report(prepared.problem + " Settings will not be saved.");
            return;
        }
        if (prepared.movedTo !== "")
            report("The settings database was damaged. It was moved aside to " + prepared.movedTo
                   + " and a new one started, with the default settings.");
        try {
            db = LocalStorage.openDatabaseSync(name, "1.0", "variables", 1000000);
            db.transaction(function (tx) {
                tx.executeSql("CREATE TABLE IF NOT EXISTS variable(name TEXT PRIMARY KEY, value TEXT)");
            });
        } catch (e) {
            db = null;
            report("The settings database cannot be opened (" + e.message + "). Settings will not be saved.");
        }
    }

    // The parsed value, or null when there is no row or its text is not JSON.
    function getItem(key) {
        if (db === null)
            return null;
        var result = null;
        try {
            db.readTransaction(function (tx) {
                var rows = tx.executeSql("SELECT value FROM variable WHERE name = ?", [key]).rows;
                if (rows.length === 0)
                    return;
                try {
                    result = JSON.parse(rows.item(0).value);
                } catch (e) {
                    console.log("Stored value is not JSON [name:" + key + "]");
                }
            });
        } catch (e) {
            console.log("Stored value cannot be read [name:" + key + "]: " + e.message);
            result = null;
        }
        return result;
    }

    // True when the value was written.
    function setItem(key, value) {
        if (db === null)
            return false;
        try {
            db.transaction(function (tx) {
                tx.executeSql("INSERT INTO variable(name, value) VALUES(?, ?) "
                              + "ON CONFLICT(name) DO UPDATE SET value = excluded.value",
                              [key, JSON.stringify(value)]);
            });
            return true;
        } catch (e) {
            report("Settings cannot be saved (" + e.message + ").");
            return false;
        }
    }

    function clear() {
        if (db === null)
            return;
        try {
            db.transaction(function (tx) {
                tx.executeSql("DROP TABLE IF EXISTS variable");
                tx.executeSql("CREATE TABLE IF NOT EXISTS variable(name TEXT PRIMARY KEY, value TEXT)");
            });
        } catch (e) {
            report("Settings cannot be saved (" + e.message + ").");
        }
    }
}
