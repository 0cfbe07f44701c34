import QtQuick 2.15
import QtQuick.Controls 2.15

// The phone's information drawer with the logger's statistics.
Drawer {
    id: drawer

    objectName: "infoDrawer"
    edge: Qt.RightEdge

    ScreenLoader {
        id: statsLoader
        anchors.fill: parent
        screenName: drawer.visible ? "StatsListView" : ""
    }
    // The loader gives its panel only its width; a list needs the height too.
    Binding {
        target: statsLoader.item
        when: statsLoader.item !== null
        property: "height"
        value: statsLoader.height
    }
}
