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
    // The top row's buttons show their icons only where their texts would not fit.
    readonly property bool narrowTop: width < 640
    property real eraseProgress: 0

    // Download progress: sectors received of the session's extent, rate and time left.
    readonly property int sectorsDone: transfer.sectorsDone
    readonly property int sectorsTotal: transfer.sectorsTotal
    readonly property string progressText: transfer.progressText
    readonly property string folder: globals.settings.logSettings.folder
    // The download of every new session runs. When the screen was opened for it (a plugged-in
    // logger, the Home button) it goes back once the run saved them all.
    readonly property bool downloadingNew: transfer.downloadingNew
    property bool newRunAsked: false
    // The cut state of the download the viewer shows ("Incomplete: N of M sectors").
    property string cutText: ""
    // Moves after each download and scan: the rows' marks (a cut download kept, a session's start
    // time read) are read again.
    property int marksRevision: 0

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

    // The file a row's session was saved as (what the office store queue knows it by): where the
    // ledger says (savedAs, from the row's marks), else where this run saved it.
    function rowSavedFile(session, savedAs) {
        return savedAs ? savedAs : globals.savedSessionFile(rowFullName(session));
    }

    // The row's office store state ({} when it was never queued), for as long as a store is set.
    function rowStoreState(session, savedAs) {
        if (globals.storeQueue.address === "" && globals.storeQueue.sessions.length === 0)
            return {};
        return globals.storeQueue.sessionState(rowSavedFile(session, savedAs));
    }

    function downloadNew(asked) {
        runtime.requestWritePermissions();
        // Set first: a run with nothing to fetch ends inside downloadNew.
        newRunAsked = asked;
        if (transfer.downloadNew(folder))
            return true;
        newRunAsked = false;
        return false;
    }

    // What a run of new sessions did, in one message.
    function newRunText(savedCount, failures) {
        var text = savedCount === 0 ? (failures.length === 0 ? "No new sessions on the logger." : "No new session saved.")
                   : savedCount === 1 ? "1 new session saved." : savedCount + " new sessions saved.";
        if (failures.length > 0)
            text += " Not saved: " + failures.join("; ");
        return text;
    }

    // The run asked for before the list was known (the Home button, a logger plugged in).
    function takeWantedRun() {
        if (!globals.newSessionsWanted)
            return;
        // A run going on takes them up already (a cut session waits for its logger).
        if (transfer.downloadingNew) {
            globals.newSessionsWanted = false;
            return;
        }
        // Listed, and the filesystem idle again after its scan.
        if (!transfer.scanFinished || status !== RemoteFilesystem.Mounted)
            return;
        globals.newSessionsWanted = false;
        downloadNew(globals.newSessionsOpenedScreen);
    }

    function openSession(session) {
        cutText = "";
        var viewer = layout.pushScreen("PulseLogViewer", {
                                           "pulseLog": downloader.pulseLog,
                                           "sessionDownloader": downloader,
                                           "fullFilename": rowFullName(session)
                                       });
        transfer.download(session, "");
        if (viewer) {
            viewer.downloadProgress = Qt.binding(function () { return screen.progressText });
            viewer.incompleteText = Qt.binding(function () { return screen.cutText });
        }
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

    onStatusChanged: {
        // A scan's end (also one after a download) has the sessions' start times.
        if (status === RemoteFilesystem.Mounted)
            marksRevision += 1;
        wantedRunTimer.restart();
    }

    Timer {
        id: wantedRunTimer
        interval: 0
        onTriggered: screen.takeWantedRun()
    }
    StackView.onRemoved: leave()
    Component.onCompleted: globals.logScreensOpen += 1
    Component.onDestruction: {
        globals.logScreensOpen -= 1;
        leave();
    }

    SessionTransfer {
        id: transfer
        // The name the running save was asked for (the file may get the first free one beside it).
        property string askedName: ""
        firmware: screen.firmware
        folder: screen.folder
        onDownloadFinished: {
            // A run of new sessions asks for no name of its own: each file is known by where it went.
            if (outcome === SessionTransfer.Outcome_Saved)
                globals.sessionSaved(path, transfer.downloadingNew ? "" : transfer.askedName);
            screen.marksRevision += 1;
            if (outcome === SessionTransfer.Outcome_Incomplete)
                screen.cutText = incompleteText !== "" ? incompleteText
                                 : "Incomplete: " + sectorsDone + " of " + Math.max(sectorsDone, sectorsTotal) + " sectors";
            // A run says what it did at its end; its failures are said as they happen.
            if (message.length > 0 && !(downloadingNew && (outcome === SessionTransfer.Outcome_Saved
                                                         || outcome === SessionTransfer.Outcome_Identical)))
                globals.globalMessage(positivity, message);
            if (outcome === SessionTransfer.Outcome_Saved)
                globals.loggerVisit.addFetched(runtime.filenameFromFile(path), screen.downloader.pulseLog.totalPulseCount);
        }
        onNewSessionsFinished: function (saved, failures, complete) {
            globals.loggerVisit.countSessionsNotDownloaded(transfer);
            globals.globalMessage(failures.length > 0 ? Globals.Failure : Globals.Success,
                                  screen.newRunText(saved.length, failures));
            if (screen.newRunAsked && complete && failures.length === 0 && screen.StackView.status === StackView.Active)
                globals.globalTrigger("screen.pop");
            screen.newRunAsked = false;
        }
        // The site card's count of sessions not yet downloaded.
        onScanFinishedChanged: {
            // The sessions' start times (part of what the ledger knows them by) are read last.
            screen.marksRevision += 1;
            globals.loggerVisit.countSessionsNotDownloaded(transfer);
            // Once the scan has quite ended (a download started inside its signal would be
            // cancelled with it).
            wantedRunTimer.restart();
        }
    }

    Connections {
        target: globals
        function onNewSessionsWantedChanged() { screen.takeWantedRun(); }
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
                elide: Text.ElideRight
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
                objectName: "downloadNewButton"
                text: screen.downloadingNew ? "Downloading new sessions\u2026" : "Download new sessions"
                icon.source: "qrc:/mdi-icons/download.svg"
                display: screen.narrowTop ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
                enabled: LogScreenRules.statusAllowsTransfer(screen.status) && transfer.scanFinished
                         && !screen.downloadingNew && !screen.downloading
                onClicked: screen.downloadNew(false)
            }
            Button {
                objectName: "clearFilesButton"
                text: "Clear Files"
                icon.source: "qrc:/mdi-icons/delete-sweep.svg"
                display: screen.narrowTop ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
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
            Label {
                objectName: "newSessionsLeftLabel"
                visible: screen.downloadingNew
                text: transfer.newSessionsLeft === 1 ? "1 new session left" : transfer.newSessionsLeft + " new sessions left"
                color: Material.secondaryTextColor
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
                // The list's sessions go before their rows when it is read again.
                readonly property string fileName: session ? screen.rowFileName(screen.firmware.deviceName, session) : ""
                readonly property bool canTransfer: LogScreenRules.statusAllowsTransfer(screen.status)
                // Re-read whenever the queue, the saved files or the row's marks change.
                readonly property var storeState: {
                    globals.storeQueue.sessions;
                    globals.savedSessionFiles;
                    return screen.rowStoreState(session, marks.savedAs);
                }
                // Saved before (where), the size (exact once saved), revolutions once known, and a
                // cut download waiting to be continued; read again as the ledger changes.
                readonly property var marks: session && transfer.ledgerRevision + screen.marksRevision >= 0
                                             ? transfer.sessionMarks(session) : ({})
                readonly property bool saved: (marks.savedAs || "") !== ""
                readonly property string sizeText: marks.sizeText || ""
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
                        objectName: "savedIcon"
                        source: row.saved ? "qrc:/mdi-icons/check-circle.svg" : "qrc:/mdi-icons/file-outline.svg"
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        color: row.saved ? "#66bb6a" : Material.foreground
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
                            wrapMode: row.narrow ? Text.Wrap : Text.NoWrap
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
                            // The size goes on a line of its own rather than being cut off.
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "savedMark"
                            visible: text.length > 0
                            // The revolutions first: where the row is narrow the path is cut.
                            text: !row.saved ? ""
                                  : "Saved" + (row.marks.revolutions >= 0
                                               ? ", " + runtime.localeFormatInteger(row.marks.revolutions) + " revolutions" : "")
                                    + ": " + row.marks.savedAs
                            textFormat: Text.PlainText
                            color: "#66bb6a"
                            font.pixelSize: dateLabel.font.pixelSize * 0.9
                            elide: row.narrow ? Text.ElideRight : Text.ElideMiddle
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "incompleteMark"
                            visible: text.length > 0
                            text: row.marks.incomplete || ""
                            textFormat: Text.PlainText
                            color: "#ffb300"
                            font.pixelSize: dateLabel.font.pixelSize * 0.9
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                    Label {
                        id: dateLabel
                        objectName: "dateLabel"
                        visible: !row.narrow
                        text: row.session ? row.session.dateString : ""
                        textFormat: Text.PlainText
                        color: Material.secondaryTextColor
                        Layout.preferredWidth: dateMetrics.advanceWidth + 8
                    }
                    Label {
                        id: sizeLabel
                        objectName: "sizeLabel"
                        visible: !row.narrow
                        text: row.sizeText
                        horizontalAlignment: Text.AlignRight
                        color: Material.secondaryTextColor
                        Layout.preferredWidth: sizeMetrics.advanceWidth + 8
                    }
                    Button {
                        objectName: "openButton"
                        text: "Open"
                        icon.source: "qrc:/mdi-icons/folder-open.svg"
                        display: row.narrow ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
                        // An icon needs no text's room: the name gets it.
                        Layout.preferredWidth: row.narrow ? 48 : -1
                        enabled: row.canTransfer
                        onClicked: screen.openSession(row.session)
                    }
                    Button {
                        objectName: "saveButton"
                        text: "Save"
                        icon.source: "qrc:/mdi-icons/content-save.svg"
                        display: row.narrow ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
                        Layout.preferredWidth: row.narrow ? 48 : -1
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
