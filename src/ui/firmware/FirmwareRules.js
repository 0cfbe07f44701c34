.pragma library

// The firmware screen's image status table and its Flash Now rule.

.import localdev 1.0 as Local
.import shell 1.0 as Shell
.import "qrc:/device/Durations.js" as Durations

// { severity (Globals.Success, Neutral or Failure), label } for a load status.
function loadStatusView(status) {
    switch (status) {
    case Local.FirmwareMeta.LoadStatus_Success:
        return { severity: Shell.Globals.Success, label: "(Checksum verified)" }
    case Local.FirmwareMeta.LoadStatus_BadMetaHeader:
        return { severity: Shell.Globals.Failure, label: "(Invalid or missing metadata)" }
    case Local.FirmwareMeta.LoadStatus_IOError:
        return { severity: Shell.Globals.Failure, label: "(Error opening/reading file)" }
    case Local.FirmwareMeta.LoadStatus_ChecksumFailure:
        return { severity: Shell.Globals.Failure, label: "(Checksum failure)" }
    default:
        return { severity: Shell.Globals.Neutral, label: "No firmware selected" }
    }
}

// "Firmware: v0.1.4300-debug Field build"
function imageVersionText(major, minor, patchlevel, flags, strings) {
    var text = "Firmware: v" + major + "." + minor + "." + patchlevel;
    if ((Number(flags) & Local.FirmwareMeta.MetaFlag_Debug) !== 0)
        text += "-debug";
    if (strings !== undefined && strings !== null && String(strings) !== "")
        text += " " + strings;
    return text;
}

// A factory build may flash an image without metadata (its whole file is the payload).
function flashAnyway(loadStatus, factoryBuild) {
    return factoryBuild && loadStatus === Local.FirmwareMeta.LoadStatus_BadMetaHeader;
}

function flashButtonText(loadStatus, factoryBuild) {
    return flashAnyway(loadStatus, factoryBuild) ? "Flash Now Anyway" : "Flash Now";
}

// Enabled when the bootloader is ready and the image verified, or for the factory case above
// (still only with a ready bootloader: the engine ignores an operation at any other time).
function flashEnabled(bootloaderState, loadStatus, factoryBuild) {
    if (bootloaderState !== Local.StmBootLoader.State_Ready)
        return false;
    return loadStatus === Local.FirmwareMeta.LoadStatus_Success || flashAnyway(loadStatus, factoryBuild);
}

// Said in place of the bootloader's error when the logger went away during a flash.
var replugText = "The logger waits in its bootloader: plug it back in, then Flash Now again";

// The label beside the image status icon: the loader's own reason when it gave one (a file too
// large for the logger's flash), else the status table's label.
function imageStatusLabel(loadStatus, loadError) {
    var error = loadError === undefined || loadError === null ? "" : String(loadError);
    if (error !== "" && loadStatus !== Local.FirmwareMeta.LoadStatus_Success)
        return error;
    return loadStatusView(loadStatus).label;
}

// "Writing and verifying 12 of 68 KiB": each block is read back right after it is written, so the
// two go together; only a verify-only run verifies on its own.
function stageText(stage, bytesDone, bytesTotal) {
    var of = " " + Math.floor(Number(bytesDone) / 1024) + " of " + Math.ceil(Number(bytesTotal) / 1024) + " KiB";
    switch (stage) {
    case Local.StmBootLoader.Stage_Erasing:
        return "Erasing" + of;
    case Local.StmBootLoader.Stage_Writing:
        return "Writing and verifying" + of;
    case Local.StmBootLoader.Stage_Verifying:
        return "Verifying" + of;
    default:
        return "";
    }
}

// The time left at the pace so far; NaN until there is a pace to go by (the first second, or the
// first 2%).
function timeLeftMs(progress, elapsedMs) {
    var p = Number(progress);
    if (!(p >= 0.02) || !(elapsedMs >= 1000) || p >= 1)
        return NaN;
    return elapsedMs * (1 - p) / p;
}

// "Writing and verifying 12 of 68 KiB · 18% · about 1 min, 4 sec left"
function progressText(stage, bytesDone, bytesTotal, progress, elapsedMs) {
    var text = stageText(stage, bytesDone, bytesTotal);
    var percent = Math.floor(Math.max(0, Math.min(1, Number(progress))) * 100) + "%";
    text = text !== "" ? text + " \u00b7 " + percent : percent;
    var left = timeLeftMs(progress, elapsedMs);
    if (!isNaN(left))
        text += " \u00b7 about " + Durations.shortText(Math.ceil(left / 1000) * 1000, 0) + " left";
    return text;
}
