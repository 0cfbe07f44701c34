import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import shell 1.0

import "qrc:/device/Durations.js" as Durations
import "qrc:/device/StatusRules.js" as StatusRules
import "qrc:/device/StatsRules.js" as StatsRules
import "qrc:/device/VariablesRules.js" as Vars
import "qrc:/firmware/FirmwareRules.js" as FirmwareRules

// The text and state rules of the device and firmware screens, on plain values.
TestCase {
    name: "DeviceRules"

    readonly property real second: 1000
    readonly property real minute: 60 * second
    readonly property real hour: 60 * minute
    readonly property real day: 24 * hour
    readonly property real year: 365 * day

    function test_durations_data() {
        return [
            { tag: "1 d 1 h 1 min 1 s, long, 3 decimals", ms: day + hour + minute + second + 250, decimals: 3,
              long: true, text: "1 days, 1 hr, 1 min, 1.250 sec" },
            { tag: "long form always ends with seconds", ms: 2 * hour, decimals: 1, long: true,
              text: "2 hr, 0.0 sec" },
            { tag: "long, no decimals, seconds truncated", ms: 59999, decimals: 0, long: true, text: "59 sec" },
            { tag: "long, decimals truncated not rounded", ms: 59960, decimals: 1, long: true, text: "59.9 sec" },
            { tag: "2.5 days short", ms: 2.5 * day, decimals: 1, long: false, text: "2 days, 12 hours" },
            { tag: "short with years", ms: 3 * year + 17 * day + 5 * hour, decimals: 1, long: false,
              text: "3 years, 17 days" },
            { tag: "short hours", ms: 5 * hour + 7 * minute + 9 * second, decimals: 1, long: false,
              text: "5 hr, 7 min" },
            { tag: "short minutes keep the seconds", ms: 3 * minute + 12400, decimals: 1, long: false,
              text: "3 min, 12.4 sec" },
            { tag: "short seconds", ms: 1500, decimals: 1, long: false, text: "1.5 sec" },
            { tag: "zero", ms: 0, decimals: 1, long: false, text: "0.0 sec" },
            { tag: "negative skew", ms: -2.5 * day, decimals: 1, long: false, text: "-2 days, 12 hours" },
            { tag: "negative seconds", ms: -1500, decimals: 1, long: false, text: "-1.5 sec" },
            { tag: "negative, shown as zero: no sign", ms: -40, decimals: 1, long: false, text: "0.0 sec" },
            { tag: "negative long", ms: -(hour + 2000), decimals: 0, long: true, text: "-1 hr, 2 sec" },
            { tag: "grouped years, long", ms: 1234 * year + 1000 * day, decimals: 0, long: true,
              text: "1,236 years, 270 days, 0 sec" },
            { tag: "grouped years, short", ms: 12345 * year, decimals: 0, long: false, text: "12,345 years, 0 days" }
        ]
    }
    function test_durations(data) {
        var text = data.long ? Durations.longText(data.ms, data.decimals) : Durations.shortText(data.ms, data.decimals)
        compare(text, data.text)
    }

    // The clock message's size: rounded to its smaller unit, so that a measured hour (a few
    // milliseconds short over the link) reads as one.
    function test_compactDurations_data() {
        return [
            { tag: "an hour measured short", ms: hour - 40, text: "1 h 0 min" },
            { tag: "a minute and a half", ms: 90 * second, text: "1 min 30 s" },
            { tag: "rounds up into the next unit", ms: 59.96 * second, text: "1 min 0 s" },
            { tag: "below a minute, tenths", ms: 412, text: "0.4 s" },
            { tag: "days and hours", ms: 2 * day + 3 * hour + 20 * minute, text: "2 d 3 h" },
            { tag: "a clock behind: the size only", ms: -(hour + 30 * minute), text: "1 h 30 min" }
        ]
    }
    function test_compactDurations(data) {
        compare(Durations.compactText(data.ms), data.text)
    }

    function test_durations_useTheGivenGrouping() {
        var calls = []
        var group = function(v) { calls.push(v); return "<" + v + ">" }
        compare(Durations.longText(2 * year + 3 * day, 0, group), "<2> years, <3> days, 0 sec")
        compare(Durations.shortText(4 * day, 0, group), "<4> days, 0 hours")
        compare(calls, [2, 3, 4])
    }

    function status(overrides) {
        var s = { serialError: "", portError: "", targetMode: VantrelLogger.OperatingMode_Firmware,
                  connectionState: VantrelFirmware.ConnectionState_Unconnected, bootloaderState: StmBootLoader.State_NoDevice,
                  bootloaderError: 0, bootloaderErrorString: "", wantBootloader: false }
        for (var k in overrides)
            s[k] = overrides[k]
        return StatusRules.panelStatus(s)
    }

    function test_panelStatus_data() {
        return [
            { tag: "serial error wins over a connected logger",
              s: { serialError: "Port busy", portError: "PermissionError", connectionState: VantrelFirmware.ConnectionState_Ready },
              severity: Globals.Failure, title: "Serial Error", info: "Port busy<br>(PermissionError)" },
            { tag: "serial error text is escaped",
              s: { serialError: "<b>x</b>", portError: "a&b" },
              severity: Globals.Failure, title: "Serial Error", info: "&lt;b&gt;x&lt;/b&gt;<br>(a&amp;b)" },
            { tag: "a port name of any length is cut in its middle",
              s: { serialError: "Failure opening serial port: \"/dev/" + "x".repeat(10000) + "\"", portError: "NotFound" },
              severity: Globals.Failure, title: "Serial Error",
              info: "Failure opening serial port: &quot;/dev/" + "x".repeat(45) + "\u2026" + "x".repeat(78)
                    + "&quot;<br>(NotFound)" },
            // Another program's lock and an exclusive open both mean the port is taken; a refused
            // access right is a permission problem and says so.
            { tag: "port locked by another program",
              s: { serialError: "e", portError: "Permission error while locking the device" },
              severity: Globals.Failure, title: "Serial Error", info: "e<br>(in use by another program)" },
            { tag: "port opened exclusively by another program",
              s: { serialError: "e", portError: "Device or resource busy" },
              severity: Globals.Failure, title: "Serial Error", info: "e<br>(in use by another program)" },
            { tag: "port not ours to open",
              s: { serialError: "e", portError: "Permission denied" },
              severity: Globals.Failure, title: "Serial Error", info: "e<br>(Permission denied)" },
            { tag: "firmware unconnected", s: {}, severity: Globals.Neutral, title: "Device Not Connected", info: "" },
            { tag: "firmware querying", s: { connectionState: VantrelFirmware.ConnectionState_QueryingInfo },
              severity: Globals.Neutral, title: "Device Connecting", info: "" },
            { tag: "firmware ready", s: { connectionState: VantrelFirmware.ConnectionState_Ready },
              severity: Globals.Success, title: "Device Connected", info: "" },
            { tag: "target firmware ignores the bootloader's error",
              s: { connectionState: VantrelFirmware.ConnectionState_Ready, bootloaderError: StmBootLoader.Error_Protocol, bootloaderErrorString: "x" },
              severity: Globals.Success, title: "Device Connected", info: "" },
            { tag: "bootloader error",
              s: { targetMode: VantrelLogger.OperatingMode_Bootloader, bootloaderState: StmBootLoader.State_Ready,
                   bootloaderError: StmBootLoader.Error_Protocol, bootloaderErrorString: "BootLoader communication error", wantBootloader: true },
              severity: Globals.Failure, title: "Device bootloader error", info: "BootLoader communication error" },
            { tag: "bootloader ready, wanted",
              s: { targetMode: VantrelLogger.OperatingMode_Bootloader, bootloaderState: StmBootLoader.State_Ready, wantBootloader: true },
              severity: Globals.Success, title: "Device in bootloader", info: "" },
            { tag: "bootloader ready, not wanted",
              s: { targetMode: VantrelLogger.OperatingMode_Bootloader, bootloaderState: StmBootLoader.State_Ready },
              severity: Globals.Neutral, title: "Device in bootloader", info: "" },
            { tag: "bootloader busy",
              s: { targetMode: VantrelLogger.OperatingMode_Bootloader, bootloaderState: StmBootLoader.State_Busy, wantBootloader: true },
              severity: Globals.Neutral, title: "Device busy", info: "" },
            { tag: "bootloader connecting",
              s: { targetMode: VantrelLogger.OperatingMode_Bootloader, bootloaderState: StmBootLoader.State_Connecting,
                   connectionState: VantrelFirmware.ConnectionState_Ready },
              severity: Globals.Neutral, title: "Device Not Connected", info: "" },
            { tag: "bootloader without device",
              s: { targetMode: VantrelLogger.OperatingMode_Bootloader, bootloaderState: StmBootLoader.State_NoDevice },
              severity: Globals.Neutral, title: "Device Not Connected", info: "" }
        ]
    }
    function test_panelStatus(data) {
        var s = status(data.s)
        compare(s.severity, data.severity)
        compare(s.title, data.title)
        compare(s.info, data.info)
    }

    function test_errorFlags_data() {
        return [
            { tag: "0x10001", flags: 0x10001, text: "RTC Fault, RTC Uncalibrated" },
            { tag: "all four in bit order", flags: 0x10007,
              text: "RTC Fault, Flash Fault, Magnetometer Fault, RTC Uncalibrated" },
            { tag: "unnamed flags only", flags: 0x8, text: "" },
            { tag: "top bit", flags: 0x80000002, text: "Flash Fault" }
        ]
    }
    function test_errorFlags(data) {
        compare(StatusRules.errorFlagsText(data.flags), data.text)
    }

    function test_modelText() {
        compare(StatusRules.modelText("SN-1", 2, false), "Vantrel 3X #\u2068SN-1\u2069")
        compare(StatusRules.modelText("SN-1", 2, true), "Vantrel 3X (R1) #\u2068SN-1\u2069")
        compare(StatusRules.modelText("SN-1", 1, true), "Vantrel 3X (R0) #\u2068SN-1\u2069")
        compare(StatusRules.modelText("SN-1", 0, true), "Vantrel 3X (R?) #\u2068SN-1\u2069")
        // A serial number turns neither the text around it nor itself.
        compare(StatusRules.modelText("\u202E1-NS\u2066", 2, false), "Vantrel 3X #\u2068\ufffd1-NS\ufffd\u2069")
    }

    function test_firmwareVersionAndClockRows() {
        compare(StatusRules.firmwareVersionText(0, 1, 4215, "release"), "0.1.4215 (release)")
        compare(StatusRules.firmwareVersionText(0, 1, 4215, ""), "0.1.4215")
        compare(StatusRules.clockBatteryText(3047), "Clock Battery: 3.05v")
        // 10 s ahead, 1e7 ms after the last sync: 1000 ppm.
        var now = 1700000000000
        var ppm = StatusRules.driftPpm(now + 10000, now, (now - 1e7) * 1e6)
        fuzzyCompare(ppm, 1000, 1e-6)
        compare(StatusRules.driftText(ppm), "1000.0")
        compare(StatusRules.driftText(StatusRules.driftPpm(now, now, now * 1e6)), "n/a")
        // Within 10 minutes of the sync the figure is noise; from then on it is shown.
        compare(StatusRules.driftText(StatusRules.driftPpm(now + 1, now, (now - 599999) * 1e6)), "n/a")
        compare(StatusRules.driftText(StatusRules.driftPpm(now + 600, now, (now - 600000) * 1e6)), "1000.0")
        compare(StatusRules.driftText(-0.01), "0.0")
    }

    function test_statRows_data() {
        return [
            { tag: "uptime, long form", key: "uptimeNanos", value: (day + hour + minute + second) * 1e6,
              name: "uptime", text: "1 days, 1 hr, 1 min, 1 sec", icon: "information-variant" },
            { tag: "last clock sync, en_US date", key: "lastClockSyncNanos", value: 1700000000123 * 1e6,
              name: "lastClockSync", text: "Nov 14, 2023 10:13:20 pm", icon: "information-variant" },
            { tag: "flash mounted", key: "flashStatus", value: 1, name: "flashStatus", text: "Mounted", icon: "check" },
            { tag: "flash not mounted", key: "flashStatus", value: 0, name: "flashStatus", text: "Not mounted", icon: "alert" },
            { tag: "flash inconsistent", key: "flashStatus", value: 4, name: "flashStatus", text: "Inconsistent", icon: "alert" },
            { tag: "flash unknown", key: "flashStatus", value: 9, name: "flashStatus", text: "Unknown", icon: "alert" },
            { tag: "flash used", key: "flashPercentUsed", value: 32768, name: "flashPercentUsed", text: "0.500",
              icon: "information-variant" },
            { tag: "cpu", key: "cpuFrequency", value: 320, name: "cpuFrequency", text: "32.0 mhz", icon: "information-variant" },
            { tag: "largest backlog at the limit", key: "largestMagBacklog", value: 127, name: "largestMagBacklog",
              text: "127", icon: "check" },
            { tag: "largest backlog above", key: "largestMagBacklog", value: 128, name: "largestMagBacklog",
              text: "128", icon: "alert" },
            { tag: "current backlog at the limit", key: "currentMagBacklog", value: 63, name: "currentMagBacklog",
              text: "63", icon: "check" },
            { tag: "current backlog above", key: "currentMagBacklog", value: 64, name: "currentMagBacklog",
              text: "64", icon: "alert" },
            { tag: "other counts grouped", key: "uartRxBytes", value: 1234567, name: "uartRxBytes", text: "1,234,567",
              icon: "information-variant" }
        ]
    }
    function test_statRows(data) {
        var row = StatsRules.statRow(data.key, data.value)
        compare(row.name, data.name)
        compare(row.value, data.text)
        compare(row.icon, "qrc:/mdi-icons/" + data.icon + ".svg")
    }

    function test_statRows_keepTheMapOrder() {
        var rows = StatsRules.statRows({ a: 1, flashStatus: 1, uptimeNanos: 0 })
        compare(rows.map(function(r) { return r.name }), ["a", "flashStatus", "uptime"])
    }

    function test_variables() {
        compare(Vars.forceHzIndex(0), 0)
        compare(Vars.forceHzIndex(50), 1)
        compare(Vars.forceHzIndex(51), 2)
        compare(Vars.forceHzIndex(400), 4)
        compare(Vars.forceHzIndex(1000), 4)
        compare(Vars.micros10ToMsText(100), "1.00")
        compare(Vars.micros10ToMsText(65535), "655.35")
        compare(Vars.msTextToMicros10("2.5"), 250)
        compare(Vars.msTextToMicros10("1.005"), 101)
        compare(Vars.msTextToMicros10("655.35"), 65535)
        verify(isNaN(Vars.msTextToMicros10("")))
        verify(isNaN(Vars.msTextToMicros10("1,5")))
    }

    function test_firmwareStatus_data() {
        return [
            { tag: "nothing loaded", status: FirmwareMeta.LoadStatus_NoLoadAttempted, severity: Globals.Neutral,
              label: "No firmware selected" },
            { tag: "verified", status: FirmwareMeta.LoadStatus_Success, severity: Globals.Success,
              label: "(Checksum verified)" },
            { tag: "no metadata", status: FirmwareMeta.LoadStatus_BadMetaHeader, severity: Globals.Failure,
              label: "(Invalid or missing metadata)" },
            { tag: "unreadable", status: FirmwareMeta.LoadStatus_IOError, severity: Globals.Failure,
              label: "(Error opening/reading file)" },
            { tag: "checksum", status: FirmwareMeta.LoadStatus_ChecksumFailure, severity: Globals.Failure,
              label: "(Checksum failure)" }
        ]
    }
    function test_firmwareStatus(data) {
        var v = FirmwareRules.loadStatusView(data.status)
        compare(v.severity, data.severity)
        compare(v.label, data.label)
    }

    function test_flashButton_data() {
        var ready = StmBootLoader.State_Ready
        var busy = StmBootLoader.State_Busy
        return [
            { tag: "verified, ready", state: ready, status: FirmwareMeta.LoadStatus_Success, factory: false, enabled: true, text: "Flash Now" },
            { tag: "verified, busy", state: busy, status: FirmwareMeta.LoadStatus_Success, factory: false, enabled: false, text: "Flash Now" },
            { tag: "checksum failure", state: ready, status: FirmwareMeta.LoadStatus_ChecksumFailure, factory: false, enabled: false, text: "Flash Now" },
            { tag: "checksum failure, factory", state: ready, status: FirmwareMeta.LoadStatus_ChecksumFailure, factory: true, enabled: false, text: "Flash Now" },
            { tag: "no metadata", state: ready, status: FirmwareMeta.LoadStatus_BadMetaHeader, factory: false, enabled: false, text: "Flash Now" },
            { tag: "no metadata, factory", state: ready, status: FirmwareMeta.LoadStatus_BadMetaHeader, factory: true, enabled: true, text: "Flash Now Anyway" },
            { tag: "no metadata, factory, busy", state: busy, status: FirmwareMeta.LoadStatus_BadMetaHeader, factory: true, enabled: false, text: "Flash Now Anyway" },
            { tag: "nothing loaded", state: ready, status: FirmwareMeta.LoadStatus_NoLoadAttempted, factory: true, enabled: false, text: "Flash Now" }
        ]
    }
    function test_flashButton(data) {
        compare(FirmwareRules.flashEnabled(data.state, data.status, data.factory), data.enabled)
        compare(FirmwareRules.flashButtonText(data.status, data.factory), data.text)
    }

    function test_imageVersionText() {
        compare(FirmwareRules.imageVersionText(0, 1, 4300, 0, ""), "Firmware: v0.1.4300")
        compare(FirmwareRules.imageVersionText(0, 1, 4300, 1, "Field build"), "Firmware: v0.1.4300-debug Field build")
    }
}
