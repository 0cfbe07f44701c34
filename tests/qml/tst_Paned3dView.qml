import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import "qrc:/shell"
import "qrc:/signal"

Item {
    id: top
    width: 800
    height: 600

    Runtime {
        id: runtime
    }

    Globals {
        id: globals
    }

    Component {
        id: panesComponent
        Paned3dView {
            width: 800
            height: 600
        }
    }

    TestCase {
        name: "Paned3dView"
        when: windowShown

        function views(panes) {
            var list = [];
            for (var i = 0; i < 4; ++i)
                list.push(findChild(panes, "paneView" + i));
            return list;
        }

        // A property's vector read in a document follows the property; this one stays.
        function copy(v) {
            return Qt.vector3d(v.x, v.y, v.z);
        }

        function clickButton(panes, index) {
            mouseClick(findChild(panes, "paneButton" + index));
        }

        function waitForRest(panes) {
            tryVerify(function () { return !panes.transitionRunning; });
            // The fade of the other views takes as long as the move.
            wait(250);
        }

        function test_panes_lookAlongTheAxesAndOneFree() {
            var panes = createTemporaryObject(panesComponent, top);
            verify(panes);
            var expected = [
                { title: "Through", eye: Qt.vector3d(0, 0, 1), ortho: true, interactive: false, axes: 3, planes: 1 },
                { title: "Along Y", eye: Qt.vector3d(0, 1, 0), ortho: true, interactive: false, axes: 5, planes: 2 },
                { title: "Along X", eye: Qt.vector3d(1, 0, 0), ortho: true, interactive: false, axes: 6, planes: 4 },
                { title: "Free View", eye: Qt.vector3d(-1, -1, 1).normalized(), ortho: false, interactive: true,
                  axes: 7, planes: 1 }
            ];
            var v = views(panes);
            for (var i = 0; i < 4; ++i) {
                compare(findChild(panes, "paneTitle" + i).text, expected[i].title);
                verify(v[i].eyeVector.fuzzyEquals(expected[i].eye, 1e-6), expected[i].title);
                compare(v[i].orthogonal, expected[i].ortho);
                compare(v[i].interactive, expected[i].interactive);
                compare(v[i].drawAxes, expected[i].axes);
                compare(v[i].drawPlanes, expected[i].planes);
                compare(v[i].source, globals.ellipticalDecider);
                compare(findChild(panes, "paneButton" + i).icon.source, "qrc:/mdi-icons/arrow-expand-all.svg");
            }
            // Two columns, row by row, 2 pixel units apart.
            var cell1 = findChild(panes, "paneCell1");
            var cell2 = findChild(panes, "paneCell2");
            fuzzyCompare(cell1.x, (800 + 2 * globals.pixelScale) / 2, 0.01);
            compare(cell1.y, 0);
            compare(cell2.x, 0);
            fuzzyCompare(cell2.y, (600 + 2 * globals.pixelScale) / 2, 0.01);
        }

        // Enlarging one pane disables and hides the others; its button puts every pane back.
        function test_enlarge_thenReturnToTheGrid() {
            var panes = createTemporaryObject(panesComponent, top);
            var v = views(panes);
            clickButton(panes, 1);
            compare(panes.state, "zoomed");
            var inner1 = findChild(panes, "paneInner1");
            compare(panes.zoomTarget, inner1);
            waitForRest(panes);
            compare(inner1.parent, panes);
            compare(inner1.x, 0);
            compare(inner1.y, 0);
            compare(inner1.width, panes.width);
            compare(inner1.height, panes.height);
            compare(findChild(panes, "paneButton1").icon.source, "qrc:/mdi-icons/arrow-collapse-all.svg");
            for (var i = 0; i < 4; ++i) {
                var inner = findChild(panes, "paneInner" + i);
                compare(inner.enabled, i === 1, "pane " + i);
                compare(v[i].visible, i === 1, "pane " + i);
                compare(v[i].opacity, i === 1 ? 1 : 0);
            }
            // The outer cell stays in the grid while its content is away.
            compare(findChild(panes, "paneCell1").parent.parent, panes);

            // Another pane cannot be enlarged meanwhile.
            clickButton(panes, 2);
            compare(panes.zoomTarget, inner1);

            clickButton(panes, 1);
            compare(panes.state, "");
            waitForRest(panes);
            for (i = 0; i < 4; ++i) {
                var back = findChild(panes, "paneInner" + i);
                var cell = findChild(panes, "paneCell" + i);
                compare(back.parent, cell);
                compare(back.x, 0);
                compare(back.y, 0);
                compare(back.width, cell.width);
                compare(back.height, cell.height);
                verify(back.enabled);
                verify(v[i].visible);
                compare(v[i].opacity, 1);
                compare(findChild(panes, "paneButton" + i).icon.source, "qrc:/mdi-icons/arrow-expand-all.svg");
            }
            // The panes follow their cells again.
            panes.width = 600;
            compare(findChild(panes, "paneInner3").width, findChild(panes, "paneCell3").width);
        }

        function test_freeView_eyeSurvivesTheRoundTrip() {
            var panes = createTemporaryObject(panesComponent, top);
            var free = findChild(panes, "paneView3");
            var before = copy(free.eyeVector);
            mousePress(free, 100, 100);
            mouseMove(free, 160, 130, -1, Qt.LeftButton);
            mouseRelease(free, 160, 130);
            var turned = copy(free.eyeVector);
            verify(!turned.fuzzyEquals(before, 1e-3), "the drag turned the view");
            // A fixed view does not turn.
            var fixed = findChild(panes, "paneView0");
            var fixedEye = copy(fixed.eyeVector);
            mousePress(fixed, 100, 100);
            mouseMove(fixed, 160, 130, -1, Qt.LeftButton);
            mouseRelease(fixed, 160, 130);
            verify(fixed.eyeVector.fuzzyEquals(fixedEye, 1e-6));

            clickButton(panes, 3);
            waitForRest(panes);
            verify(free.eyeVector.fuzzyEquals(turned, 1e-6));
            clickButton(panes, 3);
            waitForRest(panes);
            verify(free.eyeVector.fuzzyEquals(turned, 1e-6));
        }

        function test_noDecider_leavesEveryPaneEmpty() {
            var panes = createTemporaryObject(panesComponent, top, { decider: null });
            var v = views(panes);
            // A view without a source draws nothing at all.
            for (var i = 0; i < 4; ++i)
                compare(v[i].source, null);
            // Enlarging still works without one.
            clickButton(panes, 0);
            waitForRest(panes);
            compare(findChild(panes, "paneInner0").width, panes.width);
        }
    }
}
