import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// An editable whole-number box for a 16-bit logger variable, without group separators.
SpinBox {
    editable: true
    from: 0
    to: 65535
    Layout.fillWidth: true
    textFromValue: function(value) { return String(value) }
    valueFromText: function(text) {
        var v = parseInt(text, 10);
        return isNaN(v) ? value : Math.max(from, Math.min(to, v));
    }
    validator: IntValidator { bottom: Math.min(from, to); top: Math.max(from, to) }
}
