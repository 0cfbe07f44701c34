import QtQuick 2.15
import QtQuick.Controls.Material 2.15
import shell 1.0

// A state shown as an icon in its colour: a success a green check, a failure a red octagon,
// anything in between a yellow warning. Labels beside it take `colour`.
TintedIcon {
    id: icon

    property int severity: Globals.Neutral
    readonly property color colour: severity === Globals.Success ? Material.color(Material.Green)
                                    : severity === Globals.Failure ? Material.color(Material.Red)
                                    : Material.color(Material.Yellow)

    source: severity === Globals.Success ? "qrc:/mdi-icons/check-circle.svg"
            : severity === Globals.Failure ? "qrc:/mdi-icons/alert-octagon.svg"
            : "qrc:/mdi-icons/alert.svg"
    color: colour
}
