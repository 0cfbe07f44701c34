import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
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

    Component {
        id: recordingComponent
        FileRecording {}
    }

    Component {
        id: statusComponent
        RecordingStatus {
            width: 400
        }
    }

    TestCase {
        name: "RecordingStatus"
        when: windowShown

        property string folder: TestSupport.tempDir()
        property var recording: null

        function init() {
            recording = createTemporaryObject(recordingComponent, top);
        }

        function writeRecording(name, lines) {
            var path = folder + "/" + name;
            verify(TestSupport.writeFile(path, lines.join("\r\n") + "\r\n"));
            return path;
        }

        function texts(status) {
            return {
                title: findChild(status, "recordingStatusTitle").text,
                icon: String(findChild(status, "recordingStatusIcon").source),
                text: findChild(status, "recordingStatusText").text,
                textVisible: findChild(status, "recordingStatusText").visible
            };
        }

        function test_noSamples_couldNotOpen() {
            var status = createTemporaryObject(statusComponent, top, { recording: recording });
            recording.load(folder + "/missing.csv");
            var shown = texts(status);
            compare(shown.title, "Couldn't open file");
            compare(shown.icon, "qrc:/mdi-icons/alert-octagon.svg");
            verify(!shown.textVisible);
            // Without a playback source there is no recording at all.
            var none = createTemporaryObject(statusComponent, top);
            compare(none.recording, null);
            compare(texts(none).title, "Couldn't open file");
        }

        function test_withoutTimeStamps_noSourceRate() {
            var path = writeRecording("plain.csv", ["x,y,z", "1,2,3", "4,5,6", "7,8,9"]);
            verify(recording.load(path));
            var status = createTemporaryObject(statusComponent, top, { recording: recording });
            var shown = texts(status);
            compare(shown.title, "Capture loaded");
            compare(shown.icon, "qrc:/mdi-icons/check-circle.svg");
            compare(shown.text, "Points: 3<br>Timestamped: false");
            verify(shown.text.indexOf("Source Rate") < 0);
        }

        // A 400 Hz recording long enough that its rate reads 400.00.
        function test_fourHundredHertz_showsSourceRate() {
            var lines = ["x,y,z,time"];
            for (var i = 0; i <= 100000; ++i)
                lines.push((i % 7) + ",1,2," + (i * 0.0025).toFixed(4));
            verify(recording.load(writeRecording("rate.csv", lines)));
            var status = createTemporaryObject(statusComponent, top, { recording: recording });
            compare(texts(status).text, "Points: 100001<br>Timestamped: true<br>Source Rate: 400.00 hz");
        }

        // The panel follows the playback that is the data source.
        function test_followsThePlaybackSource() {
            var path = writeRecording("source.csv", ["x,y,z", "1,2,3", "4,5,6"]);
            globals.settings.recordingSettings = { filename: path, playbackRate: 400, forceRate: false };
            globals.settings.dataSource = "Recording Playback";
            var status = createTemporaryObject(statusComponent, top);
            compare(status.playback, globals.recordingPlayback);
            compare(status.recording, globals.playbackRecording);
            tryCompare(findChild(status, "recordingStatusText"), "text", "Points: 2<br>Timestamped: false");
            globals.settings.dataSource = "None";
            compare(status.playback, null);
            compare(texts(status).title, "Couldn't open file");
        }
    }
}
