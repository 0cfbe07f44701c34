import QtQuick 2.15
import QtQuick.Window 2.15
import localdev 1.0
import "ShellLogic.js" as ShellLogic

// The switchboard: creates the long-lived objects and wires them together, keeps the settings,
// synchronises the logger's clock and captures live samples. Screens reach it as `globals`; the
// message severities are Globals.Success, Globals.Neutral and Globals.Failure.
Switchboard {
    id: globals

    visible: false

    property Settings settings: Settings {}
    readonly property real pixelScale: ShellLogic.pixelScale(Screen.pixelDensity)

    property alias pointsProcessed: sampleFlow.pointsProcessed
    property real pointsPerSecond: 0
    property real pulsesPerSecond: 0
    property real instantaneousPulsesPerSecond: 0
    property bool capturing: false

    property bool blockAutoClockSync: false
    property string lastSyncId: ""
    property real lastSyncTime: -1 // seconds since start; -1 before the first synchronisation

    // True once the stored settings were read: from then on every change is saved.
    property bool settingsLoaded: false

    // Why the settings are not kept (said once as a message, when a layout can show it).
    property string storageProblem: ""
    property bool storageProblemTold: false
    property bool layoutShowing: false

    // The logger went away on its own (unplugged, its cable pulled) while it was ready: not when the
    // user chose another port or source, nor while it is in its bootloader (the Flash Utility says
    // what to do then). The layouts say so over every screen until it is ready again.
    property bool loggerLost: false
    // The port the logger was last ready on; cleared when it goes or another port is chosen.
    property string readyPort: ""
    signal loggerReturned()

    readonly property alias storage: storage
    readonly property alias serialComm: serialComm
    readonly property alias recordingPlayback: recordingPlayback
    readonly property alias playbackRecording: playbackRecording
    readonly property alias localMagnetometer: localMagnetometer
    readonly property alias storeQueue: storeQueue

    property WrappedEllipticalDecider ellipticalDecider: WrappedEllipticalDecider {
        autoCalibrate: globals.settings.dataSource !== "Serial"
    }

    property VantrelLogger vantrelLogger: VantrelLogger {
        id: logger
        ioDeviceFactory: serialComm
    }

    property FileRecording captureFileRecording: FileRecording {
        property date captureStartTime: new Date()
    }

    property PulseLog pulseLog: PulseLog {}

    readonly property QtObject dataSource: {
        switch (settings.dataSource) {
        case "Recording Playback":
            return recordingPlayback;
        case "Serial":
            return vantrelLogger.firmware;
        case "Local Magnetometer":
            return localMagnetometer;
        default:
            return null;
        }
    }

    signal globalTrigger(string triggerId)
    signal globalMessage(int positivity, string message)

    function enterBootloader() {
        vantrelLogger.targetOperatingMode = VantrelLogger.OperatingMode_Bootloader;
    }

    function exitBootloader() {
        vantrelLogger.targetOperatingMode = VantrelLogger.OperatingMode_Firmware;
    }

    // Runs on every connection state change and once when the desktop layout is up.
    function checkClockSynchronization() {
        var firmware = vantrelLogger.firmware;
        if (blockAutoClockSync || firmware.connectionState !== VantrelFirmware.ConnectionState_Ready)
            return;
        if (firmware.uniqueId === lastSyncId && lastSyncTime >= 0
                && runtime.secondsSinceStart() - lastSyncTime < 5.0)
            return;
        var decision = ShellLogic.clockSyncDecision(settings.autoClockSyncMode, firmware.skewMs / 1000.0,
                                                    settings.autoClockSyncAskSeconds);
        if (decision === "sync")
            synchronizeClock();
        else if (decision === "ask")
            globalTrigger("action.asksync");
    }

    function followConnection() {
        if (vantrelLogger.firmware.connectionState !== VantrelFirmware.ConnectionState_Ready)
            return;
        readyPort = serialComm.serialPort;
        if (loggerLost) {
            loggerLost = false;
            loggerReturned();
        }
    }

    // The transport's own re-opens (a new baud rate, silence) do not count: only a device that went.
    function followDevice() {
        if (!serialComm.deviceGone || readyPort === "")
            return;
        loggerLost = settings.dataSource === "Serial" && serialComm.serialPort === readyPort
                && vantrelLogger.targetOperatingMode === VantrelLogger.OperatingMode_Firmware
                && vantrelLogger.currentOperatingMode === VantrelLogger.OperatingMode_Firmware;
        readyPort = "";
    }

    function forgetLostLogger() {
        loggerLost = false;
        readyPort = "";
    }

    // Sets the logger's clock and says by how much it was off.
    function synchronizeClock() {
        var firmware = vantrelLogger.firmware;
        var skewMs = firmware.skewMs;
        lastSyncId = firmware.uniqueId;
        lastSyncTime = runtime.secondsSinceStart();
        var requestId = firmware.sendSetDateTime();
        if (requestId !== 0)
            globalMessage(Globals.Success, ShellLogic.clockSetMessage(skewMs));
        return requestId;
    }

    // A layout calls this once it shows messages: what happened before it is said now.
    function layoutShown() {
        layoutShowing = true;
        tellStorageProblem();
    }

    function tellStorageProblem() {
        if (storageProblem === "" || storageProblemTold || !layoutShowing)
            return;
        storageProblemTold = true;
        globalMessage(Globals.Failure, storageProblem);
    }

    function saveSettings() {
        if (!settingsLoaded)
            return;
        var record = settings.toJson();
        console.log("Saving settings: " + JSON.stringify(record));
        storage.setItem("settings", record);
    }

    function saveCapture() {
        var recording = captureFileRecording;
        var name = ShellLogic.captureFileName(runtime.deviceNamePrefix(vantrelLogger.firmware.deviceName), recording.captureStartTime);
        // Two captures in one second must not overwrite each other.
        var path = runtime.findUnusedFileName(settings.logSettings.folder + "/" + name);
        var fileName = runtime.filenameFromFile(path);
        recording.shiftToTimeZero();
        if (recording.save(path))
            globalMessage(Globals.Success, "Capture saved to " + fileName);
        else
            globalMessage(Globals.Failure, "Failure saving Capture to " + fileName);
    }

    onCapturingChanged: {
        if (capturing) {
            captureFileRecording.captureStartTime = new Date();
            captureFileRecording.clear();
        } else if (captureFileRecording.sampleCount > 0) {
            saveCapture();
        }
    }

    onGlobalTrigger: function (triggerId) {
        if (triggerId === "capture.startstop") {
            capturing = !capturing;
        } else if (triggerId === "capture.abort") {
            captureFileRecording.clear();
            capturing = false;
            globalMessage(Globals.Neutral, "Capture aborted");
        }
    }

    // The office store: every session saved while an address is set is queued and sent in the
    // background; the queue is kept beside the local database, so it outlives the program.
    StoreQueue {
        id: storeQueue
        // A stored address that is unusable (or holds a password) sends nothing.
        address: {
            var wanted = globals.settings.storeSettings ? String(globals.settings.storeSettings.address || "") : "";
            return wanted !== "" && addressProblem(wanted) === "" ? wanted : "";
        }
        queueFile: runtime.localDataFile("store-queue.json")
    }

    // Where each session was saved this run, by the name it was asked to be saved under (the
    // file may have got the first free name beside it). Replaced on change, so that bindings see it.
    property var savedSessionFiles: ({})

    // Called after every session written to a file: remembered, and queued for the office store
    // when one is set.
    function sessionSaved(path, askedName) {
        if (!path)
            return;
        if (askedName) {
            var files = Object.assign({}, savedSessionFiles);
            files[askedName] = path;
            savedSessionFiles = files;
        }
        if (storeQueue.address !== "")
            storeQueue.enqueue(path);
    }

    // The file a session asked to be saved as went to (itself when not saved this run).
    function savedSessionFile(askedName) {
        return savedSessionFiles[askedName] || askedName;
    }

    // A session's office store state in a few words ("" when it was never queued): why it waits
    // or failed is cut to its first line, to the failure's name when it has one, and loses the
    // file's own name (the whole reason is the row's tooltip). Brief: the state alone, for a
    // narrow row.
    function storeStateText(state, brief) {
        if (!state || state.stateText === undefined)
            return "";
        if (brief)
            return "Store: " + state.stateText;
        var text = "Office store: " + state.stateText;
        if (!state.reason)
            return text;
        var reason = String(state.reason).split("\n")[0];
        if (state.file && reason.indexOf(state.file) === 0)
            reason = reason.substring(state.file.length).replace(/^:?\s*/, "");
        var named = reason.match(/^(server unreachable|login refused|secure connection failed|schema missing|schema too new): /);
        return text + " (" + (named ? named[1] : reason) + ")";
    }

    // A store's or libpq's message as a person reads it: libpq indents the lines after the first.
    function storeMessageText(message) {
        return String(message || "").replace(/\n\s+/g, "\n").trim();
    }

    // The queue at a glance, for Home: "Office store: 2 queued, 1 failed, 5 sent".
    function storeCountText(queued, failed, sent) {
        var parts = [];
        if (queued > 0)
            parts.push(queued + " queued");
        if (failed > 0)
            parts.push(failed + " failed");
        if (sent > 0)
            parts.push(sent + " sent");
        return "Office store: " + (parts.length > 0 ? parts.join(", ") : "nothing sent yet");
    }

    Storage {
        id: storage
        onProblem: function (message) {
            globals.storageProblem = message;
            globals.tellStorageProblem();
        }
    }

    SerialComm {
        id: serialComm
        onDeviceGoneChanged: globals.followDevice()
        // Another port, or none for another source: what was lost is no longer looked for.
        onSerialPortChanged: globals.forgetLostLogger()
        // No port is opened for another source; an open one stays open.
        serialPort: globals.settings.dataSource === "Serial" ? globals.settings.serialSettings.port : ""
        baud: logger.currentOperatingMode === VantrelLogger.OperatingMode_Firmware
              ? globals.settings.serialSettings.baud : 115200
        parity: logger.currentOperatingMode === VantrelLogger.OperatingMode_Firmware
                ? QxSerialPort.NoParity : QxSerialPort.EvenParity
        assertRts: logger.targetOperatingMode === VantrelLogger.OperatingMode_Bootloader
    }

    FileRecording {
        id: playbackRecording
    }

    RecordingPlayback {
        id: recordingPlayback
        recording: playbackRecording
        targetHz: globals.settings.recordingSettings.playbackRate
        overrideRecordedRate: globals.settings.recordingSettings.forceRate
    }

    LocalMagnetometer {
        id: localMagnetometer
        enabled: globals.settings.dataSource === "Local Magnetometer"
    }

    // The recording to play back, loaded whenever its name changes while it is the source.
    readonly property string playbackFile: settings.dataSource === "Recording Playback"
                                           ? settings.recordingSettings.filename : ""
    onPlaybackFileChanged: {
        if (playbackFile !== "" && !playbackRecording.load(playbackFile))
            globalMessage(Globals.Failure, "Failure loading recording " + runtime.filenameFromFile(playbackFile));
    }

    // Sample flow: every sample of the current source reaches the decider (and the capture).
    SampleFlow {
        id: sampleFlow
        source: globals.dataSource
        decider: globals.ellipticalDecider
        capture: globals.captureFileRecording
        capturing: globals.capturing
    }

    Connections {
        target: globals.ellipticalDecider

        function onPulsed(timestamp) {
            var now = runtime.secondsSinceStart();
            if (rates.lastPulseSeconds >= 0) {
                var interval = now - rates.lastPulseSeconds;
                globals.instantaneousPulsesPerSecond = interval > 0 ? Math.min(999.9, 1.0 / interval) : 999.9;
            }
            rates.lastPulseSeconds = now;
            globals.pulseLog.addPulses(timestamp, 1);
        }
    }

    Connections {
        target: globals.vantrelLogger.firmware

        function onConnectionStateChanged() {
            globals.followConnection();
            globals.checkClockSynchronization();
        }
    }

    Connections {
        target: globals.settings

        function onSettingsChanged() {
            globals.saveSettings();
        }

        function onSaveRequested() {
            globals.saveSettings();
        }
    }

    // Rate timer: points and pulses per second over the last 2 s, ticking every second.
    Timer {
        id: rates

        property var pulseHistory: []
        property var pointHistory: []
        property real pointTotal: 0
        property real lastPulseSeconds: -1

        interval: 1000
        repeat: true
        running: true
        onTriggered: tick()
        function tick() {
            var now = runtime.secondsSinceStart();
            pointTotal += sampleFlow.takeIntervalPoints();
            var pulses = ShellLogic.windowedRate(pulseHistory, now, globals.ellipticalDecider.pulseCount, 2);
            var points = ShellLogic.windowedRate(pointHistory, now, pointTotal, 2);
            pulseHistory = pulses.history;
            pointHistory = points.history;
            if (pulseHistory.length > 1) {
                globals.pulsesPerSecond = pulses.rate;
                globals.pointsPerSecond = points.rate;
            }
        }
        Component.onCompleted: tick()
    }

    Component.onCompleted: {
        storage.init();
        var stored = storage.getItem("settings");
        var addressDropped = false;
        if (stored !== null && typeof stored === "object") {
            settings.copy(stored);
            addressDropped = dropRefusedStoreAddress();
            console.log("Settings loaded and parsed: " + JSON.stringify(settings.toJson()));
        } else {
            console.log("Settings defaulted: " + JSON.stringify(settings.toJson()));
        }
        settingsLoaded = true;
        if (addressDropped)
            saveSettings();
    }

    // A stored office store address the program would not have kept (one with a password, put
    // there by hand) goes before the settings are logged or shown, and is written over; said once.
    function dropRefusedStoreAddress() {
        var address = settings.storeSettings ? String(settings.storeSettings.address || "").trim() : "";
        var problem = address !== "" ? storeQueue.addressProblem(address) : "";
        if (problem === "")
            return false;
        settings.updateMap("storeSettings", { address: "" });
        if (storageProblem === "")
            storageProblem = "The office store address in the settings was removed. " + problem;
        return true;
    }
}
