import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// The office store queue at a glance, shown while a store is set or sessions still wait for one.
// Hovering it tells why sessions wait.
Label {
    id: count
    objectName: "storeCountLabel"

    readonly property var queue: globals.storeQueue

    visible: queue.address !== "" || queue.queuedCount + queue.failedCount > 0
    text: globals.storeCountText(queue.queuedCount, queue.failedCount, queue.sentCount)
    textFormat: Text.PlainText
    color: queue.failedCount > 0 ? "#e57373" : Material.secondaryTextColor
    elide: Text.ElideRight

    ToolTip.text: queue.queuedCount > 0 ? globals.storeMessageText(queue.lastError) : ""
    ToolTip.visible: hover.hovered && ToolTip.text !== ""

    HoverHandler {
        id: hover
    }
}
