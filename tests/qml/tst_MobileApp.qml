import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// The phone layout: header, drawers, dialogs as pushed screens, Back.
Item {
    id: top

    Runtime {
        id: runtime
    }

    Globals {
        id: globals
    }

    Component {
        id: mobileComponent
        MobileApp {}
    }

    TestCase {
        name: "MobileApp"
        when: windowShown

        property var layout: null

        function init() {
            globals.settings.advanced = false;
            layout = createTemporaryObject(mobileComponent, top);
            verify(layout);
        }

        function drawerTexts(category) {
            var tree = layout.menuTree;
            for (var i = 0; i < tree.length; ++i) {
                if (tree[i].text === category)
                    return tree[i].children.map(function (e) { return e.text + (e.enabled === false ? " (off)" : ""); });
            }
            return null;
        }

        function test_window_andHeader() {
            compare(layout.width, 480);
            compare(layout.height, 720);
            compare(layout.title, Qt.application.name + " v" + Qt.application.version);
            compare(findChild(layout.headerBar, "headerTitle").text, Qt.application.name);
            verify(findChild(layout.headerBar, "headerMenuButton").visible);
            verify(!findChild(layout.headerBar, "headerInfoButton").visible, "no logger connected");
            verify(!findChild(layout.headerBar, "headerPhase").visible, "the detector is not running");
        }

        function test_menuDrawer_entriesFollowConnectionAndAdvanced() {
            compare(layout.menuTree.map(function (c) { return c.text; }), ["Settings", "Logger"]);
            compare(drawerTexts("Logger"), ["&Variables (off)", "S&tats (off)", "&Flash Utility", "Today's &Round"]);
            globals.settings.advanced = true;
            compare(layout.menuTree.map(function (c) { return c.text; }), ["Settings", "Logger", "Capture"]);
            compare(drawerTexts("Capture"), ["Sta&rt", "A&bort (off)"]);
        }

        function test_menuDrawer_choosingClosesAndRaises() {
            layout.menuDrawer.open();
            tryCompare(layout.menuDrawer, "position", 1);
            var item = findChild(layout.menuDrawer.contentItem, "drawerItem_logger.flashutility");
            verify(item);
            mouseClick(item);
            tryCompare(layout.menuDrawer, "position", 0);
            compare(layout.stack.depth, 2);
            var shown = layout.stack.currentItem;
            // The screen itself, or its placeholder until it exists.
            verify(shown.objectName === "FlashUtilityScreen" || shown.screenName === "FlashUtilityScreen");
            compare(findChild(layout.headerBar, "headerTitle").text,
                    shown.objectName === "FlashUtilityScreen" ? "Flash Utility" : "FlashUtilityScreen");
        }

        function test_dialogs_arePushedScreens() {
            var item = layout.showDialog("Software Settings", "GeneralConfigScreen");
            verify(item);
            compare(layout.stack.depth, 2);
            globals.globalTrigger("logger.stats");
            tryCompare(layout.infoDrawer, "position", 1);
            compare(layout.stack.depth, 2, "stats open the information drawer");
        }

        function test_header_showsTitlesAsPlainText() {
            var screen = layout.pushScreen(Qt.resolvedUrl("data/MenuScreen.qml"));
            screen.headerTitle = "<b>x</b> <img src=y>";
            var title = findChild(layout.headerBar, "headerTitle");
            compare(title.text, "<b>x</b> <img src=y>");
            compare(title.textFormat, Text.PlainText);
            screen.hideMenu = true;
            verify(!findChild(layout.headerBar, "headerMenuButton").visible);
        }

        function test_back_popsOnlyAboveHome() {
            TestSupport.sendKey(layout, Qt.Key_Back);
            compare(layout.stack.depth, 1);
            layout.pushScreen("VariablesScreen");
            TestSupport.sendKey(layout, Qt.Key_Back);
            compare(layout.stack.depth, 1);
        }
    }
}
