import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import "qrc:/shell"
import "qrc:/signal"

Item {
    id: top
    width: 400
    height: 300

    Runtime {
        id: runtime
    }

    Globals {
        id: globals
    }

    // Stands in for the local magnetometer source and its sensor.
    QtObject {
        id: fake
        property int state: LocalMagnetometer.State_Unstarted
        property string error: ""
        property real nativeHz: 0
        property QtObject magnetometer: QtObject {
            property string description: ""
        }
    }

    Component {
        id: statusComponent
        LocalMagnetometerStatus {
            width: 400
            magnetometer: fake
        }
    }

    TestCase {
        name: "LocalMagnetometerStatus"
        when: windowShown

        function test_titleIconAndDetail_byState_data() {
            return [
                { tag: "unstarted", state: LocalMagnetometer.State_Unstarted, error: "Sensor busy", hz: 0,
                  title: "Not Working", icon: "alert-octagon", color: "#f44336", detail: "Sensor busy" },
                { tag: "measuring", state: LocalMagnetometer.State_Initializing, error: "", hz: 0,
                  title: "Measuring...", icon: "alert", color: "#ffeb3b", detail: "" },
                { tag: "running", state: LocalMagnetometer.State_Running, error: "", hz: 49.96,
                  title: "Running", icon: "check-circle", color: "#4caf50", detail: "Native HZ: 50.0" },
                { tag: "error is plain text", state: LocalMagnetometer.State_Unstarted, error: "<b>bad</b>", hz: 0,
                  title: "Not Working", icon: "alert-octagon", color: "#f44336", detail: "&lt;b&gt;bad&lt;/b&gt;" }
            ];
        }

        function test_titleIconAndDetail_byState(data) {
            fake.state = data.state;
            fake.error = data.error;
            fake.nativeHz = data.hz;
            var status = createTemporaryObject(statusComponent, top);
            var title = findChild(status, "magnetometerStatusTitle");
            compare(title.text, data.title);
            verify(Qt.colorEqual(title.color, data.color));
            compare(String(findChild(status, "magnetometerStatusIcon").source), "qrc:/mdi-icons/" + data.icon + ".svg");
            var detail = findChild(status, "magnetometerDetail");
            compare(detail.text, data.detail);
            compare(detail.visible, data.detail !== "");
        }

        function test_description_hiddenWhenEmptyOrWithoutSensor() {
            fake.state = LocalMagnetometer.State_Running;
            var status = createTemporaryObject(statusComponent, top);
            var description = findChild(status, "magnetometerDescription");
            verify(!description.visible);
            fake.magnetometer.description = "AK09918 <compass>";
            verify(description.visible);
            compare(description.text, "AK09918 <compass>");
            compare(description.textFormat, Text.PlainText);
            status.magnetometer = null;
            verify(!description.visible);
            compare(findChild(status, "magnetometerStatusTitle").text, "Not Working");
        }
    }
}
