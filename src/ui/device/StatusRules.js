.pragma library

.import localdev 1.0 as Local
.import shell 1.0 as Shell
.import "qrc:/shell/ShellLogic.js" as ShellLogic

// The rules of the connection status panel and the texts of its rows, kept apart from the
// document so that each rule can be checked with plain values.

// A text from outside (a system error, the logger) is shortened to a readable length and escaped
// before it joins rich text.
var outsideTextLength = 160;

function outsideText(text) {
    return ShellLogic.escapeHtml(ShellLogic.elideMiddle(text, outsideTextLength));
}

// The serial framework reports a port that another program holds (its lock file, or a driver
// that allows one user) as a permission error; said as what it is.
function portErrorText(portError) {
    var text = String(portError === undefined || portError === null ? "" : portError);
    if (/locking the device|lock file|resource busy/i.test(text))
        return "in use by another program";
    return text;
}

// s: { serialError, portError, targetMode, connectionState, bootloaderState, bootloaderError,
//      bootloaderErrorString, wantBootloader }
// Returns { severity (Globals.Success, Neutral or Failure), title, info }; info is rich text, "" for none.
function panelStatus(s) {
    if (s.serialError !== undefined && s.serialError !== null && String(s.serialError) !== "")
        return { severity: Shell.Globals.Failure, title: "Serial Error",
                 info: outsideText(s.serialError) + "<br>(" + outsideText(portErrorText(s.portError)) + ")" }
    if (s.targetMode !== Local.VantrelLogger.OperatingMode_Bootloader) {
        if (s.connectionState === Local.VantrelFirmware.ConnectionState_Ready)
            return { severity: Shell.Globals.Success, title: "Device Connected", info: "" }
        if (s.connectionState === Local.VantrelFirmware.ConnectionState_QueryingInfo)
            return { severity: Shell.Globals.Neutral, title: "Device Connecting", info: "" }
        return { severity: Shell.Globals.Neutral, title: "Device Not Connected", info: "" }
    }
    if (s.bootloaderError !== undefined && s.bootloaderError !== Local.StmBootLoader.Error_None)
        return { severity: Shell.Globals.Failure, title: "Device bootloader error",
                 info: outsideText(s.bootloaderErrorString) }
    if (s.bootloaderState === Local.StmBootLoader.State_Ready)
        return { severity: s.wantBootloader ? Shell.Globals.Success : Shell.Globals.Neutral, title: "Device in bootloader", info: "" }
    if (s.bootloaderState === Local.StmBootLoader.State_Busy)
        return { severity: Shell.Globals.Neutral, title: "Device busy", info: "" }
    return { severity: Shell.Globals.Neutral, title: "Device Not Connected", info: "" }
}

// The names of the set error flags, in bit order; flags without a name are left out.
var errorFlagNames = [
    { bit: 0x1, name: "RTC Fault" },
    { bit: 0x2, name: "Flash Fault" },
    { bit: 0x4, name: "Magnetometer Fault" },
    { bit: 0x10000, name: "RTC Uncalibrated" }
];

function errorFlagsText(flags) {
    var value = Number(flags) >>> 0;
    var names = [];
    for (var i = 0; i < errorFlagNames.length; ++i) {
        if ((value & errorFlagNames[i].bit) !== 0)
            names.push(errorFlagNames[i].name);
    }
    return names.join(", ");
}

// "Vantrel 3X #SN-1" (the logger's serial number isolated), and in a factory build the board revision: "Vantrel 3X (R0) #SN-1", with
// "(R?)" for revision 0 (not recorded).
function modelText(serialNumber, modelRevision, factoryBuild) {
    var text = "Vantrel 3X";
    if (factoryBuild)
        text += modelRevision === 0 ? " (R?)" : " (R" + (modelRevision - 1) + ")";
    return text + " #" + ShellLogic.isolated(serialNumber);
}

function firmwareVersionText(major, minor, patch, buildType) {
    var text = major + "." + minor + "." + patch;
    if (buildType !== undefined && buildType !== null && String(buildType) !== "")
        text += " (" + buildType + ")";
    return text;
}

// Right after a synchronisation the skew is below the clock's resolution and the quotient says
// nothing: the drift is only worked out once the last synchronisation is this old.
var driftMinimumMs = 10 * 60 * 1000;

// Clock drift in parts per million: how far the logger's clock has run from the desktop's since
// its last synchronisation. NaN until that synchronisation is driftMinimumMs old.
function driftPpm(loggerMs, nowMs, lastSyncNanos) {
    var sinceSync = nowMs - Number(lastSyncNanos) / 1000000;
    if (!(sinceSync >= driftMinimumMs))
        return NaN;
    return (loggerMs - nowMs) / sinceSync * 1000000;
}

function driftText(ppm) {
    if (!isFinite(ppm))
        return "n/a";
    return Math.abs(ppm) < 0.05 ? "0.0" : ppm.toFixed(1);
}

function clockBatteryText(vbatMilliVolts) {
    return "Clock Battery: " + (Number(vbatMilliVolts) / 1000).toFixed(2) + "v";
}
