import QtQml 2.15
import QtQuick.LocalStorage 2.15

// The settings store: one table of named JSON values in the UI's local database. Values are
// bound as parameters, never joined into the statement.
QtObject {
    id: storage

    property var db: null

    function init() {
        db = LocalStorage.openDatabaseSync("Tarvens", "1.0", "variables", 1000000);
        db.transaction(function (tx) {
            tx.executeSql("CREATE TABLE IF NOT EXISTS variable(name TEXT PRIMARY KEY, value TEXT)");
        });
    }

    // The parsed value, or null when there is no row or its text is not JSON.
    function getItem(name) {
        var result = null;
        db.readTransaction(function (tx) {
            var rows = tx.executeSql("SELECT value FROM variable WHERE name = ?", [name]).rows;
            if (rows.length > 0) {
                try {
                    result = JSON.parse(rows.item(0).value);
                } catch (e) {
                    console.log("Stored value is not JSON [name:" + name + "]");
                    result = null;
                }
            }
        });
        return result;
    }

    function setItem(name, value) {
        db.transaction(function (tx) {
            tx.executeSql("INSERT INTO variable(name, value) VALUES(?, ?) "
                          + "ON CONFLICT(name) DO UPDATE SET value = excluded.value",
                          [name, JSON.stringify(value)]);
        });
    }

    function clear() {
        db.transaction(function (tx) {
            tx.executeSql("DROP TABLE IF EXISTS variable");
            tx.executeSql("CREATE TABLE IF NOT EXISTS variable(name TEXT PRIMARY KEY, value TEXT)");
        });
    }
}
