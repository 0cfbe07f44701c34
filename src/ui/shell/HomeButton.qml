import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A home-screen button: icon above text.
Button {
    display: AbstractButton.TextUnderIcon
    icon.width: 32
    icon.height: 32
    implicitWidth: Math.max(112, implicitContentWidth + leftPadding + rightPadding)
    // Equal widths in the home screen's grid.
    Layout.fillWidth: true
}
