import QtQuick 2.15
import QtQuick.Controls 2.15

// The phone's information drawer with the logger's statistics.
Drawer {
    id: drawer

    objectName: "infoDrawer"
    edge: Qt.RightEdge

    ScreenLoader {
        anchors.fill: parent
        screenName: drawer.visible ? "StatsListView" : ""
    }
}
