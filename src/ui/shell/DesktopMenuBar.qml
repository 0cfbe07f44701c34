import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "ShellLogic.js" as ShellLogic

// The menu bar, built from menu tree entries and rebuilt whenever they change, with the
// instrument panel at its right end. Every entry raises its trigger id.
Item {
    id: bar

    property var entries: []
    property bool navigationLocked: false
    readonly property alias menuBar: menuBar

    implicitHeight: menuBar.implicitHeight
    implicitWidth: menuBar.implicitWidth + instruments.width

    function clearMenus() {
        while (menuBar.count > 0) {
            var menu = menuBar.takeMenu(0);
            if (menu)
                menu.destroy();
        }
    }

    function buildMenu(entry, parentItem) {
        var menu = menuComponent.createObject(parentItem, { title: entry.text });
        var children = entry.children || [];
        for (var i = 0; i < children.length; ++i) {
            var child = children[i];
            if (child.children && child.children.length > 0) {
                menu.addMenu(buildMenu(child, menu));
            } else {
                menu.addItem(itemComponent.createObject(bar, {
                    entryText: child.text,
                    shortcutText: child.shortcut || "",
                    iconUrl: child.iconSource || "",
                    triggerId: child.triggerId || "",
                    entryEnabled: child.enabled === undefined ? true : !!child.enabled
                }));
            }
        }
        return menu;
    }

    function rebuild() {
        clearMenus();
        for (var i = 0; i < entries.length; ++i)
            menuBar.addMenu(buildMenu(entries[i], menuBar));
    }

    // Titles of the menus and their items, with their accelerator marks, for a quick look.
    function describe() {
        var result = [];
        for (var i = 0; i < menuBar.count; ++i) {
            var menu = menuBar.menuAt(i);
            var items = [];
            for (var j = 0; j < menu.count; ++j)
                items.push(menu.itemAt(j).entryText);
            result.push({ title: menu.title, items: items });
        }
        return result;
    }

    function openFirstMenu() {
        if (menuBar.count > 0)
            menuBar.menuAt(0).open();
    }

    // Several changes in one go rebuild once.
    onEntriesChanged: Qt.callLater(rebuild)
    Component.onCompleted: rebuild()

    Component {
        id: menuComponent
        Menu {
            id: menu
            // The style's background is drawn through a shadow layer, which the software
            // renderer leaves out: the entries would stand on the screen below.
            background: Rectangle {
                implicitWidth: 200
                implicitHeight: 48
                color: menu.Material.dialogColor
                border.color: "#616161"
                radius: 2
            }
        }
    }

    Component {
        id: itemComponent
        MenuItem {
            id: menuItem
            property string triggerId: ""
            property string entryText: ""
            property string shortcutText: ""
            property bool entryEnabled: true
            property string iconUrl: ""
            text: entryText
            icon.source: iconUrl
            rightPadding: shortcutLabel.visible ? shortcutLabel.implicitWidth + 2 * padding : padding
            arrow: Label {
                id: shortcutLabel
                objectName: "menuShortcut_" + menuItem.triggerId
                x: menuItem.width - width - menuItem.padding
                y: (menuItem.height - height) / 2
                visible: text !== ""
                text: menuItem.shortcutText
                textFormat: Text.PlainText
                opacity: 0.7
            }
            objectName: "menuItem_" + triggerId
            // The entry's shortcut is active only while it is: a closed menu's "&Flash Utility"
            // must not take Alt+F from the File menu.
            readonly property bool menuOpen: menu !== null && menu.visible
            readonly property bool entryActive: entryEnabled && !(bar.navigationLocked && ShellLogic.navigates(triggerId))
            enabled: menuOpen && entryActive
            onTriggered: globals.globalTrigger(triggerId)
        }
    }

    // The bar's colour behind the instruments too.
    Rectangle {
        anchors.fill: parent
        color: menuBar.background ? menuBar.background.color : "#424242"
    }

    MenuBar {
        id: menuBar
        anchors.left: parent.left
        anchors.right: instruments.left
    }

    InstrumentPanel {
        id: instruments
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        height: bar.height * 0.82
    }
}
