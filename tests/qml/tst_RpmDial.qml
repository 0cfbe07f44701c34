import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import "qrc:/shell"
import "qrc:/signal"

Item {
    id: top
    width: 200
    height: 200

    Runtime {
        id: runtime
    }

    Globals {
        id: globals
    }

    Component {
        id: dialComponent
        RpmDial {
            width: 100
            height: 80
        }
    }

    TestCase {
        name: "RpmDial"
        when: windowShown

        function test_gauge_rangeTicksAndWidths() {
            var dial = createTemporaryObject(dialComponent, top);
            verify(dial);
            compare(dial.gauge.minValue, 0);
            compare(dial.gauge.maxValue, 30);
            compare(dial.gauge.tickMarks, 7);
            compare(dial.gauge.tickWidth, 10);
            compare(dial.gauge.handWidth, 8);
            compare(dial.gauge.width, 100);
            compare(dial.gauge.height, 80);
            dial.width = 50;
            compare(dial.gauge.tickWidth, 5);
            compare(dial.gauge.handWidth, 4);
        }

        function test_valueText_oneDecimalInTheNutColour_data() {
            return [
                { tag: "zero", speed: 0, text: "0.0" },
                { tag: "rounded", speed: 12.345, text: "12.3" },
                { tag: "beyond the dial", speed: 45.06, text: "45.1" }
            ];
        }

        function test_valueText_oneDecimalInTheNutColour(data) {
            var dial = createTemporaryObject(dialComponent, top, { speed: data.speed });
            var text = findChild(dial, "rpmDialValue");
            compare(text.text, data.text);
            compare(dial.gauge.value, data.speed);
            compare(text.color, dial.gauge.nutColor);
            compare(text.font.pixelSize, 12); // 15 % of 80
            dial.gauge.nutColor = "teal";
            compare(text.color, dial.gauge.nutColor);
            // Centred at the bottom.
            compare(text.y + text.height, dial.height);
            fuzzyCompare(text.x + text.width / 2, dial.width / 2, 1);
        }

        // The header bars' names: value for the speed, maximumValue and nutColor for the gauge.
        function test_headerNames_reachTheGauge() {
            var dial = createTemporaryObject(dialComponent, top, { value: 640, maximumValue: 800, nutColor: "teal" });
            compare(dial.speed, 640);
            compare(dial.gauge.value, 640);
            compare(dial.gauge.maxValue, 800);
            verify(Qt.colorEqual(dial.gauge.nutColor, "teal"));
            compare(findChild(dial, "rpmDialValue").text, "640.0");
        }
    }
}
