import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import localdev 1.0
import controls 1.0
import shell 1.0

// The sessions on the logger's flash: open one in the viewer or save it as a raw log, or erase
// them all. While this screen is shown the logger neither writes to its flash nor streams samples.
Item {
    id: screen
    objectName: "LogIndexScreen"

    property string headerTitle: "Logger Filesystem"
    readonly property var firmware: globals.vantrelLogger.firmware
    // The workflow (quiet the logger, mount, scan, download, name, save, give the logger back)
    // lives in the transfer; the screen shows it.
    readonly property var fs: transfer.fileSystem
    readonly property var downloader: transfer.downloader
    readonly property int status: fs.status
    readonly property bool downloading: transfer.downloading
    property bool erasing: false
    property real eraseProgress: 0

    // Download progress: sectors received of the session's extent, rate and time left.
    readonly property int sectorsDone: transfer.sectorsDone
    readonly property int sectorsTotal: transfer.sectorsTotal
    readonly property string progressText: transfer.progressText

    // Leaving the screen stops whatever runs on the flash and gives the logger back its flash
    // writes and sample stream.
    function leave() {
        transfer.release();
    }

    // A session's file name on this logger, and where Save and Open put it.
    function rowFileName(deviceName, session) {
        return LogScreenRules.sessionFileName(deviceName, session.sessionIndex, session.filename, session.filetype);
    }
    function rowFullName(session) {
        return globals.settings.logSettings.folder + "/" + rowFileName(firmware.deviceName, session);
    }

    // The file a row's session was saved as: what the office store queue knows it by.
    function rowSavedFile(session) {
        return globals.savedSessionFile(rowFullName(session));
    }

    // The row's office store state ({} when it was never queued), for as long as a store is set.
    function rowStoreState(session) {
        if (globals.storeQueue.address === "" && globals.storeQueue.sessions.length === 0)
            return {};
        return globals.storeQueue.sessionState(rowSavedFile(session));
    }

    function openSession(session) {
        var viewer = layout.pushScreen("PulseLogViewer", {
                                           "pulseLog": downloader.pulseLog,
                                           "sessionDownloader": downloader,
                                           "fullFilename": rowFullName(session)
                                       });
        transfer.download(session, "");
        if (viewer)
            viewer.downloadProgress = Qt.binding(function () { return screen.progressText });
        return viewer;
    }

    function saveSession(session) {
        runtime.requestWritePermissions();
        transfer.askedName = rowFullName(session);
        transfer.download(session, transfer.askedName);
    }

    function clearFiles() {
        var id = firmware.sendFlashCreate();
        if (id === 0) {
            globals.globalMessage(Globals.Failure, "The erase request could not be sent to the logger.");
            return;
        }
        eraseProgress = 0;
        erasing = true;
    }

    // Room for the longest date span and a size, so that the columns line up.
    Label {
        id: fontProbe
        visible: false
    }
    TextMetrics {
        id: dateMetrics
        font: fontProbe.font
        text: "Sep 30 2000-Sep 30 2000"
    }
    TextMetrics {
        id: sizeMetrics
        font: fontProbe.font
        text: "~0000.0 MiB"
    }
    // The row's buttons with their texts, for the room a name has beside them.
    Button {
        id: openProbe
        visible: false
        text: "Open"
        icon.source: "qrc:/mdi-icons/folder-open.svg"
    }
    Button {
        id: saveProbe
        visible: false
        text: "Save"
        icon.source: "qrc:/mdi-icons/content-save.svg"
    }

    StackView.onRemoved: leave()
    Component.onDestruction: leave()

    SessionTransfer {
        id: transfer
        // The name the running save was asked for (the file may get the first free one beside it).
        property string askedName: ""
        firmware: screen.firmware
        onDownloadFinished: {
            if (outcome === SessionTransfer.Outcome_Saved)
                globals.sessionSaved(path, transfer.askedName);
            if (message.length > 0)
                globals.globalMessage(positivity, message);
        }
    }

    Connections {
        target: screen.firmware
        function onRecvFlashCreateProgress(percent) { screen.eraseProgress = percent }
        function onRecvFlashCreateResult(requestId, createStatus) {
            if (!screen.erasing)
                return;
            globals.globalMessage(LogScreenRules.createResultPositivity(createStatus),
                                  LogScreenRules.createResultText(createStatus));
            screen.erasing = false;
            globals.globalTrigger("screen.pop");
        }
    }

    Dialog {
        id: eraseConfirm
        objectName: "eraseConfirmDialog"
        title: "Clear Files"
        modal: true
        anchors.centerIn: parent
        Label {
            objectName: "eraseConfirmText"
            text: "Erase all sessions on the logger? This cannot be undone."
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "eraseCancelButton"
                text: "Cancel"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "eraseConfirmButton"
                text: "Erase"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: screen.clearFiles()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            BackButton {}
            Label {
                id: fullnessLabel
                objectName: "fullnessLabel"
                visible: screen.status !== RemoteFilesystem.Errored && screen.status !== RemoteFilesystem.Unmounted
                text: LogScreenRules.fullnessText(screen.firmware.stats["flashPercentUsed"] || 0)
                Layout.fillWidth: true
            }
            Item {
                visible: !fullnessLabel.visible
                Layout.fillWidth: true
            }
            ProgressBar {
                objectName: "eraseProgressBar"
                visible: screen.erasing
                from: 0
                to: 1
                value: screen.eraseProgress
                Layout.preferredWidth: 200
            }
            Button {
                objectName: "clearFilesButton"
                text: "Clear Files"
                icon.source: "qrc:/mdi-icons/delete-sweep.svg"
                enabled: LogScreenRules.statusAllowsErase(screen.status) && !screen.erasing
                onClicked: eraseConfirm.open()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            TintedIcon {
                source: "qrc:/mdi-icons/folder.svg"
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                color: Material.foreground
            }
            BusyIndicator {
                objectName: "statusBusy"
                visible: LogScreenRules.statusBusy(screen.status)
                running: visible
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
            }
            Label {
                objectName: "statusLabel"
                text: LogScreenRules.statusText(screen.status)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: screen.downloading && screen.progressText.length > 0
            spacing: 10
            ProgressBar {
                objectName: "downloadProgressBar"
                from: 0
                to: Math.max(1, screen.sectorsTotal)
                value: Math.min(screen.sectorsDone, to)
                Layout.preferredWidth: 160
            }
            Label {
                objectName: "downloadProgressLabel"
                text: screen.progressText
                color: Material.accent
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }

        ListView {
            id: sessionList
            objectName: "sessionList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            visible: LogScreenRules.statusShowsList(screen.status)
            model: screen.downloading ? [] : screen.fs.sessions
            spacing: 2
            ScrollBar.vertical: ScrollBar {}

            delegate: ItemDelegate {
                id: row
                objectName: "sessionRow_" + modelData.sessionIndex
                readonly property var session: modelData
                readonly property string fileName: screen.rowFileName(screen.firmware.deviceName, session)
                readonly property bool canTransfer: LogScreenRules.statusAllowsTransfer(screen.status)
                // Re-read whenever the queue or the saved files change.
                readonly property var storeState: {
                    globals.storeQueue.sessions;
                    globals.savedSessionFiles;
                    return screen.rowStoreState(session);
                }
                width: sessionList.width - 12
                onDoubleClicked: if (canTransfer) screen.openSession(session)

                // On a narrow screen, or when the name would not fit beside the date, the size and
                // the buttons with their texts, the date and size go under the name, the name takes
                // the lines it needs, and the buttons show their icons only.
                readonly property real wideNameRoom: availableWidth - 24 - 5 * 12 - (dateMetrics.advanceWidth + 8)
                                                     - (sizeMetrics.advanceWidth + 8) - openProbe.implicitWidth
                                                     - saveProbe.implicitWidth
                readonly property bool narrowScreen: width < 720
                readonly property bool narrow: narrowScreen || nameMetrics.advanceWidth > wideNameRoom
                TextMetrics {
                    id: nameMetrics
                    font: fontProbe.font
                    text: row.fileName
                }
                contentItem: RowLayout {
                    spacing: 12
                    TintedIcon {
                        source: "qrc:/mdi-icons/file-outline.svg"
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        color: Material.foreground
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Layout.minimumWidth: 120
                        Label {
                            objectName: "fileNameLabel"
                            text: row.fileName
                            textFormat: Text.PlainText
                            // Whole on its own lines when narrow; cut in the middle only if even the
                            // wide row cannot hold it.
                            wrapMode: row.narrow ? Text.WrapAnywhere : Text.NoWrap
                            elide: row.narrow ? Text.ElideNone : Text.ElideMiddle
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "storeStateLabel"
                            visible: text !== ""
                            text: globals.storeStateText(row.storeState, row.narrowScreen)
                            textFormat: Text.PlainText
                            color: row.storeState.state === StoreQueue.SessionState_Sent ? "#81c784"
                                   : row.storeState.state === StoreQueue.SessionState_Failed ? "#e57373"
                                   : Material.secondaryTextColor
                            font.pixelSize: dateLabel.font.pixelSize * 0.9
                            elide: Text.ElideRight
                            // As wide as the name's column, never wider.
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            ToolTip.text: globals.storeMessageText(row.storeState.reason)
                            ToolTip.visible: storeHover.hovered && ToolTip.text !== ""
                            HoverHandler {
                                id: storeHover
                            }
                        }
                        Label {
                            visible: row.narrow
                            text: dateLabel.text + "   " + sizeLabel.text
                            textFormat: Text.PlainText
                            color: Material.secondaryTextColor
                            font.pixelSize: dateLabel.font.pixelSize * 0.9
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                    Label {
                        id: dateLabel
                        objectName: "dateLabel"
                        visible: !row.narrow
                        text: row.session.dateString
                        textFormat: Text.PlainText
                        color: Material.secondaryTextColor
                        Layout.preferredWidth: dateMetrics.advanceWidth + 8
                    }
                    Label {
                        id: sizeLabel
                        objectName: "sizeLabel"
                        visible: !row.narrow
                        text: LogScreenRules.sessionSizeText(row.session.filesize)
                        horizontalAlignment: Text.AlignRight
                        color: Material.secondaryTextColor
                        Layout.preferredWidth: sizeMetrics.advanceWidth + 8
                    }
                    Button {
                        objectName: "openButton"
                        text: "Open"
                        icon.source: "qrc:/mdi-icons/folder-open.svg"
                        display: row.narrow ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
                        enabled: row.canTransfer
                        onClicked: screen.openSession(row.session)
                    }
                    Button {
                        objectName: "saveButton"
                        text: "Save"
                        icon.source: "qrc:/mdi-icons/content-save.svg"
                        display: row.narrow ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
                        enabled: row.canTransfer
                        onClicked: screen.saveSession(row.session)
                    }
                }
            }
        }
        Item {
            visible: !sessionList.visible
            Layout.fillHeight: true
        }
    }
}
