.pragma library
// The shell's rules with edge cases, kept apart from the documents so that tests can call them.

// Screen.pixelDensity is in dots per millimetre; 3.2 is a classic desktop monitor.
function pixelScale(pixelDensity) {
    var density = Number(pixelDensity);
    if (!isFinite(density) || density < 0.001)
        return 1.0;
    return Math.max(1.0, density / 3.2);
}

// Colons, dots and white space would make awkward or invalid file names (of our own texts; a
// logger's name goes through runtime.deviceNamePrefix).
function safeNamePart(text) {
    return String(text).replace(/[:.\s]/g, "_");
}

function pad(number, width) {
    var text = String(number);
    while (text.length < width)
        text = "0" + text;
    return text;
}

// A local time as ISO 8601 (date, "T", time to the second).
function isoLocal(date) {
    return pad(date.getFullYear(), 4) + "-" + pad(date.getMonth() + 1, 2) + "-" + pad(date.getDate(), 2)
        + "T" + pad(date.getHours(), 2) + ":" + pad(date.getMinutes(), 2) + ":" + pad(date.getSeconds(), 2);
}

// "Capture_" + the logger part (runtime.deviceNamePrefix of its name, the downloads' rule) + the
// start time + ".csv".
function captureFileName(loggerPart, startTime) {
    return "Capture_" + loggerPart + safeNamePart(isoLocal(startTime)) + ".csv";
}

// What a connection that reached Ready should do about the logger's clock: "sync", "ask" or
// "none". The skew is the logger's clock minus ours, in seconds; a clock behind ours is as far
// off as one ahead, so the size of the skew decides.
function clockSyncDecision(mode, skewSeconds, askSeconds) {
    if (mode === "Always")
        return "sync";
    if (mode === "Ask")
        return Math.abs(skewSeconds) < askSeconds ? "sync" : "ask";
    return "none";
}

// Menu tree entry.
function entry(text, iconSource, triggerId, children, enabled) {
    var e = { text: text, iconSource: iconSource || "", triggerId: triggerId || "", children: children || [] };
    if (enabled !== undefined)
        e.enabled = enabled;
    return e;
}

var icons = "qrc:/mdi-icons/";

function captureEntries(capturing) {
    return [
        entry(capturing ? "Sto&p and Save" : "Sta&rt", icons + (capturing ? "stop.svg" : "record.svg"), "capture.startstop"),
        entry("A&bort", icons + "cancel.svg", "capture.abort", [], capturing)
    ];
}

// The desktop menu bar: File, Logger, and with advanced set Capture; then a screen's own menus.
function desktopMenuTree(advanced, factoryBuild, capturing, screenMenus) {
    var logger = [];
    if (factoryBuild) {
        logger.push(entry("Init De&vice", icons + "chip.svg", "logger.initdevice"));
        logger.push(entry("Factory Ad&min", icons + "factory.svg", "logger.factoryadmin"));
    }
    logger.push(entry("&Variables", icons + "tune.svg", "logger.variables"));
    if (advanced)
        logger.push(entry("S&tats", icons + "chart-box-outline.svg", "logger.stats"));
    logger.push(entry("&Flash Utility", icons + "chip.svg", "logger.flashutility"));

    var tree = [
        entry("&File", "", "", [
            entry("&Settings", icons + "cog.svg", "settings.general"),
            entry("&Open Log File", icons + "folder-open.svg", "file.openlog"),
            entry("E&xit", icons + "exit-to-app.svg", "file.exit")
        ]),
        entry("&Logger", "", "", logger)
    ];
    if (advanced)
        tree.push(entry("&Capture", "", "", captureEntries(capturing)));
    return tree.concat(screenMenus || []);
}

// The phone's menu drawer.
function mobileMenuTree(advanced, factoryBuild, capturing, connectionReady) {
    var logger = [];
    if (factoryBuild) {
        logger.push(entry("Factory Ad&min", icons + "factory.svg", "logger.factoryadmin"));
        logger.push(entry("Init De&vice", icons + "chip.svg", "logger.initdevice"));
    }
    logger.push(entry("&Variables", icons + "tune.svg", "logger.variables", [], connectionReady));
    logger.push(entry("S&tats", icons + "chart-box-outline.svg", "logger.stats", [], connectionReady));
    logger.push(entry("&Flash Utility", icons + "chip.svg", "logger.flashutility"));
    var tree = [
        entry("Settings", "", "", [entry("Settings", icons + "cog.svg", "settings.general")]),
        entry("Logger", "", "", logger)
    ];
    if (advanced)
        tree.push(entry("Capture", "", "", captureEntries(capturing)));
    return tree;
}

// Trigger ids that change what the stack or the open dialog shows.
var navigatingTriggers = ["file.openlog", "file.exit", "settings.general", "settings.configure",
    "logger.variables", "logger.stats", "logger.flashutility", "logger.factoryadmin", "logger.initdevice",
    "screen.pop", "screen.home", "screen.logs", "screen.visualization"];

function navigates(triggerId) {
    return navigatingTriggers.indexOf(triggerId) >= 0;
}

// The text of a menu entry without its accelerator marks ("S&tats" -> "Stats", "&&" -> "&").
function plainText(text) {
    return String(text).replace(/&(&?)/g, "$1");
}

// The trigger that --screen NAME raises.
var screenTriggers = {
    "home": "screen.home", "settings": "settings.general", "variables": "logger.variables",
    "stats": "logger.stats", "flash": "logger.flashutility", "logs": "screen.logs",
    "visualization": "screen.visualization"
};

// Rich text must never carry markup from outside: escape before joining it in. A missing text is
// an empty one.
function escapeHtml(text) {
    return String(text === undefined || text === null ? "" : text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
        .replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}

// The instruments' rates over about the last windowSeconds: history holds {t, count} ticks
// (seconds, a running total), oldest first. Adds the tick at now and returns {history, rate}: the
// change of the total since the oldest tick within the window, per second. A tick a little late
// still counts as within (a timer's ticks jitter), so a 1 s timer always spans 2 s for a 2 s
// window. The rate is 0 until two ticks are known; a total that went back (a reset) starts afresh.
function windowedRate(history, now, count, windowSeconds) {
    var reach = windowSeconds * 1.25;
    if (history.length > 0 && count < history[history.length - 1].count)
        history = [];
    var kept = history.filter(function (h) { return h.t < now && now - h.t <= reach; });
    var rate = 0;
    if (kept.length > 0 && count >= kept[0].count)
        rate = (count - kept[0].count) / (now - kept[0].t);
    kept.push({ t: now, count: count });
    return { history: kept, rate: rate };
}
