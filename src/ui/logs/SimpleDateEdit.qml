import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import localdev 1.0

// Six fields of a local date and time. Every edit builds a new date from all six, rolling
// out-of-range values over into the next unit as the Date constructor does (day 32 of January is
// the 1st of February), and the fields then show that date.
GridLayout {
    id: root

    // The date shown; every edit replaces it (a binding from outside then ends: the owner follows
    // dateEdited instead).
    property date date: new Date()
    // Raised after an edit with the new date.
    signal dateEdited(date newDate)

    // Set here rather than bound: choosing a month assigns the index itself.
    onDateChanged: monthBox.currentIndex = date.getMonth()

    columns: 3
    columnSpacing: 12
    rowSpacing: 2

    function fieldValue(field) {
        var v = parseInt(field.text, 10);
        return isNaN(v) ? null : v;
    }

    function rebuild() {
        var y = fieldValue(yearField);
        var d = fieldValue(dayField);
        var h = fieldValue(hourField);
        var mi = fieldValue(minuteField);
        var s = fieldValue(secondField);
        // A field being typed over (empty) waits for its number.
        if (y === null || d === null || h === null || mi === null || s === null)
            return;
        var built = new Date(y, monthBox.currentIndex, d, h, mi, s);
        // The constructor reads years 0 to 99 as 1900 to 1999.
        if (y >= 0 && y < 100)
            built.setFullYear(built.getFullYear() - 1900);
        if (isNaN(built.getTime()))
            return;
        root.date = built;
        root.dateEdited(built);
    }

    Label { text: "Year" }
    Label { text: "Month" }
    Label { text: "Day" }

    TextField {
        id: yearField
        objectName: "yearField"
        text: root.date.getFullYear()
        validator: IntValidator { bottom: 0; top: 9999 }
        inputMethodHints: Qt.ImhDigitsOnly
        selectByMouse: true
        Layout.preferredWidth: 90
        onTextEdited: root.rebuild()
    }
    ComboBox {
        id: monthBox
        objectName: "monthBox"
        model: LogScreenRules.monthNames
        currentIndex: root.date.getMonth()
        Layout.preferredWidth: 170
        onActivated: root.rebuild()
    }
    TextField {
        id: dayField
        objectName: "dayField"
        text: root.date.getDate()
        validator: IntValidator { bottom: 0; top: 9999 }
        inputMethodHints: Qt.ImhDigitsOnly
        selectByMouse: true
        Layout.preferredWidth: 90
        onTextEdited: root.rebuild()
    }

    Label { text: "Hour" }
    Label { text: "Minute" }
    Label { text: "Second" }

    TextField {
        id: hourField
        objectName: "hourField"
        text: root.date.getHours()
        validator: IntValidator { bottom: 0; top: 9999 }
        inputMethodHints: Qt.ImhDigitsOnly
        selectByMouse: true
        Layout.preferredWidth: 90
        onTextEdited: root.rebuild()
    }
    TextField {
        id: minuteField
        objectName: "minuteField"
        text: root.date.getMinutes()
        validator: IntValidator { bottom: 0; top: 9999 }
        inputMethodHints: Qt.ImhDigitsOnly
        selectByMouse: true
        Layout.preferredWidth: 90
        onTextEdited: root.rebuild()
    }
    TextField {
        id: secondField
        objectName: "secondField"
        text: root.date.getSeconds()
        validator: IntValidator { bottom: 0; top: 9999 }
        inputMethodHints: Qt.ImhDigitsOnly
        selectByMouse: true
        Layout.preferredWidth: 90
        onTextEdited: root.rebuild()
    }
}
