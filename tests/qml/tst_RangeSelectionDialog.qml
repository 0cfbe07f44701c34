import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import "qrc:/logs"

// The selection dialog: every edit replaces its date at once; Cancel restores both opening dates.
Item {
    id: root
    width: 900
    height: 800

    Component {
        id: dialogComponent
        RangeSelectionDialog {}
    }

    TestCase {
        name: "RangeSelectionDialog"
        when: windowShown

        readonly property date start: new Date(2024, 2, 1, 9, 0, 0)
        readonly property date end: new Date(2024, 2, 8, 17, 30, 0)

        function openDialog() {
            var dialog = createTemporaryObject(dialogComponent, root,
                                               { "selectionStartDate": start, "selectionEndDate": end })
            verify(dialog)
            dialog.open()
            tryCompare(dialog, "opened", true)
            return dialog
        }

        function typeInto(item, name, text) {
            var field = findChild(item, name)
            verify(field, name)
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (var i = 0; i < text.length; ++i)
                keyClick(text.charAt(i))
        }

        function test_editsApplyAtOnce() {
            var dialog = openDialog()
            compare(dialog.title, "Edit Selection")
            var startSpy = createTemporaryObject(spyComponent, root, { "target": dialog, "signalName": "selectionStartDateChanged" })
            typeInto(findChild(dialog.contentItem, "startDateEdit"), "dayField", "3")
            compare(dialog.selectionStartDate.getTime(), new Date(2024, 2, 3, 9, 0, 0).getTime())
            verify(startSpy.count > 0)
            typeInto(findChild(dialog.contentItem, "endDateEdit"), "hourField", "18")
            compare(dialog.selectionEndDate.getTime(), new Date(2024, 2, 8, 18, 30, 0).getTime())
            dialog.accept()
            compare(dialog.selectionStartDate.getTime(), new Date(2024, 2, 3, 9, 0, 0).getTime())
            compare(dialog.selectionEndDate.getTime(), new Date(2024, 2, 8, 18, 30, 0).getTime())
        }

        function test_cancelRestoresBothDates() {
            var dialog = openDialog()
            typeInto(findChild(dialog.contentItem, "startDateEdit"), "yearField", "2023")
            typeInto(findChild(dialog.contentItem, "endDateEdit"), "minuteField", "45")
            verify(dialog.selectionStartDate.getTime() !== start.getTime())
            verify(dialog.selectionEndDate.getTime() !== end.getTime())
            dialog.reject()
            compare(dialog.selectionStartDate.getTime(), start.getTime())
            compare(dialog.selectionEndDate.getTime(), end.getTime())
            compare(findChild(dialog.contentItem, "startDateEdit").date.getTime(), start.getTime())
            compare(findChild(findChild(dialog.contentItem, "endDateEdit"), "minuteField").text, "30")
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }
}
