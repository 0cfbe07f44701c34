import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

import "VariablesRules.js" as Vars

// A time in units of 10 µs, shown and typed in milliseconds with two decimals (0.00 to 655.35).
SpinBox {
    editable: true
    from: 0
    to: 65535
    stepSize: 10
    Layout.fillWidth: true
    textFromValue: function(value) { return Vars.micros10ToMsText(value) }
    valueFromText: function(text) {
        var v = Vars.msTextToMicros10(text);
        return isNaN(v) ? value : Math.max(from, Math.min(to, v));
    }
    validator: RegularExpressionValidator { regularExpression: /\d{0,3}(\.\d{0,2})?/ }
}
