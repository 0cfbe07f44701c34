import QtQuick 2.15
import QtQuick.Controls 2.15
import localdev 1.0

// The decider's points from four directions: three fixed views along the axes and one free view
// that the mouse turns. Any pane can be enlarged over the whole area and put back.
Item {
    id: root

    // The pane currently enlarged (or last enlarged).
    property Item zoomTarget: null
    property QtObject decider: globals.ellipticalDecider
    readonly property real pixelScale: globals.pixelScale
    readonly property bool transitionRunning: zoomTransition.running

    // Title, eye vector, projection, rotation, axes and planes of each pane, row by row.
    readonly property var panes: [
        { title: "Through", eye: Qt.vector3d(0, 0, 1), orthogonal: true, interactive: false,
          axes: SoftwareRenderer.Axis_X | SoftwareRenderer.Axis_Y, planes: SoftwareRenderer.Plane_XY },
        { title: "Along Y", eye: Qt.vector3d(0, 1, 0), orthogonal: true, interactive: false,
          axes: SoftwareRenderer.Axis_X | SoftwareRenderer.Axis_Z, planes: SoftwareRenderer.Plane_XZ },
        { title: "Along X", eye: Qt.vector3d(1, 0, 0), orthogonal: true, interactive: false,
          axes: SoftwareRenderer.Axis_Y | SoftwareRenderer.Axis_Z, planes: SoftwareRenderer.Plane_YZ },
        { title: "Free View", eye: Qt.vector3d(-1, -1, 1).normalized(), orthogonal: false, interactive: true,
          axes: SoftwareRenderer.Axis_X | SoftwareRenderer.Axis_Y | SoftwareRenderer.Axis_Z,
          planes: SoftwareRenderer.Plane_XY }
    ]

    // The inner rectangle of pane i, the one that moves when it is enlarged.
    function pane(index) {
        var cell = cells.itemAt(index);
        return cell ? cell.inner : null;
    }

    function toggleZoom(inner) {
        if (state === "zoomed" && zoomTarget === inner) {
            state = "";
        } else if (state === "") {
            zoomTarget = inner;
            state = "zoomed";
        }
    }

    states: State {
        name: "zoomed"
        ParentChange {
            target: root.zoomTarget
            parent: root
            x: 0
            y: 0
            width: root.width
            height: root.height
        }
    }

    transitions: Transition {
        id: zoomTransition
        ParentAnimation {
            via: root
            NumberAnimation {
                properties: "x,y,width,height"
                duration: 200
                easing.type: Easing.OutBack
            }
        }
    }

    Grid {
        id: grid
        anchors.fill: parent
        columns: 2
        rowSpacing: 2 * root.pixelScale
        columnSpacing: 2 * root.pixelScale
        clip: true

        Repeater {
            id: cells
            model: root.panes.length

            // The cell stays in the grid, as a placeholder while its content is enlarged.
            Rectangle {
                id: cell

                readonly property var config: root.panes[index]
                readonly property alias inner: inner
                readonly property alias view: view

                objectName: "paneCell" + index
                width: (grid.width - grid.columnSpacing) / 2
                height: (grid.height - grid.rowSpacing) / 2
                color: "black"

                Rectangle {
                    id: inner

                    readonly property bool enlarged: root.state === "zoomed" && root.zoomTarget === inner

                    objectName: "paneInner" + index
                    width: cell.width
                    height: cell.height
                    color: "black"
                    enabled: (root.state === "" || enlarged) && !root.transitionRunning

                    SoftwareRenderer {
                        id: view
                        objectName: "paneView" + index
                        anchors.fill: parent
                        // Opaque over the black pane: the scene graph copies the view instead of
                        // blending it, and skips the pane below.
                        fillColor: "black"
                        source: root.decider
                        eyeVector: cell.config.eye
                        orthogonal: cell.config.orthogonal
                        interactive: cell.config.interactive
                        drawAxes: cell.config.axes
                        drawPlanes: cell.config.planes
                        opacity: root.state === "" || inner.enlarged ? 1 : 0
                        visible: opacity > 0

                        Behavior on opacity {
                            NumberAnimation {
                                duration: 200
                            }
                        }

                        Label {
                            objectName: "paneTitle" + index
                            anchors.left: parent.left
                            anchors.top: parent.top
                            anchors.margins: 4 * root.pixelScale
                            text: cell.config.title
                            textFormat: Text.PlainText
                            color: "white"
                        }

                        ToolButton {
                            objectName: "paneButton" + index
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            icon.source: inner.enlarged ? "qrc:/mdi-icons/arrow-collapse-all.svg"
                                                        : "qrc:/mdi-icons/arrow-expand-all.svg"
                            icon.color: "white"
                            onClicked: root.toggleZoom(inner)
                        }
                    }
                }
            }
        }
    }
}
