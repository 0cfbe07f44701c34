import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"
import "qrc:/shell/ShellLogic.js" as ShellLogic

// The table of actions drives both layouts: every row that opens a screen opens it there, every
// --screen name opens its screen, and the menus it builds keep their mnemonics apart.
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

    Component {
        id: desktopComponent
        DesktopApp {}
    }

    Component {
        id: mobileComponent
        MobileApp {}
    }

    TestCase {
        name: "ActionTable"
        when: windowShown

        function layouts() {
            return [
                { name: "desktop", component: desktopComponent, phone: false },
                { name: "phone", component: mobileComponent, phone: true }
            ];
        }

        function handledOn(row, phone) {
            return row.layouts === Actions.Layouts_Both
                || row.layouts === (phone ? Actions.Layouts_Phone : Actions.Layouts_Desktop);
        }

        // The screen a layout shows after a trigger: the open dialog's, else the top of the stack.
        function shownScreen(layout) {
            var dialogs = layout.openDialogs || [];
            var item = dialogs.length > 0 ? dialogs[dialogs.length - 1].content : layout.stack.currentItem;
            return item.screenName !== undefined ? item.screenName : item.objectName;
        }

        function openingRows() {
            return Actions.entries.filter(function (row) { return row.screen !== ""; });
        }

        function test_everyScreenRow_opensItsScreen_data() {
            var data = [];
            layouts().forEach(function (l) {
                openingRows().forEach(function (row) {
                    if (handledOn(row, l.phone))
                        data.push({ tag: l.name + " " + row.triggerId, layout: l, row: row });
                });
            });
            return data;
        }

        // The phone shows the logger's stats in its information drawer.
        function opensInfoDrawer(layout, row, phone) {
            if (!phone || row.triggerId !== "logger.stats")
                return false;
            tryCompare(layout.infoDrawer, "position", 1);
            verify(findChild(layout.infoDrawer.contentItem, "StatsListView") !== null);
            return true;
        }

        function test_everyScreenRow_opensItsScreen(data) {
            var layout = createTemporaryObject(data.layout.component, top);
            // A screen pushed first shows whether the trigger clears the stack or pushes onto it.
            layout.pushScreen("Placeholder", { screenName: "Before" });
            globals.globalTrigger(data.row.triggerId);
            if (opensInfoDrawer(layout, data.row, data.layout.phone)) {
                compare(layout.stack.depth, 2);
                return;
            }
            compare(shownScreen(layout), data.row.screen);
            var pushed = data.layout.phone || data.row.opening === Actions.Opening_Push;
            // A desktop dialog leaves the stack as it was; showing a screen clears the stack first.
            compare(layout.stack.depth, pushed ? 3 : 2);
            var dialog = !data.layout.phone && data.row.opening === Actions.Opening_Dialog;
            if (dialog)
                compare(layout.openDialogs[0].title, data.row.dialogTitle);
            var top = layout.stack.currentItem;
            compare(top.screenName !== undefined ? top.screenName : top.objectName,
                    dialog ? "Before" : data.row.screen);
        }

        function test_stackRows_popAndGoHome_data() {
            return layouts().map(function (l) { return { tag: l.name, layout: l }; });
        }

        function test_stackRows_popAndGoHome(data) {
            var layout = createTemporaryObject(data.layout.component, top);
            for (var i = 0; i < 3; ++i)
                layout.pushScreen("Placeholder", { screenName: "Screen" + i });
            globals.globalTrigger("screen.pop");
            compare(layout.stack.depth, 3);
            compare(shownScreen(layout), "Screen1");
            globals.globalTrigger("screen.home");
            compare(layout.stack.depth, 1);
            compare(shownScreen(layout), "home");
        }

        function test_screenNames_openTheirScreens_data() {
            var data = [];
            layouts().forEach(function (l) {
                Actions.entries.forEach(function (row) {
                    if (row.screenName !== "" && handledOn(row, l.phone))
                        data.push({ tag: l.name + " --screen " + row.screenName, layout: l, row: row });
                });
            });
            return data;
        }

        function test_screenNames_openTheirScreens(data) {
            var layout = createTemporaryObject(data.layout.component, top);
            layout.applyStartup({ screen: data.row.screenName });
            if (data.row.opening === Actions.Opening_Home) {
                compare(shownScreen(layout), "home");
                return;
            }
            if (opensInfoDrawer(layout, data.row, data.layout.phone))
                return;
            compare(shownScreen(layout), data.row.screen);
        }

        // Every mnemonic letter, lower case, of a menu's entries (the drawer's and the menu bar's).
        function mnemonic(text) {
            var match = /&([^&])/.exec(String(text).replace(/&&/g, ""));
            return match ? match[1].toLowerCase() : "";
        }

        function test_menus_neverShareAMnemonic_data() {
            var data = [];
            [false, true].forEach(function (capturing) {
                data.push({ tag: "desktop" + (capturing ? " capturing" : ""),
                            tree: ShellLogic.desktopMenuTree(true, true, capturing, []) });
                data.push({ tag: "drawer" + (capturing ? " capturing" : ""),
                            tree: ShellLogic.mobileMenuTree(true, true, capturing, true) });
            });
            return data;
        }

        function test_menus_neverShareAMnemonic(data) {
            var menus = [{ text: "menu bar", children: data.tree }].concat(data.tree);
            menus.forEach(function (menu) {
                var seen = {};
                menu.children.forEach(function (e) {
                    var key = mnemonic(e.text);
                    if (key === "")
                        return;
                    verify(!seen.hasOwnProperty(key),
                           menu.text + ": " + e.text + " and " + seen[key] + " share Alt+" + key.toUpperCase());
                    seen[key] = e.text;
                });
            });
        }

        function test_desktopMenus_showTheirShortcuts() {
            globals.settings.advanced = true;
            var layout = createTemporaryObject(desktopComponent, top);
            tryCompare(layout.menuBarItem.menuBar, "count", 3);
            var capture = layout.menuBarItem.menuBar.menuAt(2);
            capture.open();
            tryCompare(capture, "visible", true);
            var label = findChild(capture.itemAt(0), "menuShortcut_capture.startstop");
            verify(label && label.visible);
            compare(label.text, "Ctrl+R");
            var abortLabel = findChild(capture.itemAt(1), "menuShortcut_capture.abort");
            verify(abortLabel && !abortLabel.visible, "an entry without a shortcut shows none");
            verify(label.x > capture.itemAt(0).contentItem.x + capture.itemAt(0).contentItem.implicitWidth,
                   "the shortcut stands right of the entry's text");
            capture.close();
            globals.settings.advanced = false;
        }
    }
}
