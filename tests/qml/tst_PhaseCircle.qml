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
        id: circleComponent
        PhaseCircle {
            width: 64
            height: 64
        }
    }

    TestCase {
        name: "PhaseCircle"
        when: windowShown

        // The face grows from a quarter to full opacity over one turn; the hand turns
        // anticlockwise on screen (negative rotation) by the angle.
        function test_opacityAndHand_followTheAngle_data() {
            return [
                { tag: "zero", angle: 0, opacity: 0.25, rotation: 0 },
                { tag: "quarter turn", angle: Math.PI / 2, opacity: 0.5, rotation: -90 },
                { tag: "half turn", angle: Math.PI, opacity: 0.75, rotation: -180 },
                { tag: "almost a turn", angle: 2 * Math.PI * 0.99, opacity: 0.25 + 0.99, rotation: -356.4 }
            ];
        }

        function test_opacityAndHand_followTheAngle(data) {
            var circle = createTemporaryObject(circleComponent, top, { angleRadians: data.angle });
            verify(circle);
            var face = findChild(circle, "phaseCircleFace");
            var hand = findChild(circle, "phaseCircleHand");
            fuzzyCompare(face.opacity, Math.min(1, data.opacity), 1e-6);
            fuzzyCompare(hand.rotation, data.rotation, 1e-6);
            // From the centre to the right edge, 3 pixel units thick, turning about the centre.
            compare(hand.x, 32);
            compare(hand.width, 32);
            compare(hand.height, 3 * globals.pixelScale);
            compare(hand.transformOrigin, Item.Left);
            compare(hand.color, Qt.rgba(1, 0x22 / 255, 0x22 / 255, 1));
            compare(face.color, Qt.rgba(1, 1, 1, 0x44 / 255));
            compare(face.border.width, 2 * globals.pixelScale);
        }

        function test_pulseCount_shownOnlyWhenGiven() {
            var circle = createTemporaryObject(circleComponent, top);
            var count = findChild(circle, "phaseCircleCount");
            verify(!count.visible);
            circle.pulseCount = 17;
            verify(count.visible);
            compare(count.text, "17");
        }
    }
}
