.pragma library

// The firmware screen's image status table and its Flash Now rule.

// FirmwareMeta.LoadStatus
var LoadSuccess = 0
var LoadIOError = 1
var LoadBadMetaHeader = 2
var LoadChecksumFailure = 3
var LoadNoLoadAttempted = 4

var MetaFlagDebug = 1

// StmBootLoader.State
var BootloaderReady = 2
var BootloaderBusy = 3

// { colour: "yellow" | "green" | "red", icon, label } for a load status.
function loadStatusView(status) {
    switch (status) {
    case LoadSuccess:
        return { colour: "green", icon: "qrc:/mdi-icons/check-circle.svg", label: "(Checksum verified)" }
    case LoadBadMetaHeader:
        return { colour: "red", icon: "qrc:/mdi-icons/alert-octagon.svg", label: "(Invalid or missing metadata)" }
    case LoadIOError:
        return { colour: "red", icon: "qrc:/mdi-icons/alert-octagon.svg", label: "(Error opening/reading file)" }
    case LoadChecksumFailure:
        return { colour: "red", icon: "qrc:/mdi-icons/alert-octagon.svg", label: "(Checksum failure)" }
    default:
        return { colour: "yellow", icon: "qrc:/mdi-icons/alert.svg", label: "No firmware selected" }
    }
}

// "Firmware: v0.1.4300-debug Field build"
function imageVersionText(major, minor, patchlevel, flags, strings) {
    var text = "Firmware: v" + major + "." + minor + "." + patchlevel
    if ((Number(flags) & MetaFlagDebug) !== 0)
        text += "-debug"
    if (strings !== undefined && strings !== null && String(strings) !== "")
        text += " " + strings
    return text
}

// A factory build may flash an image without metadata (its whole file is the payload).
function flashAnyway(loadStatus, factoryBuild) {
    return factoryBuild && loadStatus === LoadBadMetaHeader
}

function flashButtonText(loadStatus, factoryBuild) {
    return flashAnyway(loadStatus, factoryBuild) ? "Flash Now Anyway" : "Flash Now"
}

// Enabled when the bootloader is ready and the image verified, or for the factory case above
// (still only with a ready bootloader: the engine ignores an operation at any other time).
function flashEnabled(bootloaderState, loadStatus, factoryBuild) {
    if (bootloaderState !== BootloaderReady)
        return false
    return loadStatus === LoadSuccess || flashAnyway(loadStatus, factoryBuild)
}
