import QtQuick 2.15
import QtQuick.Controls.impl 2.15

// A Material Design icon (black in its file) in a colour of our choosing. The controls' own icon
// image colours it without a shader, so it shows with every scene graph backend.
IconImage {
    sourceSize: Qt.size(Math.max(16, width), Math.max(16, height))
    color: "white"
    fillMode: Image.PreserveAspectFit
}
