import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// The desktop's menu keys with a logger connected: Alt and a letter opens a menu, and no key
// reaches an entry of a closed menu; above all none puts the logger into its bootloader.
Item {
    id: top
    width: 400
    height: 300

    Runtime {
        id: runtime
    }

    Globals {
        id: globals
    }

    VirtualLogger {
        id: logger
    }

    Component {
        id: desktopComponent
        DesktopApp {}
    }

    Component {
        id: mobileComponent
        MobileApp {}
    }

    TestCase {
        name: "MenuKeys"
        when: windowShown

        property var layout: null

        function initTestCase() {
            verify(logger.start(), logger.lastError);
            globals.settings.dataSource = "Serial";
            globals.settings.updateMap("serialSettings", { port: logger.portPath });
            tryCompare(globals.vantrelLogger.firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 15000);
        }

        function show(component) {
            layout = createTemporaryObject(component, top);
            layout.requestActivate();
            tryVerify(function () { return layout.active; });
            waitForRendering(layout.contentItem);
        }

        function init() {
            show(desktopComponent);
            tryVerify(function () { return layout.menuBarItem.menuBar.count >= 2; });
        }

        function openMenus() {
            if (!layout.menuBarItem)
                return layout.menuDrawer.visible ? ["drawer"] : [];
            var bar = layout.menuBarItem.menuBar;
            var open = [];
            for (var i = 0; i < bar.count; ++i) {
                if (bar.menuAt(i).visible)
                    open.push(bar.menuAt(i).title);
            }
            return open;
        }

        function closeMenus() {
            if (!layout.menuBarItem) {
                layout.menuDrawer.close();
                tryVerify(function () { return !layout.menuDrawer.visible; });
                return;
            }
            var bar = layout.menuBarItem.menuBar;
            for (var i = 0; i < bar.count; ++i)
                bar.menuAt(i).close();
            tryVerify(function () { return openMenus().length === 0; });
        }

        function leftAlone(what) {
            compare(globals.vantrelLogger.targetOperatingMode, VantrelLogger.OperatingMode_Firmware, what);
            compare(layout.stack.depth, 1, what + ": no screen opened");
            compare((layout.openDialogs || []).length, 0, what + ": no dialog opened");
        }

        function test_altLetter_opensItsMenu_data() {
            return [
                { tag: "Alt+L", key: Qt.Key_L, menu: "&Logger" },
                { tag: "Alt+F", key: Qt.Key_F, menu: "&File" }
            ];
        }

        function test_altLetter_opensItsMenu(data) {
            TestSupport.sendKey(layout, data.key, Qt.AltModifier);
            tryVerify(function () { return openMenus().length > 0; }, 2000, "a menu opens");
            compare(openMenus(), [data.menu]);
            wait(200);
            leftAlone(data.tag);
            closeMenus();
        }

        // Every Alt+letter with the menus closed, the advanced menus included: a menu may open,
        // nothing else happens; on a phone the drawer's entries are the menus.
        function test_noAltLetter_reachesAClosedMenusEntry_data() {
            return [{ tag: "desktop", component: desktopComponent }, { tag: "phone", component: mobileComponent }];
        }

        function test_noAltLetter_reachesAClosedMenusEntry(data) {
            globals.settings.advanced = true;
            if (data.component !== desktopComponent)
                show(data.component);
            tryCompare(layout.menuTree, "length", 3);
            for (var key = Qt.Key_A; key <= Qt.Key_Z; ++key) {
                var name = "Alt+" + String.fromCharCode(key);
                TestSupport.sendKey(layout, key, Qt.AltModifier);
                wait(50);
                verify(openMenus().length <= 1, name + " opened " + openMenus());
                closeMenus();
                leftAlone(name);
                verify(!globals.capturing, name + " started a capture");
            }
            wait(300);
            leftAlone("after every key");
            globals.settings.advanced = false;
        }
    }
}
