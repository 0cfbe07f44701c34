import QtQuick 2.15
import QtQuick.LocalStorage 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// A settings database that is damaged or cannot be written: the program runs on its defaults,
// says so once, and a damaged file is kept aside while a new database takes its place.
Item {
    id: top

    Runtime {
        id: runtime
    }

    Component {
        id: storageComponent
        Storage {}
    }

    Component {
        id: globalsComponent
        Globals {}
    }

    SignalSpy {
        id: problemSpy
        signalName: "problem"
    }

    SignalSpy {
        id: messageSpy
        signalName: "globalMessage"
    }

    TestCase {
        name: "SettingsStore"
        when: windowShown

        readonly property string garbage: "this was a settings database once\n"

        function damage(databaseName) {
            var file = runtime.localDatabaseFile(databaseName);
            verify(TestSupport.makeFolder(runtime.parentFolder(file)));
            verify(TestSupport.writeFile(file, garbage));
            return file;
        }

        function storeNamed(databaseName) {
            var store = createTemporaryObject(storageComponent, top, { name: databaseName });
            problemSpy.clear();
            problemSpy.target = store;
            store.init();
            return store;
        }

        // The program's own database, damaged before the first Globals opens it.
        function test_damagedDatabase_isMovedAsideAndSaidOnceWhenTheLayoutShows() {
            var file = damage("Tarvens");
            var g = createTemporaryObject(globalsComponent, top);
            messageSpy.clear();
            messageSpy.target = g;
            compare(g.settings.dataSource, "Serial", "the defaults");
            compare(messageSpy.count, 0, "nothing shows messages yet");
            g.layoutShown();
            compare(messageSpy.count, 1);
            compare(messageSpy.signalArguments[0][0], Globals.Failure);
            verify(messageSpy.signalArguments[0][1].indexOf(file + ".damaged") >= 0,
                   messageSpy.signalArguments[0][1]);
            compare(TestSupport.readFile(file + ".damaged"), garbage, "the damaged file is kept as it was");

            // The new database keeps what is saved from now on, and nothing more is said.
            g.settings.volumeUnit = "Liters";
            compare(g.storage.getItem("settings").volumeUnit, "Liters");
            g.layoutShown();
            compare(messageSpy.count, 1);
        }

        function test_damagedDatabase_replacesAnEarlierDamagedCopy() {
            var file = damage("Twice");
            verify(TestSupport.writeFile(file + ".damaged", "older"));
            var store = storeNamed("Twice");
            compare(problemSpy.count, 1);
            compare(TestSupport.readFile(file + ".damaged"), garbage);
            verify(store.setItem("x", { a: 1 }));
            compare(store.getItem("x"), { a: 1 });
        }

        // A database whose table cannot take a row: every save fails, and it is said once.
        function test_unwritableDatabase_runsOnDefaultsAndSaysItOnce() {
            var db = LocalStorage.openDatabaseSync("Unwritable", "1.0", "variables", 1000000);
            db.transaction(function (tx) {
                tx.executeSql("CREATE VIEW IF NOT EXISTS variable AS SELECT 'settings' AS name, '{\"advanced\":true}' AS value");
            });
            var store = storeNamed("Unwritable");
            compare(problemSpy.count, 0, "it opens and reads");
            compare(store.getItem("settings"), { advanced: true });
            verify(!store.setItem("settings", { advanced: false }));
            compare(problemSpy.count, 1);
            verify(String(problemSpy.signalArguments[0][0]).indexOf("Settings cannot be saved") === 0,
                   problemSpy.signalArguments[0][0]);
            verify(!store.setItem("settings", { advanced: false }));
            store.clear();
            compare(problemSpy.count, 1, "said once");
            compare(store.getItem("settings"), { advanced: true });
        }

        function test_soundDatabase_isLeftAlone() {
            var first = storeNamed("Sound");
            verify(first.setItem("k", "v"));
            var file = runtime.localDatabaseFile("Sound");
            var again = storeNamed("Sound");
            compare(problemSpy.count, 0);
            verify(!TestSupport.fileExists(file + ".damaged"));
            compare(again.getItem("k"), "v");
        }
    }
}
