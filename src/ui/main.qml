import QtQuick 2.15
import localdev 1.0
import shell 1.0
import "qrc:/shell/Screens.js" as Screens

// The root: the runtime services, the global object, and the layout for this build.
Item {
    id: root

    property bool ready: false
    // The command line (file, port, screen), when the program was started with one.
    readonly property var startup: typeof startupOptions === "undefined" ? ({}) : startupOptions
    readonly property bool layoutReady: layoutLoader.status === Loader.Ready && layoutLoader.item !== null
    readonly property var layout: layoutLoader.item

    Runtime {
        id: runtime
        Component.onCompleted: root.ready = true
    }

    Globals {
        id: globals
    }

    Loader {
        id: layoutLoader
        asynchronous: true
        active: root.ready
        source: runtime.isMobile ? "qrc:/shell/MobileApp.qml" : "qrc:/shell/DesktopApp.qml"
        // The command line applies once start-up has finished; a download of new sessions asked
        // for before the layout was there (a logger plugged in at start) opens now.
        onLoaded: Qt.callLater(function () {
            layoutLoader.item.applyStartup(root.startup);
            if (globals.newSessionsWanted && globals.logScreensOpen === 0)
                globals.downloadNewSessions();
            else if (globals.newSessionsWanted)
                globals.newSessionsOpenedScreen = false; // the command line opened Device Logs
        })
    }

    // Creates every screen once (or its placeholder) and destroys it again. The list of problems
    // is empty when all of them could be made; document warnings are counted by the program.
    function runSelfTest() {
        var problems = [];
        var names = Screens.names();
        for (var i = 0; i < names.length; ++i) {
            var item = layoutLoader.item.createForSelfTest(names[i]);
            if (!item)
                problems.push(names[i]);
            else
                item.destroy();
        }
        console.log("Self-test created " + (names.length - problems.length) + " of " + names.length + " screens");
        return problems;
    }
}
