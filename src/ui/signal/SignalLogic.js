.pragma library

.import localdev 1.0 as Local
.import "qrc:/shell/ShellLogic.js" as ShellLogic
// Text and arithmetic rules of the live-signal screens, kept apart from the documents so that the
// tests can call them.

// The rolling graph's window: one wheel notch scales it by this factor, within these bounds.
var WindowZoomFactor = 1.1;
var MinWindowSeconds = 1;
var MaxWindowSeconds = 10800;

// The Visualization screen's title for a decider status; anything unknown is "Not Ready".
function deciderTitle(status) {
    switch (status) {
    case Local.WrappedDecider.DeciderStatus_LearningParameters:
        return "Ellipse Algo: Learning";
    case Local.WrappedDecider.DeciderStatus_Running:
        return "Ellipse Algo: Running";
    case Local.WrappedDecider.DeciderStatus_RunningBackgroundLearning:
        return "Ellipse Algo: Running (background learning)";
    default:
        return "Ellipse Algo: Not Ready";
    }
}

// Whether the pulse instruments show for a decider status.
function deciderRunning(status) {
    return status === Local.WrappedDecider.DeciderStatus_Running || status === Local.WrappedDecider.DeciderStatus_RunningBackgroundLearning;
}

// The window after one wheel event: turning down (negative delta) widens it, turning up narrows
// it; a window that already lies beyond a bound is brought back to it.
function zoomedWindow(windowSize, angleDeltaY) {
    var next = windowSize;
    if (angleDeltaY < 0)
        next = windowSize * WindowZoomFactor;
    else if (angleDeltaY > 0)
        next = windowSize / WindowZoomFactor;
    return Math.max(MinWindowSeconds, Math.min(MaxWindowSeconds, next));
}

// The phase circle's opacity for a phase angle: a quarter at 0, full after one turn.
function phaseOpacity(angleRadians) {
    var a = Number(angleRadians);
    if (!isFinite(a))
        a = 0;
    return Math.max(0, Math.min(1, 0.25 + a / (2 * Math.PI)));
}

// The height fraction of the signal-strength bar: the estimate within 0..1 (nothing for NaN).
function strengthFraction(signalStrength) {
    var s = Number(signalStrength);
    if (!isFinite(s))
        return s === Infinity ? 1 : 0;
    return Math.max(0, Math.min(1, s));
}

// The relearn action for a data source: the decider learns locally for any source but the
// logger, which learns its own parameters.
function relearnTarget(dataSource) {
    return dataSource === "Serial" ? "logger" : "local";
}

// The recording panel: {title, icon, color, text}; text is rich text of numbers only.
function recordingStatus(sampleCount, timestamped, sourceRate) {
    if (!(sampleCount > 0))
        return { title: "Couldn't open file", icon: "qrc:/mdi-icons/alert-octagon.svg", color: "#f44336", text: "" };
    var text = "Points: " + sampleCount + "<br>Timestamped: " + (timestamped ? "true" : "false");
    if (sourceRate > 0.01)
        text += "<br>Source Rate: " + Number(sourceRate).toFixed(2) + " hz";
    return { title: "Capture loaded", icon: "qrc:/mdi-icons/check-circle.svg", color: "#4caf50", text: text };
}

// The local magnetometer panel's title, icon and colour for a state.
function magnetometerStatus(state) {
    switch (state) {
    case Local.LocalMagnetometer.State_Initializing:
        return { title: "Measuring...", icon: "qrc:/mdi-icons/alert.svg", color: "#ffeb3b" };
    case Local.LocalMagnetometer.State_Running:
        return { title: "Running", icon: "qrc:/mdi-icons/check-circle.svg", color: "#4caf50" };
    default:
        return { title: "Not Working", icon: "qrc:/mdi-icons/alert-octagon.svg", color: "#f44336" };
    }
}

// The line below the magnetometer's description: the error before running (escaped, it joins rich
// text), the measured rate while running.
function magnetometerDetail(state, error, nativeHz) {
    if (state === Local.LocalMagnetometer.State_Running)
        return "Native HZ: " + Number(nativeHz).toFixed(1);
    return escapeHtml(error);
}

var escapeHtml = ShellLogic.escapeHtml;

// The playback rate typed into the recording panel: a positive number, else the current rate.
function parsedRate(text, current) {
    var value = Number(String(text).trim());
    return isFinite(value) && value > 0 && String(text).trim() !== "" ? value : current;
}

// The folder of a file path or file URL, as a file URL for a file dialog ("" when there is none).
function folderUrlOf(path) {
    var text = String(path || "");
    if (text === "")
        return "";
    if (text.indexOf("file://") === 0)
        text = decodeURIComponent(text.substring(7));
    var slash = Math.max(text.lastIndexOf("/"), text.lastIndexOf("\\"));
    if (slash < 0)
        return "";
    var folder = text.substring(0, slash);
    if (folder === "")
        folder = "/";
    return "file://" + encodeURI(folder.replace(/\\/g, "/"));
}
