import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Window 2.15
import localdev 1.0
import "ShellLogic.js" as ShellLogic

// The phone layout: header bar, the screen stack, a menu drawer from the left, an information
// drawer from the right and the capture bar as footer. Dialogs become pushed screens.
ApplicationWindow {
    id: layout

    readonly property alias stack: stack
    readonly property alias headerBar: headerBar
    readonly property alias menuDrawer: menuDrawer
    readonly property alias infoDrawer: infoDrawer
    readonly property alias messagePopup: messagePopup
    readonly property alias clockSyncDialog: clockSyncDialog
    readonly property alias connectionNotice: connectionNotice
    readonly property alias captureBar: captureBar
    readonly property bool navigationLocked: stack.navigationLocked
    readonly property bool connectionReady: globals.vantrelLogger.firmware.connectionState
                                            === VantrelFirmware.ConnectionState_Ready
    readonly property var menuTree: ShellLogic.mobileMenuTree(globals.settings.advanced, runtime.isFactoryBuild,
                                                              globals.capturing, connectionReady)

    width: 480
    height: 720
    visible: true
    color: "black"
    title: Qt.application.name + " v" + Qt.application.version

    Material.theme: Material.Dark
    Material.accent: Material.Red

    header: MobileHeaderBar {
        id: headerBar
        title: stack.topTitle !== "" ? stack.topTitle : Qt.application.name
        menuVisible: !stack.topHidesMenu
        onMenuClicked: menuDrawer.open()
        onInfoClicked: infoDrawer.open()
    }

    footer: CaptureBar {
        id: captureBar
        visible: globals.capturing
    }

    ScreenStack {
        id: stack
        anchors.fill: parent
    }

    MobileMenuDrawer {
        id: menuDrawer
        width: Math.min(layout.width, layout.height) * 2 / 3
        height: layout.height
        entries: layout.menuTree
        navigationLocked: layout.navigationLocked
    }

    MobileInfoDrawer {
        id: infoDrawer
        width: Math.min(layout.width, layout.height) * 2 / 3
        height: layout.height
    }

    // On a phone a dialog is a pushed screen.
    function showDialog(title, nameOrUrl, properties) {
        return stack.pushScreen(nameOrUrl, properties);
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

    // A phone pushes every screen.
    function openScreen(opening, title, name) {
        return pushScreen(name);
    }

    // What only the phone does; every other trigger opens as the table of actions says.
    readonly property var ownHandlers: ({
        "logger.stats": function () { infoDrawer.open(); },
        "action.asksync": function () { clockSyncDialog.ask(); }
    })

    function handleTrigger(triggerId) {
        ShellLogic.routeTrigger(layout, triggerId, ownHandlers, true);
    }

    function createForSelfTest(name) {
        return stack.factory.create(name, selfTestHolder, {});
    }

    Item {
        id: selfTestHolder
        visible: false
    }

    // The phone has no file argument or port option; a screen may still be named.
    function applyStartup(startup) {
        if (startup.port)
            globals.settings.updateMap("serialSettings", { port: startup.port });
        var trigger = ShellLogic.screenTrigger(startup.screen);
        if (trigger)
            globals.globalTrigger(trigger);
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

    SimpleMessagePopup {
        id: messagePopup
    }

    ConnectionNotice {
        id: connectionNotice
        barHeight: headerBar.height
    }

    ClockSyncDialog {
        id: clockSyncDialog
    }

    ShellShortcuts {
        stackDepth: stack.depth
        dialogOpen: false
        window: layout
        onMenuRequested: menuDrawer.open()
    }

    Component.onCompleted: {
        // A window made by a loader is shown only when asked.
        show();
        globals.checkClockSynchronization();
        globals.layoutShown();
    }
}
