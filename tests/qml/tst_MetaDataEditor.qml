import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import localdev 1.0
import "qrc:/logs"
import "qrc:/shell"

// The metadata editor works on its own copy: fixed names first, then the other keys sorted
// without regard to case; a name that exists (ignoring case) is refused.
Item {
    id: root
    width: 1000
    height: 900

    Runtime { id: runtime }
    Globals { id: globals }

    PulseLog { id: log }

    Component {
        id: editorComponent
        MetaDataEditor {}
    }

    SignalSpy {
        id: messageSpy
        target: globals
        signalName: "globalMessage"
    }

    TestCase {
        name: "MetaDataEditor"
        when: windowShown

        function openEditor(map) {
            var editor = createTemporaryObject(editorComponent, root,
                                               { "metaData": map, "fixedFieldNames": log.fixedFieldNames })
            verify(editor)
            editor.open()
            tryCompare(editor, "opened", true)
            messageSpy.clear()
            return editor
        }

        function typeText(field, text) {
            field.forceActiveFocus()
            for (var i = 0; i < text.length; ++i)
                keyClick(text.charAt(i))
        }

        function test_rowsFixedThenSorted() {
            var editor = openEditor({ "zeta": "1", "Notes": "n", "alpha": "2", "Beta": "3" })
            compare(editor.rowNames.length, 20)
            compare(editor.rowNames.slice(0, 17), log.fixedFieldNames)
            compare(editor.rowNames.slice(17), ["alpha", "Beta", "zeta"])
        }

        function test_existingNameIsRefused() {
            var editor = openEditor({ "site": "A" })
            var name = findChild(editor.contentItem, "newFieldName")
            typeText(name, "notes")
            keyClick(Qt.Key_Return)
            compare(messageSpy.count, 1)
            compare(messageSpy.signalArguments[0][0], 0)
            compare(messageSpy.signalArguments[0][1], "Field already exists")
            compare(editor.rowNames.length, 18)
            compare(name.text, "notes")

            name.text = ""
            typeText(name, " SITE ")
            mouseClick(findChild(editor.contentItem, "addFieldButton"))
            compare(messageSpy.count, 2)
            compare(editor.rowNames.length, 18)
        }

        function test_addAndRemoveCustomField() {
            var editor = openEditor({})
            var add = findChild(editor.contentItem, "addFieldButton")
            verify(!add.enabled)
            var name = findChild(editor.contentItem, "newFieldName")
            typeText(name, "  Site code ")
            verify(add.enabled)
            mouseClick(add)
            compare(messageSpy.count, 0)
            compare(name.text, "")
            compare(editor.rowNames[17], "Site code")
            compare(editor.metaData["Site code"], "")

            tryVerify(function () { return findChild(editor.contentItem, "removeField_Site code") !== null })
            var remove = findChild(editor.contentItem, "removeField_Site code")
            verify(remove.visible)
            mouseClick(remove)
            compare(editor.rowNames.length, 17)
            verify(!("Site code" in editor.metaData))
        }

        function test_editsGoToTheCopyOnly() {
            var original = { "Meter Make": "Sensus", "Meter Reading Unit": "CCF", "Customer Name": "Ann" }
            var editor = openEditor(original)
            var list = findChild(editor.contentItem, "metaDataFieldList")
            // Opening adds nothing and keeps a make that is not in the list as typed text.
            compare(Object.keys(editor.metaData).length, 3)
            var make = findChild(list, "field_Meter Make")
            compare(make.editText, "Sensus")
            compare(findChild(list, "field_Meter Reading Unit").currentText, "CCF")

            var customer = findChild(list, "field_Customer Name")
            customer.forceActiveFocus()
            customer.selectAll()
            typeText(customer, "Bob")
            compare(editor.metaData["Customer Name"], "Bob")
            compare(original["Customer Name"], "Ann")

            var reading = findChild(list, "field_Meter Reading Start")
            typeText(reading, "12.5")
            compare(editor.metaData["Meter Reading Start"], "12.5")
            // Only numbers of zero or more are accepted.
            typeText(reading, "-x")
            compare(editor.metaData["Meter Reading Start"], "12.5")
        }
    }
}
