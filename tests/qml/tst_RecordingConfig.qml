import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import "qrc:/shell"
import "qrc:/signal"
import "qrc:/signal/SignalLogic.js" as SignalLogic

Item {
    id: top
    width: 500
    height: 400

    Runtime {
        id: runtime
    }

    Globals {
        id: globals
    }

    Component {
        id: configComponent
        RecordingConfig {
            width: 500
        }
    }

    TestCase {
        name: "RecordingConfig"
        when: windowShown

        function init() {
            globals.settings.recordingSettings = { filename: "/data/captures/pump.csv", playbackRate: 400, forceRate: false };
        }

        function test_showsTheStoredSettings() {
            var config = createTemporaryObject(configComponent, top);
            compare(config.title, "Recording Configuration");
            compare(findChild(config, "recordingFileName").text, "/data/captures/pump.csv");
            compare(findChild(config, "recordingFileName").elide, Text.ElideLeft);
            compare(findChild(config, "playbackRateField").text, "400");
            verify(!findChild(config, "forceRateCheckBox").checked);
            compare(findChild(config, "chooseRecordingButton").text, "Choose File...");
        }

        // Each change writes the whole map back, and the playback follows it.
        function test_rateAndOverride_writeTheWholeMap() {
            var config = createTemporaryObject(configComponent, top);
            var field = findChild(config, "playbackRateField");
            field.forceActiveFocus();
            field.selectAll();
            keyClick(Qt.Key_2);
            keyClick(Qt.Key_5);
            keyClick(Qt.Key_0);
            keyClick(Qt.Key_Return);
            compare(globals.settings.recordingSettings.playbackRate, 250);
            compare(globals.settings.recordingSettings.filename, "/data/captures/pump.csv");
            compare(globals.settings.recordingSettings.forceRate, false);
            compare(globals.recordingPlayback.targetHz, 250);

            mouseClick(findChild(config, "forceRateCheckBox"));
            compare(globals.settings.recordingSettings.forceRate, true);
            compare(globals.settings.recordingSettings.playbackRate, 250);
            verify(globals.recordingPlayback.overrideRecordedRate);
        }

        function test_rateThatIsNoNumber_goesBack() {
            var config = createTemporaryObject(configComponent, top);
            var field = findChild(config, "playbackRateField");
            field.text = "fast";
            field.accepted();
            compare(globals.settings.recordingSettings.playbackRate, 400);
            compare(field.text, "400");
            // The field follows the setting again afterwards.
            globals.settings.recordingSettings = { filename: "", playbackRate: 100, forceRate: false };
            compare(field.text, "100");
        }

        function test_rulesForRateAndFolder_data() {
            return [
                { tag: "rate", text: " 250 ", current: 400, rate: 250, path: "/a/b/c.csv", folder: "file:///a/b" },
                { tag: "not a number", text: "abc", current: 400, rate: 400, path: "c.csv", folder: "" },
                { tag: "zero", text: "0", current: 300, rate: 300, path: "/c.csv", folder: "file:///" },
                { tag: "empty", text: "", current: 300, rate: 300, path: "", folder: "" },
                { tag: "fraction", text: "12.5", current: 300, rate: 12.5, path: "/my files/x.csv", folder: "file:///my%20files" }
            ];
        }

        function test_rulesForRateAndFolder(data) {
            compare(SignalLogic.parsedRate(data.text, data.current), data.rate);
            compare(SignalLogic.folderUrlOf(data.path), data.folder);
        }
    }
}
