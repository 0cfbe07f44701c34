import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"
import "qrc:/device"

// Shell pieces against a stand-in logger whose connection state and identity a test sets.
Item {
    id: top
    width: 600
    height: 600

    Runtime {
        id: runtime
    }

    QtObject {
        id: globals

        property int syncCalls: 0
        property var ellipticalDecider: QtObject {
            property real angleRadians: 0
            property int pulseCount: 0
            property int status: 0
        }
        property var vantrelLogger: QtObject {
            property var firmware: QtObject {
                property int connectionState: VantrelFirmware.ConnectionState_Ready
                property real skewMs: -3723456
                property int modelType: Network.ModelType_Vantrel3X
                property int modelRevision: 0
                property string uniqueId: "X"
            }
        }

        function synchronizeClock() {
            ++syncCalls;
        }
    }

    Component {
        id: dialogComponent
        ClockSyncDialog {}
    }

    Component {
        id: imageComponent
        SerialDeviceImage {
            width: 100
            height: 200
        }
    }

    TestCase {
        name: "ShellPieces"
        when: windowShown

        function init() {
            globals.syncCalls = 0;
            globals.vantrelLogger.firmware.connectionState = VantrelFirmware.ConnectionState_Ready;
        }

        function test_clockSyncDialog_asksWithTheSkew() {
            var dialog = createTemporaryObject(dialogComponent, top);
            dialog.ask();
            tryCompare(dialog, "opened", true);
            compare(dialog.title, "Synchronize?");
            compare(findChild(dialog, "clockSyncText").text,
                    "The connected logger's clock is 1 hr, 2 min, 3.4 sec behind this computer's clock.");
            compare(dialog.standardButton(Dialog.Ok).text, "Synchronize");
            dialog.accept();
            compare(globals.syncCalls, 1);
        }

        function test_clockSyncDialog_rejectedWhenConnectionLeavesReady_data() {
            return [
                { tag: "unplugged", state: VantrelFirmware.ConnectionState_Unconnected },
                { tag: "querying again", state: VantrelFirmware.ConnectionState_QueryingInfo }
            ];
        }

        function test_clockSyncDialog_rejectedWhenConnectionLeavesReady(data) {
            var dialog = createTemporaryObject(dialogComponent, top);
            rejectedSpy.target = dialog;
            rejectedSpy.clear();
            dialog.ask();
            tryCompare(dialog, "opened", true);
            globals.vantrelLogger.firmware.connectionState = data.state;
            compare(rejectedSpy.count, 1);
            tryCompare(dialog, "visible", false);
            compare(globals.syncCalls, 0);
        }

        function test_deviceImage_byRevisionAndConnection_data() {
            return [
                { tag: "3X rev 0, ready", model: Network.ModelType_Vantrel3X, revision: 0,
                  state: VantrelFirmware.ConnectionState_Ready, picture: "qrc:/img/ostrelle-r0.svg", grey: 0 },
                { tag: "3X rev 3, ready", model: Network.ModelType_Vantrel3X, revision: 3,
                  state: VantrelFirmware.ConnectionState_Ready, picture: "qrc:/img/ostrelle-r1.svg", grey: 0 },
                { tag: "unset model rev 0", model: Network.ModelType_Unset, revision: 0,
                  state: VantrelFirmware.ConnectionState_Ready, picture: "qrc:/img/ostrelle-r1.svg", grey: 0 },
                { tag: "unconnected", model: Network.ModelType_Vantrel3X, revision: 0,
                  state: VantrelFirmware.ConnectionState_Unconnected, picture: "qrc:/img/ostrelle-r0.svg", grey: 0.75 },
                { tag: "querying", model: Network.ModelType_Vantrel3X, revision: 1,
                  state: VantrelFirmware.ConnectionState_QueryingInfo, picture: "qrc:/img/ostrelle-r1.svg", grey: 0.75 }
            ];
        }

        function test_deviceImage_byRevisionAndConnection(data) {
            var firmware = globals.vantrelLogger.firmware;
            firmware.modelType = data.model;
            firmware.modelRevision = data.revision;
            firmware.connectionState = data.state;
            var image = createTemporaryObject(imageComponent, top);
            var picture = findChild(image, "deviceImage");
            compare(String(picture.source), data.picture);
            tryCompare(picture, "status", Image.Ready);
            compare(findChild(image, "deviceImageDesaturate").desaturation, data.grey);
        }

        SignalSpy {
            id: rejectedSpy
            signalName: "rejected"
        }
    }
}
