import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Window 2.15
import Qt.labs.platform 1.1 as Platform
import localdev 1.0
import "ShellLogic.js" as ShellLogic
import "Screens.js" as Screens

// The desktop layout: menu bar with the instruments, the screen stack over the log panel, the
// capture bar; dialogs, messages, the clock question and the shortcuts.
ApplicationWindow {
    id: layout

    readonly property alias stack: stack
    readonly property alias menuBarItem: desktopMenuBar
    readonly property alias messagePopup: messagePopup
    readonly property alias clockSyncDialog: clockSyncDialog
    readonly property alias connectionNotice: connectionNotice
    readonly property alias captureBar: captureBar
    readonly property alias quitConfirmation: quitConfirmation
    property var openDialogs: []
    readonly property bool dialogLocked: {
        for (var i = 0; i < openDialogs.length; ++i) {
            if (openDialogs[i].locked)
                return true;
        }
        return false;
    }
    readonly property bool navigationLocked: stack.navigationLocked
    readonly property var menuTree: ShellLogic.desktopMenuTree(globals.settings.advanced, runtime.isFactoryBuild,
                                                               globals.capturing, stack.topMenuItems)

    width: 800
    height: 800
    minimumWidth: 200
    minimumHeight: 120
    visible: true
    color: "black"
    title: Qt.application.name + " v" + Qt.application.version + (stack.topTitle !== "" ? " - " + stack.topTitle : "")

    Material.theme: Material.Dark
    Material.accent: Material.Red

    menuBar: DesktopMenuBar {
        id: desktopMenuBar
        entries: layout.menuTree
        navigationLocked: layout.navigationLocked
    }

    footer: CaptureBar {
        id: captureBar
        visible: globals.capturing
    }

    SplitView {
        anchors.fill: parent
        orientation: Qt.Vertical

        ScreenStack {
            id: stack
            SplitView.fillHeight: true
            dialogLocked: layout.dialogLocked
        }

        Loader {
            id: logPanel
            objectName: "logPanel"
            // The web view starts only when the panel is wanted.
            active: globals.settings.showLog
            visible: active
            SplitView.preferredHeight: 120 * globals.pixelScale
            SplitView.minimumHeight: 24
            sourceComponent: LogDisplay {}
        }
    }

    // A modal dialog at 90% of the window with the screen; the created screen, or null when
    // navigation is locked.
    function showDialog(title, nameOrUrl, properties) {
        if (navigationLocked)
            return stack.refuse("dialog");
        var dialog = dialogComponent.createObject(Overlay.overlay, {
            title: title,
            keepOpen: Screens.name(nameOrUrl) === "FlashUtilityScreen"
        });
        var item = stack.factory.create(nameOrUrl, dialog.contentItem, properties);
        if (!item) {
            dialog.destroy();
            return null;
        }
        dialog.place(item);
        openDialogs = openDialogs.concat([dialog]);
        var forget = function () {
            layout.openDialogs = layout.openDialogs.filter(function (d) { return d !== dialog; });
        };
        dialog.closed.connect(forget);
        dialog.detachFromLayout = function () { dialog.closed.disconnect(forget); };
        dialog.open();
        return item;
    }

    function showScreen(nameOrUrl, properties) {
        return stack.showScreen(nameOrUrl, properties);
    }

    function pushScreen(nameOrUrl, properties) {
        return stack.pushScreen(nameOrUrl, properties);
    }

    function popScreen() {
        return stack.popScreen();
    }

    function showMessage(positivity, text) {
        globals.globalMessage(positivity, text);
    }

    // The log of the viewer that "Open Log File" showed last, while that viewer is open: nothing
    // else shows it, so it goes with its viewer (or when the next one opens, whichever comes first).
    property PulseLog openedLog: null

    // Opens a raw log in the viewer, as "Open Log File" does; a file that is missing, does not
    // load, or holds no revolution log (any readable file loads) gives its own failure message and
    // leaves the screens as they are.
    function openLogFile(path) {
        var pulseLog = pulseLogComponent.createObject(layout);
        var fileName = runtime.filenameFromFile(path);
        var loaded = pulseLog.load(path);
        if (!loaded || !pulseLog.loadFoundLog()) {
            var why = LogScreenRules.openFailureText(path, loaded, pulseLog.loadRefusedAsTooLarge());
            pulseLog.destroy();
            showMessage(Globals.Failure, why);
            return null;
        }
        var viewer = showScreen("PulseLogViewer", { pulseLog: pulseLog, fullFilename: path, placeholderDetail: fileName });
        if (!viewer) {
            pulseLog.destroy();
            return null;
        }
        if (openedLog)
            openedLog.destroy();
        openedLog = pulseLog;
        viewer.Component.destruction.connect(function () {
            if (openedLog !== pulseLog)
                return;
            openedLog = null;
            pulseLog.destroy();
        });
        return viewer;
    }

    // How a screen opens here: a dialog, the screen alone on the stack, or pushed.
    function openScreen(opening, title, name) {
        if (opening === Actions.Opening_Dialog)
            return showDialog(title, name);
        if (opening === Actions.Opening_Show)
            return showScreen(name);
        return pushScreen(name);
    }

    // What only the desktop does; every other trigger opens as the table of actions says.
    readonly property var ownHandlers: ({
        "file.openlog": function () {
            if (runtime.requestReadPermissions()) {
                openLogDialog.folder = runtime.urlFromLocalFile(globals.settings.logSettings.folder);
                openLogDialog.open();
            }
        },
        "file.exit": function () { layout.close(); },
        "action.asksync": function () { clockSyncDialog.ask(); }
    })

    function handleTrigger(triggerId) {
        ShellLogic.routeTrigger(layout, triggerId, ownHandlers, false);
    }

    // For the self-test: every screen created once, as a dialog or the stack would.
    function createForSelfTest(name) {
        return stack.factory.create(name, selfTestHolder, {});
    }

    Item {
        id: selfTestHolder
        visible: false
    }

    Connections {
        target: globals

        function onGlobalTrigger(triggerId) {
            layout.handleTrigger(triggerId);
        }

        function onGlobalMessage(positivity, message) {
            messagePopup.show(positivity, message);
        }
    }

    Component {
        id: dialogComponent
        ScreenDialog {
            x: Math.round((layout.width - width) / 2)
            y: Math.round((layout.height - height) / 2)
            width: layout.width * 0.9
            height: layout.height * 0.9
        }
    }

    Component {
        id: pulseLogComponent
        PulseLog {}
    }

    Platform.FileDialog {
        id: openLogDialog
        title: "Please choose a file"
        nameFilters: ["Raw Log Files (*.rlog)", "All files (*)"]
        onAccepted: layout.openLogFile(runtime.urlToLocalFile(file))
    }

    SimpleMessagePopup {
        id: messagePopup
    }

    ConnectionNotice {
        id: connectionNotice
        barHeight: desktopMenuBar.height
    }

    ClockSyncDialog {
        id: clockSyncDialog
    }

    QuitConfirmation {
        id: quitConfirmation
    }

    onClosing: function (close) {
        if (navigationLocked && !quitConfirmation.confirmed) {
            close.accepted = false;
            quitConfirmation.open();
        }
    }

    ShellShortcuts {
        stackDepth: stack.depth
        dialogOpen: layout.openDialogs.length > 0
        window: layout
        onMenuRequested: desktopMenuBar.openFirstMenu()
    }

    // Applies the command line once start-up has finished.
    function applyStartup(startup) {
        if (startup.port)
            globals.settings.updateMap("serialSettings", { port: startup.port });
        if (startup.file)
            openLogFile(startup.file);
        var trigger = ShellLogic.screenTrigger(startup.screen);
        if (trigger)
            globals.globalTrigger(trigger);
    }

    // A dialog still open when the window goes may close after this document's scope is gone;
    // it must not reach back into it (the lock and shortcut bindings read the dialog list).
    Component.onDestruction: {
        for (var i = 0; i < openDialogs.length; ++i)
            openDialogs[i].detachFromLayout();
    }

    Component.onCompleted: {
        showMaximized();
        globals.checkClockSynchronization();
        globals.layoutShown();
    }
}
