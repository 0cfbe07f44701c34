// How to test a document of the program (every tst_*.qml here is its own CTest entry, run by
// vantrel-qml-tests with the program's real type registration, resources and fonts):
//
//   import QtQuick 2.15
//   import QtTest 1.15
//   import localdev 1.0          // the program's native types (Runtime, VantrelLogger, ...)
//   import VantrelTest 1.0       // VirtualLogger, TestSupport
//   import "qrc:/shell"          // Globals, DesktopApp, ... ("qrc:/device" etc. for the screens)
//
//   Item {
//       Runtime { id: runtime }  // the ids the documents reach by name
//       Globals { id: globals }
//       TestCase {
//           when: windowShown
//           Component { id: screen; VariablesScreen {} }
//           function test_x() { var s = createTemporaryObject(screen, parent); ... }
//       }
//   }
//
// A layout (DesktopApp, MobileApp) is a window of its own: create it with createTemporaryObject,
// send keys to it with TestSupport.sendKey(layout, Qt.Key_Escape). Each run has an empty
// settings database. Any binding, type or reference error in a document, and any console.warn or
// console.error, fails the test function it arrives in (or the run). A test that provokes one on
// purpose expects it with TestSupport.ignoreWarning(pattern); Qt Test's own ignoreWarning alone
// does not keep it from failing.

