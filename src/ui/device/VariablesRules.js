.pragma library

// Conversions and tables of the logger variables screen.

// The LedMode values 0 to 7, by index.
var ledModes = ["Off", "Sleep", "Pulse", "Phase", "Learning", "Flash IO", "Status", "Signal Strength"];

var forceHzChoices = [0, 50, 100, 200, 400];

// The first choice not below the value; the last when every choice is below it.
function forceHzIndex(value) {
    var v = Number(value);
    for (var i = 0; i < forceHzChoices.length; ++i) {
        if (forceHzChoices[i] >= v)
            return i;
    }
    return forceHzChoices.length - 1;
}

// Pulse times are kept in units of 10 µs and shown in milliseconds with two decimals.
function micros10ToMsText(value) {
    return (Number(value) / 100).toFixed(2);
}

// The millisecond text rounded to two decimals, in units of 10 µs; NaN for a text that is not a
// number. Rounded on the decimal digits, so that "1.005" gives 101 as it reads.
function msTextToMicros10(text) {
    var t = String(text).trim();
    var m = /^[+]?(\d*)(?:\.(\d*))?$/.exec(t);
    if (!m || (m[1] === "" && (m[2] === undefined || m[2] === "")))
        return NaN;
    var whole = m[1] === "" ? 0 : parseInt(m[1], 10);
    var fraction = (m[2] || "") + "000";
    var hundredths = whole * 100 + parseInt(fraction.slice(0, 2), 10);
    if (parseInt(fraction.charAt(2), 10) >= 5)
        hundredths += 1;
    return hundredths;
}
