import QtQuick 2.15

// A screen with menus of its own and a switch that locks navigation.
Item {
    property string headerTitle: "Menu Screen"
    property bool navigationLocked: false
    property bool hideMenu: false
    property var menuTreeItems: [
        { text: "&Tools", iconSource: "", triggerId: "", children: [
            { text: "&Recalibrate", iconSource: "", triggerId: "test.recalibrate", children: [] }
        ] }
    ]
}
