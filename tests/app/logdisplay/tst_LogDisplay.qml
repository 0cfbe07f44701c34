import QtQuick 2.15
import QtQuick.Controls.Material 2.15
import QtTest 1.15
import localdev 1.0

// The log panel document with stand-ins for the global objects it expects around it.
Item {
    id: root

    width: 400
    height: 200

    QtObject {
        id: globals
        property real pixelScale: 3
    }

    QtObject {
        id: runtime
        function loadFileAsString(name) {
            var request = new XMLHttpRequest();
            request.open("GET", "qrc:/" + name.replace(/^:\/?/, ""), false);
            request.send();
            return request.responseText;
        }
    }

    LogBuffer {
        id: log
    }

    Loader {
        id: loader
        anchors.fill: parent
        active: false
        source: "qrc:/shell/LogDisplay.qml"
    }

    TestCase {
        name: "LogDisplay"
        when: windowShown

        property var result
        property bool answered: false

        function findView(item) {
            for (var i = 0; i < item.children.length; ++i) {
                var child = item.children[i];
                if (child.runJavaScript !== undefined)
                    return child;
                var found = findView(child);
                if (found)
                    return found;
            }
            return null;
        }

        function evaluate(view, script) {
            answered = false;
            view.runJavaScript(script, function (value) { result = value; answered = true; });
            tryVerify(function () { return answered; }, 10000, "no answer to " + script);
            return result;
        }

        // Generous limits: on a loaded two-core machine the web engine's first page can take this long.
        function waitLoaded(view) {
            tryVerify(function () { return !view.loading && view.loadProgress === 100; }, 60000);
            // The page's script is there once the document is.
            tryVerify(function () { return evaluate(view, "typeof writeEscaped") === "function"; }, 60000);
        }

        function init() {
            loader.active = true;
            tryVerify(function () { return loader.status === Loader.Ready; });
        }

        function cleanup() {
            loader.active = false;
        }

        function test_pane_isGreyWithScaledPadding() {
            var pane = loader.item;
            verify(pane.clip);
            compare(pane.leftPadding, 3);
            compare(pane.rightPadding, 3);
            compare(pane.topPadding, 6);
            compare(pane.bottomPadding, 6);
            compare(pane.Material.background, Material.color(Material.Grey, Material.Shade900));
        }

        function test_logMessages_appearAsLines() {
            var view = findView(loader.item);
            verify(view);
            waitLoaded(view);
            log.logMessageSlot(0, "00000001.50 [Debug]: first <i>line</i>");
            log.logMessageSlot(1, "00000002.00 [Warn ]: 'second'\nwith break");
            tryVerify(function () { return evaluate(view, "document.body.children.length") === 2; }, 10000);
            compare(evaluate(view, "document.body.children[0].textContent"), "00000001.50 [Debug]: first <i>line</i>");
            compare(evaluate(view, "document.body.children[1].textContent"), "00000002.00 [Warn ]: 'second'\nwith break");
        }

        function test_clear_reloadsAnEmptyPage() {
            var view = findView(loader.item);
            waitLoaded(view);
            log.logMessageSlot(0, "before clear");
            tryVerify(function () { return evaluate(view, "document.body.children.length") === 1; }, 10000);
            loader.item.clear();
            waitLoaded(view);
            // Until the reload has begun the old page still answers: wait for the new, empty one.
            tryVerify(function () {
                return evaluate(view, "typeof writeEscaped === 'function' && document.body.children.length") === 0;
            }, 60000);
        }
    }
}
