import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Qt.labs.platform 1.1 as Platform
import "SignalLogic.js" as SignalLogic

// The recording to play back, its playback rate and whether its own time stamps are ignored.
// Every change writes the whole recording settings map back, which the playback follows.
GroupBox {
    id: config

    readonly property var recordingSettings: globals.settings.recordingSettings

    objectName: "RecordingConfig"
    title: "Recording Configuration"

    // Writes the whole map with the changed keys.
    function store(changes) {
        var map = JSON.parse(JSON.stringify(recordingSettings || {}));
        for (var key in changes)
            map[key] = changes[key];
        globals.settings.recordingSettings = map;
    }

    function storeRate(text) {
        var rate = SignalLogic.parsedRate(text, recordingSettings.playbackRate);
        if (rate !== recordingSettings.playbackRate)
            store({ playbackRate: rate });
        // Shows what is stored (a text that is no rate goes back), and follows the setting again.
        rateField.text = Qt.binding(function () { return String(config.recordingSettings.playbackRate); });
    }

    GridLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        columns: 2
        columnSpacing: 8

        Label {
            text: "File name:"
            textFormat: Text.PlainText
        }
        Label {
            objectName: "recordingFileName"
            Layout.fillWidth: true
            text: config.recordingSettings.filename || ""
            textFormat: Text.PlainText
            elide: Text.ElideLeft
        }

        Button {
            objectName: "chooseRecordingButton"
            Layout.columnSpan: 2
            Layout.alignment: Qt.AlignRight
            text: "Choose File..."
            onClicked: {
                var folder = SignalLogic.folderUrlOf(config.recordingSettings.filename);
                if (folder !== "")
                    fileDialog.folder = folder;
                fileDialog.open();
            }
        }

        Label {
            text: "Target playback rate:"
            textFormat: Text.PlainText
        }
        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: rateField
                objectName: "playbackRateField"
                Layout.fillWidth: true
                text: String(config.recordingSettings.playbackRate)
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                selectByMouse: true
                onAccepted: config.storeRate(text)
                onEditingFinished: config.storeRate(text)
            }
            Label {
                text: "hz"
                textFormat: Text.PlainText
            }
        }

        Label {
            text: "Override timestamps:"
            textFormat: Text.PlainText
        }
        CheckBox {
            objectName: "forceRateCheckBox"
            checked: config.recordingSettings.forceRate === true
            onToggled: config.store({ forceRate: checked })
        }
    }

    Platform.FileDialog {
        id: fileDialog
        objectName: "recordingFileDialog"
        title: "Please choose a recording"
        fileMode: Platform.FileDialog.OpenFile
        nameFilters: ["Recordings (*.csv *.txt)", "All files (*)"]
        onAccepted: config.store({ filename: runtime.urlToLocalFile(file) })
    }
}
