import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"
import "qrc:/signal"
import "qrc:/signal/SignalLogic.js" as SignalLogic

Item {
    id: top
    width: 600
    height: 400

    Runtime {
        id: runtime
    }

    Globals {
        id: globals
    }

    Component {
        id: graphComponent
        RollingRevolutionGraph {
            width: 600
            height: 300
        }
    }

    TestCase {
        name: "RollingRevolutionGraph"
        when: windowShown

        function init() {
            globals.pulseLog.clear();
        }

        function wheel(graph, steps, delta) {
            var area = findChild(graph, "rollingWheelArea");
            for (var i = 0; i < steps; ++i)
                mouseWheel(area, area.width / 2, area.height / 2, 0, delta);
        }

        // Turning down widens the window by 1.1 a notch, up narrows it; 1 s and 3 hours bound it.
        function test_wheelZoom_stopsAtOneSecondAndThreeHours() {
            var graph = createTemporaryObject(graphComponent, top);
            verify(graph);
            compare(graph.windowSize, 10);
            wheel(graph, 1, -120);
            fuzzyCompare(graph.windowSize, 11, 1e-9);
            compare(graph.graph.minX, graph.windowSize);
            compare(graph.graph.maxX, 0);
            wheel(graph, 2, 120);
            fuzzyCompare(graph.windowSize, 10 / 1.1, 1e-9);

            wheel(graph, 80, -120);
            compare(graph.windowSize, 10800);
            wheel(graph, 1, -120);
            compare(graph.windowSize, 10800);
            wheel(graph, 120, 120);
            compare(graph.windowSize, 1);
            wheel(graph, 1, 120);
            compare(graph.windowSize, 1);
            compare(graph.graph.minX, 1);
        }

        function test_zoomedWindow_rules_data() {
            return [
                { tag: "down", size: 10, delta: -120, expected: 11 },
                { tag: "up", size: 11, delta: 120, expected: 10 },
                { tag: "no turn", size: 7, delta: 0, expected: 7 },
                { tag: "up at the bottom", size: 1.05, delta: 120, expected: 1 },
                { tag: "down at the top", size: 10000, delta: -120, expected: 10800 },
                { tag: "beyond the top", size: 20000, delta: 120, expected: 10800 }
            ];
        }

        function test_zoomedWindow_rules(data) {
            fuzzyCompare(SignalLogic.zoomedWindow(data.size, data.delta), data.expected, 1e-9);
        }

        // Each change of the log rebuilds the rows within a frame and starts the 12 ms scrolling.
        function test_logChanges_rebuildAndScroll() {
            var graph = createTemporaryObject(graphComponent, top);
            verify(!graph.scrolling);
            // No pulses: a flat line across the window.
            compare(graph.graph.dataPoints.length, 2);

            var t0 = 1700000000;
            for (var i = 0; i < 6; ++i)
                verify(TestSupport.addPulses(globals.pulseLog, t0 + i * 0.5, 1));
            verify(graph.scrolling);
            // Rebuilt once per frame: the rows of all six follow within one.
            tryVerify(function () { return graph.graph.dataPoints.length === 5; }, 200);
            var rows = graph.graph.dataPoints;
            // Newest first: two revolutions per second, the newest one just now.
            fuzzyCompare(rows[0].y, 2, 1e-6);
            verify(rows[0].x >= 0 && rows[0].x < 0.5);
            fuzzyCompare(rows[4].x - rows[0].x, 2, 1e-6);
            // The newest row carries the solid marker.
            compare(graph.graph.labelledPoints.length, 1);
            compare(graph.graph.labelledPoints[0].pointType, LabelledPoint.PointType_Solid);
            compare(graph.graph.labelledPoints[0].point, rows[0]);
            // The rows age while nothing happens.
            var firstAge = rows[0].x;
            tryVerify(function () { return graph.graph.dataPoints[0].x > firstAge + 0.05; }, 2000);
        }

        // The scroll runs only while the newest pulse is inside the window: a 1 s window stops
        // a second after it, and widening the window brings the pulse (and the scroll) back.
        function test_scroll_stopsOnceTheNewestPulseLeavesTheWindow() {
            var graph = createTemporaryObject(graphComponent, top);
            graph.windowSize = 1;
            TestSupport.addPulses(globals.pulseLog, 1700000000, 1);
            TestSupport.addPulses(globals.pulseLog, 1700000000.5, 1);
            verify(graph.scrolling);
            tryVerify(function () { return !graph.scrolling; }, 3000, "still scrolling");
            var rows = graph.graph.dataPoints;
            verify(rows[0].x >= 1, "newest row at " + rows[0].x);
            wait(100);
            compare(graph.graph.dataPoints, rows);
            wheel(graph, 30, -120);
            verify(graph.windowSize > 10);
            verify(graph.scrolling);
        }

        function test_eraser_clearsTheRevolutionLog() {
            var graph = createTemporaryObject(graphComponent, top);
            TestSupport.addPulses(globals.pulseLog, 100, 1);
            TestSupport.addPulses(globals.pulseLog, 101, 1);
            TestSupport.addPulses(globals.pulseLog, 102, 1);
            compare(globals.pulseLog.totalPulseCount, 3);
            compare(graph.graph.dataPoints.length, 2);
            mouseClick(findChild(graph, "eraserButton"));
            compare(globals.pulseLog.totalPulseCount, 0);
            // Back to the flat line of an empty log.
            compare(graph.graph.dataPoints[0].y, 0);
            compare(graph.graph.dataPoints[1].y, 0);
        }

        function test_axisLabelsAndLook() {
            var graph = createTemporaryObject(graphComponent, top);
            var line = graph.graph;
            compare(line.labelX, "Age (s)");
            compare(line.labelY, "\u0394t inv (s)");
            compare(line.sigFigsY, 2);
            verify(line.autoUpdateYAxis);
            compare(line.lineWidth, Math.max(1.5, globals.pixelScale));
            compare(line.axisPenWidth, Math.max(1.5, globals.pixelScale));
            compare(line.dotWidth, 4 * globals.pixelScale);
            compare(String(line.dotColor), String(Qt.lighter(line.lineColor, 1.75)));
            verify(line.minBottomMargin >= 20 * globals.pixelScale);
            // The second axis title only where there is room for it.
            graph.height = 120 * globals.pixelScale;
            compare(line.labelY, "");
            verify(graph.clip);
            verify(graph.implicitHeight >= 64 * globals.pixelScale);
        }
    }
}
