.pragma library

// The firmware screen's image status table and its Flash Now rule.

.import localdev 1.0 as Local
.import shell 1.0 as Shell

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
