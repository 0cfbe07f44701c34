import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

ApplicationWindow {
    id: window

    title: "Vantrel Utility"
    width: 800
    height: 800
    minimumWidth: 200
    minimumHeight: 120
    visible: true
    color: "black"

    Material.theme: Material.Dark
    Material.accent: Material.Red
}
