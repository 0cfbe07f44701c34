.pragma library

// Duration texts shared by the device screens (uptime, clock skew).
//
// Each unit is the whole number left after the larger units, truncated; a year counts 365 days.
// A negative duration (a logger clock behind the desktop's) is the form of its size with a minus
// sign before it. `groupInteger` formats years and days with group separators; the screens pass
// runtime.localeFormatInteger, and without it the US grouping below is used.

var msPerSecond = 1000;
var msPerMinute = 60 * msPerSecond;
var msPerHour = 60 * msPerMinute;
var msPerDay = 24 * msPerHour;
var msPerYear = 365 * msPerDay;

function usGrouping(value) {
    var digits = String(Math.floor(Math.abs(value)));
    var out = "";
    while (digits.length > 3) {
        out = "," + digits.slice(-3) + out;
        digits = digits.slice(0, -3);
    }
    return (value < 0 ? "-" : "") + digits + out;
}

// The parts of a non-negative duration in whole milliseconds.
function split(ms) {
    var rest = Math.floor(ms);
    var years = Math.floor(rest / msPerYear);
    rest -= years * msPerYear;
    var days = Math.floor(rest / msPerDay);
    rest -= days * msPerDay;
    var hours = Math.floor(rest / msPerHour);
    rest -= hours * msPerHour;
    var minutes = Math.floor(rest / msPerMinute);
    rest -= minutes * msPerMinute;
    return { years: years, days: days, hours: hours, minutes: minutes, secondMs: rest }
}

// Seconds (below 60) with `decimals` decimals, truncated like the larger units, so that 59.96 s
// never reads as "60.0".
function secondsText(secondMs, decimals) {
    var d = Math.max(0, Math.floor(decimals || 0));
    if (d <= 3) {
        var scale = Math.pow(10, 3 - d);
        var units = Math.floor(secondMs / scale);
        return (units / Math.pow(10, d)).toFixed(d);
    }
    return (secondMs / 1000).toFixed(d);
}

function sizeAndSign(ms) {
    var value = Number(ms);
    if (!isFinite(value))
        value = 0;
    return { negative: value < 0, size: Math.abs(value) }
}

// No sign on a size that shows as zero: "-0.0 sec" would only be noise.
function withSign(negative, parts, decimals, text) {
    var shownZero = parts.years === 0 && parts.days === 0 && parts.hours === 0 && parts.minutes === 0
            && Number(secondsText(parts.secondMs, decimals)) === 0;
    return negative && !shownZero ? "-" + text : text;
}

// "1 days, 1 hr, 1 min, 1.000 sec": every unit above zero, always the seconds.
function longText(ms, decimals, groupInteger) {
    var group = groupInteger || usGrouping;
    var s = sizeAndSign(ms);
    var p = split(s.size);
    var text = "";
    if (p.years > 0)
        text += group(p.years) + " years, ";
    if (p.days > 0)
        text += group(p.days) + " days, ";
    if (p.hours > 0)
        text += p.hours + " hr, ";
    if (p.minutes > 0)
        text += p.minutes + " min, ";
    text += secondsText(p.secondMs, decimals) + " sec";
    return withSign(s.negative, p, decimals, text);
}

// The largest unit present and the one below it: "2 days, 12 hours", "3 min, 12.4 sec".
function shortText(ms, decimals, groupInteger) {
    var group = groupInteger || usGrouping;
    var s = sizeAndSign(ms);
    var p = split(s.size);
    var text;
    if (p.years > 0)
        text = group(p.years) + " years, " + p.days + " days";
    else if (p.days > 0)
        text = group(p.days) + " days, " + p.hours + " hours";
    else if (p.hours > 0)
        text = p.hours + " hr, " + p.minutes + " min";
    else if (p.minutes > 0)
        text = p.minutes + " min, " + secondsText(p.secondMs, decimals) + " sec";
    else
        text = secondsText(p.secondMs, decimals) + " sec";
    return withSign(s.negative, p, decimals, text);
}

// The size of a duration in a message, its two largest units, rounded to the smaller one:
// "1 h 0 min", "4 min 12 s", "2 d 3 h"; below a minute the seconds with one decimal ("0.4 s"). No
// sign: the message says which way. Rounded, not truncated: a clock an hour ahead, measured over a
// link that takes a few milliseconds, is "1 h 0 min", not "59 min 59 s".
function compactText(ms) {
    var size = sizeAndSign(ms).size;
    var hours = Math.round(size / msPerHour);
    if (hours >= 24)
        return usGrouping(Math.floor(hours / 24)) + " d " + (hours % 24) + " h";
    var minutes = Math.round(size / msPerMinute);
    if (minutes >= 60)
        return Math.floor(minutes / 60) + " h " + (minutes % 60) + " min";
    var seconds = Math.round(size / msPerSecond);
    if (seconds >= 60)
        return Math.floor(seconds / 60) + " min " + (seconds % 60) + " s";
    return (Math.round(size / 100) / 10).toFixed(1) + " s";
}
