import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import "qrc:/shell"
import "qrc:/signal"
import "qrc:/signal/SignalLogic.js" as SignalLogic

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

    // Stands in for the decider: a status to show, and counts of what the screen asks of it.
    QtObject {
        id: fakeDecider
        property int status: 0
        property real signalStrength: 0
        property real angleRadians: 0
        property int pulseCount: 0
        property bool accept: true
        property int learnings: 0
        property var received: []
        function beginLearningParameters() {
            ++learnings;
        }
        function deserialize(packet) {
            received.push(packet);
            return accept;
        }
    }

    // Stands in for the logger link.
    QtObject {
        id: fakeFirmware
        property int connectionState: VantrelFirmware.ConnectionState_Ready
        property int nextId: 40
        property var pulls: []
        property int learnRequests: 0
        signal recvPullAlgorithmParametersResult(int requestId, var packetIn)
        signal packetFinished(int requestId, int outcome)
        function sendPullAlgorithmParameters(algorithm) {
            pulls.push(algorithm);
            return ++nextId;
        }
        function sendLearnAlgorithmParameters() {
            ++learnRequests;
            return ++nextId;
        }
    }

    Component {
        id: screenComponent
        EllipticalScreen {
            width: 800
            height: 600
            decider: fakeDecider
            firmware: fakeFirmware
        }
    }

    SignalSpy {
        id: messageSpy
        target: globals
        signalName: "globalMessage"
    }

    SignalSpy {
        id: triggerSpy
        target: globals
        signalName: "globalTrigger"
    }

    TestCase {
        name: "EllipticalScreen"
        when: windowShown

        function init() {
            fakeDecider.status = 0;
            fakeDecider.accept = true;
            fakeDecider.learnings = 0;
            fakeDecider.received = [];
            fakeDecider.signalStrength = 0;
            fakeFirmware.connectionState = VantrelFirmware.ConnectionState_Ready;
            fakeFirmware.pulls = [];
            fakeFirmware.learnRequests = 0;
            globals.settings.dataSource = "Serial";
            messageSpy.clear();
            triggerSpy.clear();
        }

        function test_headerTitle_byDeciderStatus_data() {
            return [
                { tag: "not ready", status: WrappedDecider.DeciderStatus_NotReady, title: "Ellipse Algo: Not Ready" },
                { tag: "learning", status: WrappedDecider.DeciderStatus_LearningParameters, title: "Ellipse Algo: Learning" },
                { tag: "running", status: WrappedDecider.DeciderStatus_Running, title: "Ellipse Algo: Running" },
                { tag: "background learning", status: WrappedDecider.DeciderStatus_RunningBackgroundLearning,
                  title: "Ellipse Algo: Running (background learning)" },
                { tag: "unknown", status: 9, title: "Ellipse Algo: Not Ready" }
            ];
        }

        function test_headerTitle_byDeciderStatus(data) {
            var screen = createTemporaryObject(screenComponent, top);
            fakeDecider.status = data.status;
            compare(screen.headerTitle, data.title);
            compare(SignalLogic.deciderTitle(data.status), data.title);
        }

        function test_headerTitle_withoutDecider() {
            var screen = createTemporaryObject(screenComponent, top, { decider: null });
            compare(screen.headerTitle, "Ellipse Algo: Not Ready");
        }

        function test_algorithmMenu() {
            var screen = createTemporaryObject(screenComponent, top);
            var menus = screen.menuTreeItems;
            compare(menus.length, 1);
            compare(menus[0].text, "&Algorithm");
            compare(menus[0].children.length, 1);
            compare(menus[0].children[0].text, "&Relearn Params");
            compare(menus[0].children[0].triggerId, "ellipse.learn");
            compare(menus[0].children[0].iconSource, "qrc:/mdi-icons/refresh.svg");
        }

        // A recording or any other local source learns here; the logger learns its own.
        function test_relearn_localOrOnTheLogger_data() {
            return [
                { tag: "serial", source: "Serial", local: 0, logger: 1 },
                { tag: "recording", source: "Recording Playback", local: 1, logger: 0 },
                { tag: "magnetometer", source: "Local Magnetometer", local: 1, logger: 0 },
                { tag: "none", source: "None", local: 1, logger: 0 }
            ];
        }

        function test_relearn_localOrOnTheLogger(data) {
            var screen = createTemporaryObject(screenComponent, top);
            globals.settings.dataSource = data.source;
            globals.globalTrigger("ellipse.learn");
            compare(fakeDecider.learnings, data.local);
            compare(fakeFirmware.learnRequests, data.logger);
            // Other triggers are not this screen's.
            globals.globalTrigger("ellipse.other");
            compare(fakeDecider.learnings, data.local);
        }

        // At once and every 2 s while the link is ready; the id clears when its packet finishes.
        function test_parameterMirror_pullsEveryTwoSeconds() {
            var screen = createTemporaryObject(screenComponent, top);
            compare(fakeFirmware.pulls.length, 1);
            compare(fakeFirmware.pulls[0], 0); // the elliptical algorithm
            compare(screen.pullRequestId, fakeFirmware.nextId);
            fakeFirmware.packetFinished(screen.pullRequestId - 1, 0);
            compare(screen.pullRequestId, fakeFirmware.nextId);
            fakeFirmware.packetFinished(screen.pullRequestId, 0);
            compare(screen.pullRequestId, 0);
            tryCompare(fakeFirmware.pulls, "length", 2, 3000);
            compare(screen.pullRequestId, fakeFirmware.nextId);

            // No pulls while the link is not ready.
            fakeFirmware.connectionState = VantrelFirmware.ConnectionState_QueryingInfo;
            wait(2300);
            compare(fakeFirmware.pulls.length, 2);
        }

        function test_pullResults_reachTheDecider() {
            var screen = createTemporaryObject(screenComponent, top);
            var packet = new ArrayBuffer(138);
            fakeFirmware.recvPullAlgorithmParametersResult(7, packet);
            compare(fakeDecider.received.length, 1);
            compare(fakeDecider.received[0].byteLength, 138);
            compare(messageSpy.count, 0);

            fakeDecider.accept = false;
            fakeFirmware.recvPullAlgorithmParametersResult(8, packet);
            compare(messageSpy.count, 1);
            compare(messageSpy.signalArguments[0][0], -1);
            compare(messageSpy.signalArguments[0][1], "Algorithm parameter deserialize failed.");
        }

        function test_strengthBar_fillsFromTheBottom() {
            var screen = createTemporaryObject(screenComponent, top);
            var bar = findChild(screen, "strengthBar");
            var fill = findChild(screen, "strengthFill");
            compare(bar.width, 20 * globals.pixelScale);
            compare(fill.height, 0);
            fakeDecider.signalStrength = 0.25;
            fuzzyCompare(fill.height, bar.height * 0.25, 1e-6);
            compare(fill.y + fill.height, bar.height);
            verify(Qt.colorEqual(fill.color, "green"));
            fakeDecider.signalStrength = 3;
            compare(fill.height, bar.height);
            fakeDecider.signalStrength = NaN;
            compare(fill.height, 0);
        }

        function test_backButton_popsAndScreenTakesFocus() {
            var screen = createTemporaryObject(screenComponent, top);
            verify(screen.activeFocus);
            var back = findChild(screen, "backButton");
            verify(back.visible);
            compare(back.text, "Back");
            mouseClick(back);
            compare(triggerSpy.count, 1);
            compare(triggerSpy.signalArguments[0][0], "screen.pop");
            // The 3D panes and the rolling graph share the screen: the graph on top, about a tenth.
            var graph = findChild(screen, "rollingRevolutionGraph");
            var panes = findChild(screen, "paned3dView");
            compare(panes.decider, fakeDecider);
            verify(graph.height >= 64 * globals.pixelScale);
            verify(graph.height < screen.height * 0.2);
            verify(panes.height > screen.height * 0.7);
        }
    }
}
