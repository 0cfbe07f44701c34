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
                    text: child.text,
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

    // Titles of the menus and their items, without accelerator marks, for a quick look.
    function describe() {
        var result = [];
        for (var i = 0; i < menuBar.count; ++i) {
            var menu = menuBar.menuAt(i);
            var items = [];
            for (var j = 0; j < menu.count; ++j)
                items.push(menu.itemAt(j).text);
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
            property string triggerId: ""
            property bool entryEnabled: true
            property string iconUrl: ""
            icon.source: iconUrl
            objectName: "menuItem_" + triggerId
            enabled: entryEnabled && !(bar.navigationLocked && ShellLogic.navigates(triggerId))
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
