import QtQuick 2.15
import QtTest 1.15
import "qrc:/logs"

// The six date fields: they show the date in local time (UTC under test), and an edit builds a new
// date from all six, rolling values over into the next unit.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: editComponent
        SimpleDateEdit {}
    }

    SignalSpy {
        id: editedSpy
        signalName: "dateEdited"
    }

    TestCase {
        name: "SimpleDateEdit"
        when: windowShown

        function makeEdit(date) {
            var edit = createTemporaryObject(editComponent, root, { "date": date })
            verify(edit)
            editedSpy.clear()
            editedSpy.target = edit
            return edit
        }

        function typeInto(edit, name, text) {
            var field = findChild(edit, name)
            verify(field, name)
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (var i = 0; i < text.length; ++i)
                keyClick(text.charAt(i))
        }

        function test_showsTheDateInLocalTime() {
            var edit = makeEdit(new Date(Date.UTC(2024, 6, 4, 13, 5, 9)))
            compare(findChild(edit, "yearField").text, "2024")
            compare(findChild(edit, "monthBox").currentText, "July")
            compare(findChild(edit, "dayField").text, "4")
            compare(findChild(edit, "hourField").text, "13")
            compare(findChild(edit, "minuteField").text, "5")
            compare(findChild(edit, "secondField").text, "9")
        }

        function test_dayPastTheMonthRollsOver() {
            var edit = makeEdit(new Date(2024, 0, 15, 10, 0, 0))
            typeInto(edit, "dayField", "32")
            compare(edit.date.getTime(), new Date(2024, 1, 1, 10, 0, 0).getTime())
            compare(findChild(edit, "monthBox").currentText, "February")
            compare(findChild(edit, "dayField").text, "1")
            verify(editedSpy.count > 0)
            compare(editedSpy.signalArguments[editedSpy.count - 1][0].getTime(), edit.date.getTime())
        }

        function test_monthWithoutThatDayRollsOver() {
            // 31 January, then February: 31 February 2024 is 2 March (a leap year).
            var edit = makeEdit(new Date(2024, 0, 31, 8, 30, 0))
            var month = findChild(edit, "monthBox")
            month.currentIndex = 1
            month.activated(1)
            compare(edit.date.getTime(), new Date(2024, 2, 2, 8, 30, 0).getTime())
            compare(month.currentText, "March")
            compare(findChild(edit, "dayField").text, "2")
        }

        function test_secondsAndHoursRollOver() {
            var edit = makeEdit(new Date(2023, 11, 31, 23, 59, 0))
            typeInto(edit, "secondField", "60")
            compare(edit.date.getTime(), new Date(2024, 0, 1, 0, 0, 0).getTime())
            compare(findChild(edit, "yearField").text, "2024")
        }

        function test_emptyFieldWaitsForItsNumber() {
            var edit = makeEdit(new Date(2024, 4, 5, 6, 7, 8))
            var before = edit.date.getTime()
            typeInto(edit, "dayField", "")
            compare(edit.date.getTime(), before)
            compare(editedSpy.count, 0)
        }

        function test_monthNames() {
            var edit = makeEdit(new Date(2024, 0, 1))
            var month = findChild(edit, "monthBox")
            compare(month.count, 12)
            compare(month.textAt(6), "July")
            compare(month.textAt(11), "December")
        }
    }
}