import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"
import "qrc:/shell/ShellLogic.js" as ShellLogic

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

    TestCase {
        id: testCase
        name: "Shell"
        when: windowShown

        property var layout: null

        function init() {
            globals.settings.advanced = false;
            globals.capturing = false;
            layout = createTemporaryObject(desktopComponent, top);
            verify(layout);
            tryVerify(function () { return layout.menuBarItem.menuBar.count >= 2; });
        }

        // An entry is enabled only while its menu is open.
        function openMenu(index) {
            var menu = layout.menuBarItem.menuBar.menuAt(index);
            menu.open();
            tryCompare(menu, "visible", true);
            return menu;
        }

        function menuTitles() {
            return layout.menuBarItem.describe().map(function (m) { return m.title; });
        }

        function itemsOf(title) {
            var menus = layout.menuBarItem.describe();
            for (var i = 0; i < menus.length; ++i) {
                if (menus[i].title === title)
                    return menus[i].items;
            }
            return null;
        }

        function test_menus_followAdvancedAtOnce() {
            compare(menuTitles(), ["&File", "&Logger"]);
            compare(itemsOf("&File"), ["&Settings", "&Open Log File", "E&xit"]);
            compare(itemsOf("&Logger"), ["&Variables", "&Flash Utility", "Today's &Round"]);

            globals.settings.advanced = true;
            tryCompare(layout.menuBarItem.menuBar, "count", 3);
            compare(menuTitles(), ["&File", "&Logger", "&Capture"]);
            compare(itemsOf("&Logger"), ["&Variables", "S&tats", "&Flash Utility", "Today's &Round"]);
            compare(itemsOf("&Capture"), ["Sta&rt", "A&bort"]);

            globals.settings.advanced = false;
            tryCompare(layout.menuBarItem.menuBar, "count", 2);
            compare(itemsOf("&Logger"), ["&Variables", "&Flash Utility", "Today's &Round"]);
        }

        function test_captureMenu_followsCapturing() {
            globals.settings.advanced = true;
            tryCompare(layout.menuBarItem.menuBar, "count", 3);
            verify(!openMenu(2).itemAt(1).enabled, "Abort");
            layout.menuBarItem.menuBar.menuAt(2).close();
            globals.capturing = true;
            tryVerify(function () { return itemsOf("&Capture") && itemsOf("&Capture")[0] === "Sto&p and Save"; });
            verify(openMenu(2).itemAt(1).enabled, "Abort");
            layout.menuBarItem.menuBar.menuAt(2).close();
            verify(layout.captureBar.visible);
            compare(findChild(layout.captureBar, "capturePoints").text, "Points: 0");
            var mark = findChild(layout.captureBar, "captureRecordMark");
            compare(mark.opacity, 1);
            tryCompare(mark, "opacity", 1 / 3, 1500, "the record mark blinks");
            tryCompare(mark, "opacity", 1, 1500);
            globals.globalTrigger("capture.abort");
            verify(!globals.capturing);
            tryVerify(function () { return itemsOf("&Capture")[0] === "Sta&rt"; });
        }

        function test_factoryMenus_comeFirstUnderLogger() {
            var tree = ShellLogic.desktopMenuTree(true, true, false, []);
            compare(tree[1].children.map(function (e) { return e.text; }),
                    ["&Init Device", "Factory Ad&min", "&Variables", "S&tats", "&Flash Utility", "Today's &Round"]);
            compare(tree[1].children.map(function (e) { return e.triggerId; }),
                    ["logger.initdevice", "logger.factoryadmin", "logger.variables", "logger.stats",
                     "logger.flashutility", "screen.round"]);
        }

        function test_screenMenus_whileOnTop() {
            var screen = layout.pushScreen(Qt.resolvedUrl("data/MenuScreen.qml"));
            verify(screen);
            tryCompare(layout.menuBarItem.menuBar, "count", 3);
            compare(menuTitles(), ["&File", "&Logger", "&Tools"]);
            compare(itemsOf("&Tools"), ["&Recalibrate"]);
            verify(layout.title.indexOf(" - Menu Screen") > 0);

            triggerSpy.clear();
            var spy = triggerSpy;
            layout.menuBarItem.menuBar.menuAt(2).itemAt(0).triggered();
            compare(spy.count, 1);
            compare(spy.signalArguments[0][0], "test.recalibrate");

            verify(layout.popScreen());
            tryCompare(layout.menuBarItem.menuBar, "count", 2);
            compare(menuTitles(), ["&File", "&Logger"]);
            compare(layout.title, Qt.application.name + " v" + Qt.application.version);
        }

        function test_escapeAndBack_popOnlyAboveHome() {
            var keys = [Qt.Key_Escape, Qt.Key_Back];
            for (var i = 0; i < keys.length; ++i) {
                compare(layout.stack.depth, 1);
                TestSupport.sendKey(layout, keys[i]);
                compare(layout.stack.depth, 1, "nothing below Home");
                verify(layout.stack.currentItem.objectName === "home");

                layout.pushScreen("LogIndexScreen");
                compare(layout.stack.depth, 2);
                TestSupport.sendKey(layout, keys[i]);
                compare(layout.stack.depth, 1);
            }
        }

        function test_navigationLocked_refusesEveryWayOut() {
            var screen = layout.pushScreen(Qt.resolvedUrl("data/MenuScreen.qml"));
            screen.navigationLocked = true;
            TestSupport.sendKey(layout, Qt.Key_Escape);
            globals.globalTrigger("screen.pop");
            compare(layout.pushScreen("LogIndexScreen"), null);
            compare(layout.showScreen("FlashUtilityScreen"), null);
            compare(layout.showDialog("Logger Variables", "VariablesScreen"), null);
            globals.globalTrigger("logger.flashutility");
            compare(layout.stack.depth, 2);
            compare(layout.stack.currentItem, screen);

            screen.navigationLocked = false;
            globals.globalTrigger("screen.pop");
            compare(layout.stack.depth, 1);
        }

        function test_triggers_openTheirScreens_data() {
            return [
                { tag: "flash utility", trigger: "logger.flashutility", depth: 2, screen: "FlashUtilityScreen" },
                { tag: "device logs", trigger: "screen.logs", depth: 2, screen: "LogIndexScreen" },
                { tag: "today's round", trigger: "screen.round", depth: 2, screen: "RoundScreen" },
                { tag: "visualization", trigger: "screen.visualization", depth: 2, screen: "EllipticalScreen" },
                { tag: "init device", trigger: "logger.initdevice", depth: 2, screen: "InitDeviceScreen" }
            ];
        }

        function test_triggers_openTheirScreens(data) {
            globals.globalTrigger(data.trigger);
            compare(layout.stack.depth, data.depth);
            var shown = layout.stack.currentItem;
            // Until a screen exists, its placeholder carries its name.
            verify(shown.objectName === data.screen || shown.screenName === data.screen,
                   "top is " + shown.objectName);
        }

        function test_dialogs_forSettingsVariablesStats_data() {
            return [
                { tag: "settings", trigger: "settings.general", title: "Software Settings", screen: "GeneralConfigScreen" },
                { tag: "variables", trigger: "logger.variables", title: "Logger Variables", screen: "VariablesScreen" },
                { tag: "stats", trigger: "logger.stats", title: "Logger Stats", screen: "StatsListView" },
                { tag: "factory admin", trigger: "logger.factoryadmin", title: "Factory Admin", screen: "FactoryAdminScreen" }
            ];
        }

        function test_dialogs_forSettingsVariablesStats(data) {
            globals.globalTrigger(data.trigger);
            compare(layout.openDialogs.length, 1);
            var dialog = layout.openDialogs[0];
            compare(dialog.title, data.title);
            tryVerify(function () { return dialog.opened; });
            verify(dialog.content.objectName === data.screen || dialog.content.screenName === data.screen);
            fuzzyCompare(dialog.width, layout.width * 0.9, 1);
            fuzzyCompare(dialog.height, layout.height * 0.9, 1);
            compare(layout.stack.depth, 1, "a dialog is not a screen on the stack");
            TestSupport.sendKey(layout, Qt.Key_Escape);
            tryCompare(layout, "openDialogs", []);
            compare(layout.stack.depth, 1);
        }

        function test_dialogOpenWhenTheLayoutGoes_closesQuietly_data() {
            return [
                { tag: "settings", trigger: "settings.general" },
                { tag: "flash utility kept open", screen: "FlashUtilityScreen" }
            ];
        }

        function test_dialogOpenWhenTheLayoutGoes_closesQuietly(data) {
            TestSupport.clearDocumentWarnings();
            if (data.trigger)
                globals.globalTrigger(data.trigger);
            else
                layout.showDialog("Flash", data.screen);
            compare(layout.openDialogs.length, 1);
            var dialog = layout.openDialogs[0];
            tryVerify(function () { return dialog.opened; });
            layout.destroy();
            layout = null;
            wait(100);
            compare(TestSupport.documentWarnings(), []);
        }

        function test_messages_successAndNeutralCloseFailureStays_data() {
            return [
                { tag: "success", positivity: 1, closes: true },
                { tag: "neutral", positivity: 0, closes: true },
                { tag: "failure", positivity: -1, closes: false }
            ];
        }

        function test_messages_successAndNeutralCloseFailureStays(data) {
            var popup = layout.messagePopup;
            layout.showMessage(data.positivity, "<b>x</b> message");
            verify(popup.visible);
            compare(popup.text, "<b>x</b> message");
            wait(1200);
            verify(popup.visible, "still shown before 1500 ms");
            if (data.closes) {
                tryCompare(popup, "visible", false, 1500);
            } else {
                wait(1000);
                verify(popup.visible, "a failure stays until dismissed");
                popup.close();
                tryCompare(popup, "visible", false);
            }
        }

        function test_messages_longTextWrapsAtSeventyPercent() {
            var popup = layout.messagePopup;
            var folder = TestSupport.tempDir() + "/not yet made/Virtual_logger_0002_Session 2";
            layout.showMessage(1, "Log saved successfully. (" + folder + ".rlog)");
            tryVerify(function () { return popup.opened; });
            layout.showMessage(1, "Log saved successfully. (" + folder + " (2).rlog)");
            var words = [];
            for (var i = 0; i < 60; ++i)
                words.push("Failure" + i);
            layout.showMessage(-1, words.join(" "));
            tryVerify(function () { return popup.opened; });
            var text = findChild(popup.contentItem, "messageText");
            verify(text.lineCount > 1, "the text wraps");
            verify(text.width <= layout.width * 0.7 + 0.5, text.width + " > 70% of " + layout.width);
            verify(popup.width <= layout.width, "the popup stays inside the window");
            // A long path has no word boundary to wrap at; shown while the popup is still open.
            layout.showMessage(1, "Saved /home/user/Documents/VantrelUtility/" + words.join("_") + ".rlog");
            verify(text.lineCount > 1, "a path wraps anywhere");
            verify(text.width <= layout.width * 0.7 + 0.5, text.width + " > 70% of " + layout.width);
            layout.showMessage(1, "Short");
            compare(text.lineCount, 1);
            verify(text.width < layout.width * 0.3, "a short message keeps its own width");
            popup.close();
        }

        function test_brokenScreen_showsPlaceholderAndReports() {
            TestSupport.ignoreWarning(new RegExp("Screen failed to load \\[screen:BrokenScreen\\]"));
            var item = layout.pushScreen(Qt.resolvedUrl("data/BrokenScreen.qml"));
            verify(item);
            compare(item.screenName, "BrokenScreen");
        }

        function test_shortcuts_captureAndFullScreen() {
            TestSupport.sendKey(layout, Qt.Key_R, Qt.ControlModifier);
            verify(globals.capturing);
            verify(layout.captureBar.visible);
            TestSupport.sendKey(layout, Qt.Key_R, Qt.ControlModifier);
            verify(!globals.capturing);

            var before = layout.visibility;
            verify(before !== Window.FullScreen);
            TestSupport.sendKey(layout, Qt.Key_Return, Qt.AltModifier);
            tryCompare(layout, "visibility", Window.FullScreen);
            TestSupport.sendKey(layout, Qt.Key_Return, Qt.AltModifier);
            tryVerify(function () { return layout.visibility !== Window.FullScreen; });
        }

        function test_navigatingMenuEntries_disabledWhileLocked() {
            var screen = layout.pushScreen(Qt.resolvedUrl("data/MenuScreen.qml"));
            tryCompare(layout.menuBarItem.menuBar, "count", 3);
            var logger = openMenu(1);
            verify(logger.itemAt(0).enabled);
            screen.navigationLocked = true;
            verify(!logger.itemAt(0).enabled, "Variables would open a dialog");
            logger.close();
            verify(openMenu(2).itemAt(0).enabled, "the screen's own entries stay");
            layout.menuBarItem.menuBar.menuAt(2).close();
            screen.navigationLocked = false;
        }

        function test_closingWhileLocked_asksFirst() {
            var screen = layout.pushScreen(Qt.resolvedUrl("data/MenuScreen.qml"));
            screen.navigationLocked = true;
            layout.close();
            tryCompare(layout.quitConfirmation, "opened", true);
            verify(layout.visible, "the window stays until the question is answered");
            layout.quitConfirmation.reject();
            tryCompare(layout.quitConfirmation, "visible", false);
            verify(layout.visible);
            screen.navigationLocked = false;
        }

        function test_logPanel_followsShowLog() {
            var panel = findChild(layout.contentItem, "logPanel");
            verify(panel);
            verify(!panel.active);
            globals.settings.showLog = true;
            verify(panel.active);
            tryCompare(panel, "status", Loader.Ready);
            globals.settings.showLog = false;
            verify(!panel.visible);
        }

        function test_home_sourceChooserAndButtons() {
            var home = layout.stack.currentItem;
            var chooser = findChild(home, "dataSourceChooser");
            verify(!chooser.visible);
            globals.settings.advanced = true;
            verify(chooser.visible);
            compare(chooser.currentText, "Serial");
            verify(findChild(home, "visualizationButton").visible);
            chooser.currentIndex = 0;
            compare(globals.settings.dataSource, "None");
            compare(findChild(home, "dataSourceConfig").screenName, "");
            chooser.currentIndex = 2;
            compare(globals.settings.dataSource, "Recording Playback");
            compare(findChild(home, "dataSourceConfig").screenName, "RecordingConfig");
            compare(findChild(home, "dynamicStatusRect").screenName, "RecordingStatus");
            chooser.currentIndex = 1;
            compare(globals.settings.dataSource, "Serial");

            var buttons = [["variablesButton", "logger.variables"], ["visualizationButton", "screen.visualization"],
                           ["deviceLogsButton", "screen.logs"]];
            for (var i = 0; i < buttons.length; ++i) {
                triggerSpy.clear();
                findChild(home, buttons[i][0]).clicked();
                compare(triggerSpy.signalArguments[0][0], buttons[i][1]);
                layout.stack.popToHome();
                for (var j = 0; j < layout.openDialogs.length; ++j)
                    layout.openDialogs[j].close();
                tryCompare(layout, "openDialogs", []);
            }
            verify(!findChild(home, "factoryAdminButton").visible, "not a factory build");
        }

        SignalSpy {
            id: triggerSpy
            target: globals
            signalName: "globalTrigger"
        }
    }
}
