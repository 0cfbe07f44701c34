.pragma library

.import localdev 1.0 as Local
.import "qrc:/device/Durations.js" as Durations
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

// The data sources a chooser offers. The phone's magnetometer is reached only through a stored
// setting; while it is the one stored it is offered too, so that the chooser shows what is in force.
function dataSourceChoices(stored) {
    var choices = ["None", "Serial", "Recording Playback"];
    if (stored === "Local Magnetometer")
        choices.push(stored);
    return choices;
}

// The logger's clock against this computer's: the skew is the logger's minus ours.
function aheadOrBehind(skewMs) {
    return Number(skewMs) < 0 ? "behind" : "ahead";
}

// Said after the logger's clock was set.
function clockSetMessage(skewMs) {
    return "Logger clock was " + Durations.compactText(skewMs) + " " + aheadOrBehind(skewMs)
        + "; set to this computer's time";
}

// The clock question: which way the logger's clock is off and by how much.
function clockSyncQuestion(skewMs, groupInteger) {
    return "The connected logger's clock is " + Durations.longText(Math.abs(Number(skewMs)), 1, groupInteger) + " "
        + (Number(skewMs) < 0 ? "behind" : "ahead of") + " this computer's clock.";
}

// Menu tree entry; shortcut is the key sequence shown beside it ("" for none).
function entry(text, iconSource, triggerId, children, enabled, shortcut) {
    var e = { text: text, iconSource: iconSource || "", triggerId: triggerId || "", children: children || [],
              shortcut: shortcut || "" };
    if (enabled !== undefined)
        e.enabled = enabled;
    return e;
}

// Whether a row of the table of actions is offered now.
function shownNow(shown, advanced, factoryBuild) {
    if (shown === Local.Actions.Shown_Advanced)
        return advanced;
    if (shown === Local.Actions.Shown_Factory)
        return factoryBuild;
    return true;
}

// The menus of one layout from the table of actions: menuKey and shownKey name the row's columns
// of that layout, textKey the menu's title column; readyGates applies needsReady (the drawer).
function menusFromTable(menuKey, shownKey, textKey, advanced, factoryBuild, capturing, connectionReady, readyGates) {
    var menus = Local.Actions.menus;
    var rows = Local.Actions.entries;
    var tree = [];
    for (var m = 0; m < menus.length; ++m) {
        var children = [];
        for (var i = 0; i < rows.length; ++i) {
            var row = rows[i];
            if (row[menuKey] !== menus[m].menu || !shownNow(row[shownKey], advanced, factoryBuild))
                continue;
            var enabled = undefined;
            if (row.needsCapturing)
                enabled = capturing;
            else if (readyGates && row.needsReady)
                enabled = connectionReady;
            children.push(entry(capturing ? row.capturingText : row.text,
                                capturing ? row.capturingIconSource : row.iconSource,
                                row.triggerId, [], enabled, row.shortcuts.length > 0 ? row.shortcuts[0] : ""));
        }
        if (children.length > 0)
            tree.push(entry(menus[m][textKey], "", "", children));
    }
    return tree;
}

// The desktop menu bar: File, Logger, and with advanced set Capture; then a screen's own menus.
function desktopMenuTree(advanced, factoryBuild, capturing, screenMenus) {
    return menusFromTable("desktopMenu", "desktopShown", "desktopText", advanced, factoryBuild, capturing, true, false)
        .concat(screenMenus || []);
}

// The phone's menu drawer.
function mobileMenuTree(advanced, factoryBuild, capturing, connectionReady) {
    return menusFromTable("drawerMenu", "drawerShown", "drawerText", advanced, factoryBuild, capturing,
                          connectionReady, true);
}

// Whether a trigger changes what the stack or the open dialog shows.
function navigates(triggerId) {
    return Local.Actions.navigates(triggerId);
}

// The text of a menu entry without its accelerator marks ("S&tats" -> "Stats", "&&" -> "&").
function plainText(text) {
    return String(text).replace(/&(&?)/g, "$1");
}

// The trigger that --screen NAME raises; "" for none.
function screenTrigger(screenName) {
    return screenName ? Local.Actions.screenTrigger(screenName) : "";
}

// What a layout does with a trigger: the layout's own handler where it has one (handlers: trigger
// id -> function), else what the row's opening says; layout.openScreen decides how a screen opens
// on that layout (a dialog or a pushed screen). phone picks the rows the layout handles.
function routeTrigger(layout, triggerId, handlers, phone) {
    var row = Local.Actions.entry(triggerId);
    if (row.triggerId === undefined)
        return;
    if (layout.navigationLocked && row.navigates) {
        layout.stack.refuse(triggerId);
        return;
    }
    var mine = phone ? Local.Actions.Layouts_Phone : Local.Actions.Layouts_Desktop;
    if (row.layouts !== Local.Actions.Layouts_Both && row.layouts !== mine)
        return;
    if (handlers.hasOwnProperty(triggerId)) {
        handlers[triggerId]();
        return;
    }
    switch (row.opening) {
    case Local.Actions.Opening_Dialog:
    case Local.Actions.Opening_Show:
    case Local.Actions.Opening_Push:
        layout.openScreen(row.opening, row.dialogTitle, row.screen);
        break;
    case Local.Actions.Opening_Pop:
        layout.popScreen();
        break;
    case Local.Actions.Opening_Home:
        layout.stack.popToHome();
        break;
    }
}

// A text from outside cut to at most maxLength characters by taking out its middle ("…"), so
// that a port name of any length cannot fill a screen; both ends stay readable.
function elideMiddle(text, maxLength) {
    var value = String(text === undefined || text === null ? "" : text);
    if (value.length <= maxLength)
        return value;
    var head = Math.ceil((maxLength - 1) / 2);
    var tail = maxLength - 1 - head;
    return value.substring(0, head) + "\u2026" + value.substring(value.length - tail);
}

// A text from outside (the logger, a file) inside one of the program's own: its direction isolated
// (first-strong isolate ... pop directional isolate), so that it cannot reorder the text around it,
// and its own direction characters shown as replacement characters, so that it cannot show itself
// in another order than it is read. A missing text is an empty one.
function isolated(text) {
    var plain = String(text === undefined || text === null ? "" : text)
        .replace(/[\u200E\u200F\u202A-\u202E\u2066-\u2069]/g, "\ufffd");
    return "\u2068" + plain + "\u2069";
}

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
