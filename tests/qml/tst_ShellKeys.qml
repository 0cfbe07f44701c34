import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// The desktop's keyboard: Return and Enter press the focused button; Escape closes an open menu
// (opened with the mouse or with Alt) or a combo box's list first, then the dialog, then the
// screen, one at a time.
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
        name: "ShellKeys"
        when: windowShown

        property var layout: null
        property string folder: ""

        function init() {
            folder = TestSupport.tempDir();
            layout = createTemporaryObject(desktopComponent, top);
            layout.requestActivate();
            tryVerify(function () { return layout.active; });
        }

        function key(code, modifiers) {
            TestSupport.sendKey(layout, code, modifiers || Qt.NoModifier);
        }

        // The viewer of a small log over Home, with its export dialog open.
        function openExportDialog() {
            verify(TestSupport.writeEntriesLog(folder + "/day.rlog", [[1709251200, 5], [1709251800, 7]], {}));
            var viewer = layout.openLogFile(folder + "/day.rlog");
            verify(viewer);
            compare(layout.stack.depth, 2);
            var dialog = viewer.exportLog();
            tryCompare(dialog, "opened", true);
            waitForItemPolished(findChild(dialog.contentItem, "exportColumn"));
            return dialog;
        }

        // Dialogs are destroyed once closed: whether one closed is kept here.
        function watchClosing(dialog) {
            var watch = { closed: false };
            dialog.closed.connect(function () { watch.closed = true; });
            return watch;
        }

        function settingsDialog() {
            globals.globalTrigger("settings.general");
            compare(layout.openDialogs.length, 1);
            var dialog = layout.openDialogs[0];
            tryCompare(dialog, "opened", true);
            return dialog;
        }

        function test_enter_pressesTheFocusedButton_data() {
            return [
                { tag: "Return on a dialog's Close", key: Qt.Key_Return, target: "close" },
                { tag: "keypad Enter on a dialog's Close", key: Qt.Key_Enter, modifiers: Qt.KeypadModifier,
                  target: "close" },
                { tag: "Return on the export's Cancel", key: Qt.Key_Return, target: "cancel" },
                { tag: "Return on the export's OK", key: Qt.Key_Return, target: "ok" },
                { tag: "Return in a field presses nothing", key: Qt.Key_Return, target: "field" }
            ];
        }

        function test_enter_pressesTheFocusedButton(data) {
            var dialog = data.target === "close" ? settingsDialog() : openExportDialog();
            var output = folder + "/out.csv";
            if (data.target !== "close") {
                findChild(dialog.contentItem, "formatBox").currentIndex = 3;
                dialog.outputName = output;
            }
            var focused = data.target === "close" ? findChild(dialog.footer, "dialogCloseButton")
                        : data.target === "cancel" ? findChild(dialog.footer, "exportCancelButton")
                        : data.target === "ok" ? findChild(dialog.footer, "exportOkButton")
                        : findChild(dialog.contentItem, "exportIntervalField");
            focused.forceActiveFocus();
            verify(focused.activeFocus);
            var watch = watchClosing(dialog);
            key(data.key, data.modifiers);
            if (data.target === "field") {
                wait(200);
                verify(!watch.closed);
                verify(!TestSupport.fileExists(output));
                return;
            }
            tryVerify(function () { return watch.closed; });
            compare(TestSupport.fileExists(output), data.target === "ok");
            // Only the dialog went: the screen below stays.
            compare(layout.stack.depth, data.target === "close" ? 1 : 2);
        }

        function test_escape_closesTheMenuThenWhatIsBelow_data() {
            return [
                { tag: "menu bar menu opened with the mouse", opened: "mouse" },
                { tag: "menu bar menu opened with Alt+F", opened: "alt" },
                { tag: "combo box list in a dialog, opened with the mouse", opened: "combo" }
            ];
        }

        function test_escape_closesTheMenuThenWhatIsBelow(data) {
            var dialog = null;
            var popup = null;
            if (data.opened === "combo") {
                dialog = openExportDialog();
                var combo = findChild(dialog.contentItem, "formatBox");
                mouseClick(combo);
                popup = combo.popup;
            } else {
                globals.globalTrigger("screen.logs");
                compare(layout.stack.depth, 2);
                var bar = layout.menuBarItem.menuBar;
                // The menus are built, and take input, once the window has drawn.
                waitForRendering(layout.contentItem);
                if (data.opened === "mouse")
                    mouseClick(bar.itemAt(0));
                else
                    key(Qt.Key_F, Qt.AltModifier);
                popup = bar.menuAt(0);
            }
            tryCompare(popup, "opened", true);

            key(Qt.Key_Escape);
            tryCompare(popup, "visible", false);
            wait(200);
            compare(layout.stack.depth, 2);
            if (dialog) {
                var watch = watchClosing(dialog);
                verify(dialog.visible);
                key(Qt.Key_Escape);
                tryVerify(function () { return watch.closed; });
                wait(200);
                compare(layout.stack.depth, 2);
            }
            key(Qt.Key_Escape);
            tryCompare(layout.stack, "depth", 1);
        }
    }
}
