import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The viewer's selection as two dates. Every edit moves the selection at once; Cancel puts both
// dates back as they were when the dialog opened.
Dialog {
    id: dialog
    objectName: "rangeSelectionDialog"

    property date selectionStartDate: new Date()
    property date selectionEndDate: new Date()
    // Copies taken when the dialog is created, for Cancel.
    property date openingStartDate
    property date openingEndDate

    title: "Edit Selection"
    modal: true
    standardButtons: Dialog.Cancel | Dialog.Ok
    anchors.centerIn: parent

    Component.onCompleted: {
        openingStartDate = new Date(selectionStartDate.getTime());
        openingEndDate = new Date(selectionEndDate.getTime());
    }

    onRejected: {
        selectionStartDate = new Date(openingStartDate.getTime());
        selectionEndDate = new Date(openingEndDate.getTime());
        startEdit.date = selectionStartDate;
        endEdit.date = selectionEndDate;
    }

    ColumnLayout {
        spacing: 12
        Label { text: "Selection starts at"; font.bold: true }
        SimpleDateEdit {
            id: startEdit
            objectName: "startDateEdit"
            date: dialog.selectionStartDate
            onDateEdited: dialog.selectionStartDate = newDate
        }
        Label { text: "Selection ends at"; font.bold: true }
        SimpleDateEdit {
            id: endEdit
            objectName: "endDateEdit"
            date: dialog.selectionEndDate
            onDateEdited: dialog.selectionEndDate = newDate
        }
    }
}
