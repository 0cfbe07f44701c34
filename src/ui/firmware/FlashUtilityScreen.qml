import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import Qt.labs.platform 1.1 as Platform

import localdev 1.0

import controls 1.0
import device 1.0
import shell 1.0
import "FirmwareRules.js" as Rules

// Firmware update: holds the logger in its bootloader while open, loads and checks an image and
// flashes it. While the bootloader erases or writes, nothing may take the screen away: leaving
// would start the old firmware half overwritten.
ScrollView {
    id: root
    objectName: "FlashUtilityScreen"

    property string headerTitle: "Flash Utility"
    property bool hideMenu: true

    property var vantrelLogger: globals.vantrelLogger
    readonly property StmBootLoader bootloader: vantrelLogger.bootloader
    readonly property bool busy: bootloader.state === StmBootLoader.State_Busy
    // The shell refuses Back, Esc, navigating menu entries and the dialog's Close button while
    // this is set, and asks before the window closes.
    readonly property bool navigationLocked: busy

    // Manufacturing features; the build decides, tests choose.
    property bool factoryBuild: runtime.isFactoryBuild
    readonly property real scale: globals.pixelScale
    readonly property var statusView: Rules.loadStatusView(firmwareMeta.loadStatus)
    property bool resultShown: false
    property string resultText: ""
    // How the last flash ended: Globals.Success or Globals.Failure.
    property int resultSeverity: Globals.Neutral
    // The last flash was cut off by the logger going away: the result says how to go on until the
    // logger is back.
    property bool waitingForReplug: false
    // When the running flash began (Date.now()) and how long it has run, for the time left.
    property real startedAt: 0
    property real elapsedMs: 0
    readonly property var transport: vantrelLogger.ioDeviceFactory
    readonly property bool deviceGone: transport !== null && transport.deviceGone === true

    FirmwareMeta { id: firmwareMeta }

    Component.onCompleted: globals.enterBootloader()
    Component.onDestruction: globals.exitBootloader()

    Connections {
        target: root.bootloader
        function onOperationFinished(error) {
            var succeeded = error === StmBootLoader.Error_None;
            var text = root.bootloader.operationErrorString;
            root.resultSeverity = succeeded ? Globals.Success : Globals.Failure;
            root.resultText = succeeded ? "Flash Successful" : text !== "" ? text : "Flash Failed";
            root.resultShown = true;
            root.waitingForReplug = false;
            if (!succeeded && root.deviceGone)
                root.showReplug();
        }
        function onStateChanged(state) {
            if (state === StmBootLoader.State_Busy) {
                root.startedAt = Date.now();
                root.elapsedMs = 0;
            } else if (state === StmBootLoader.State_Ready && root.waitingForReplug) {
                // Back and ready for the next try.
                root.waitingForReplug = false;
                root.resultShown = false;
            }
        }
    }
    // The port may be found gone just after the failure it caused.
    onDeviceGoneChanged: {
        if (deviceGone && resultShown && resultSeverity === Globals.Failure && !waitingForReplug)
            showReplug();
    }

    function showReplug() {
        resultText = Rules.replugText;
        resultSeverity = Globals.Failure;
        resultShown = true;
        waitingForReplug = true;
    }

    Timer {
        interval: 500
        repeat: true
        running: root.busy
        onTriggered: root.elapsedMs = Date.now() - root.startedAt
    }

    // Loads an image file (a path or a file URL), as the file chooser does after acceptance.
    function loadImage(url) {
        if (!runtime.requestReadPermissions())
            return;
        var path = runtime.urlToLocalFile(String(url));
        if (path === "")
            path = String(url);
        globals.settings.updateMap("flashSettings", { folder: runtime.parentFolder(path) });
        // A result belongs to the image it was flashed from.
        resultShown = false;
        waitingForReplug = false;
        firmwareMeta.load(String(url));
    }

    function flashNow() {
        resultShown = false;
        bootloader.beginOperation(StmBootLoader.EraseProgramVerify, 4, firmwareMeta.payload);
    }

    function chooseImage() {
        var saved = globals.settings.flashSettings && globals.settings.flashSettings.folder
                    ? String(globals.settings.flashSettings.folder) : runtime.defaultFlashFolder();
        fileDialog.folder = runtime.urlFromLocalFile(runtime.parentFolderIfFile(saved));
        fileDialog.open();
    }

    Platform.FileDialog {
        id: fileDialog
        title: "Please choose a file"
        fileMode: Platform.FileDialog.OpenFile
        nameFilters: ["Firmware (*.fw)", "All files (*)"]
        onAccepted: root.loadImage(file.toString())
    }

    clip: true
    padding: 12 * scale
    contentWidth: availableWidth

    ColumnLayout {
        id: column
        width: Math.min(root.availableWidth, Math.max(implicitWidth, 500 * root.scale))
        x: Math.max(0, (root.availableWidth - width) / 2)
        spacing: 12 * root.scale

        SerialDeviceStatus {
            objectName: "deviceStatus"
            Layout.fillWidth: true
            vantrelLogger: root.vantrelLogger
            wantBootloader: true
        }

        // The chooser, the image's version and its status; what does not fit goes to the next line
        // (a phone, or the loader's own reason for refusing a file).
        Flow {
            id: imageRow
            Layout.fillWidth: true
            spacing: 8 * root.scale
            Button {
                id: selectButton
                objectName: "selectFirmwareButton"
                text: "Select Firmware..."
                enabled: !root.busy
                onClicked: root.chooseImage()
            }
            Label {
                objectName: "imageVersionText"
                visible: firmwareMeta.loadStatus === FirmwareMeta.LoadStatus_Success
                text: Rules.imageVersionText(firmwareMeta.major, firmwareMeta.minor, firmwareMeta.patchlevel,
                                             firmwareMeta.flags, firmwareMeta.strings)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                width: Math.min(implicitWidth, imageRow.width)
                height: selectButton.height
                verticalAlignment: Text.AlignVCenter
            }
            Row {
                spacing: 8 * root.scale
                height: Math.max(selectButton.height, statusLabel.height)
                StatusIcon {
                    id: imageStatusIcon
                    objectName: "imageStatusIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    severity: root.statusView.severity
                    width: 22 * root.scale
                    height: 22 * root.scale
                }
                Label {
                    id: statusLabel
                    objectName: "imageStatusText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: Rules.imageStatusLabel(firmwareMeta.loadStatus, firmwareMeta.loadError)
                    textFormat: Text.PlainText
                    color: imageStatusIcon.colour
                    wrapMode: Text.Wrap
                    width: Math.min(implicitWidth, imageRow.width - imageStatusIcon.width - parent.spacing)
                }
            }
        }

        Button {
            objectName: "flashNowButton"
            text: Rules.flashButtonText(firmwareMeta.loadStatus, root.factoryBuild)
            highlighted: true
            enabled: Rules.flashEnabled(root.bootloader.state, firmwareMeta.loadStatus, root.factoryBuild)
            onClicked: root.flashNow()
        }

        ProgressBar {
            objectName: "flashProgressBar"
            Layout.fillWidth: true
            visible: root.busy
            from: 0
            to: 1
            value: root.bootloader.operationProgress
            Behavior on value { NumberAnimation { duration: 100 } }
        }

        Label {
            objectName: "flashStageText"
            visible: root.busy
            text: Rules.progressText(root.bootloader.operationStage, root.bootloader.operationBytesDone,
                                     root.bootloader.operationBytesTotal, root.bootloader.operationProgress,
                                     root.elapsedMs)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Label {
            objectName: "flashResultText"
            visible: root.resultShown
            text: root.resultText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            color: root.resultSeverity === Globals.Success ? Material.color(Material.Green) : Material.color(Material.Red)
        }

        Item { Layout.fillHeight: true; Layout.preferredHeight: 24 * root.scale }

        BackButton {
            enabled: !root.busy
            Layout.preferredWidth: 200 * root.scale
        }
    }
}
