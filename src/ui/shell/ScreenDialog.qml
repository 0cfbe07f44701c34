import QtQuick 2.15
import QtQuick.Controls 2.15

// A modal dialog around one screen, with a single Close button. It closes on Escape unless the
// screen must not be left by accident (keepOpen) or its operation is running (navigationLocked).
Dialog {
    id: dialog

    property Item content: null
    property bool keepOpen: false
    // Set by the layout that opened it: cuts the dialog's ties to the layout before it goes.
    property var detachFromLayout: function () {}
    readonly property bool locked: content !== null && content.navigationLocked === true

    modal: true
    focus: true
    closePolicy: keepOpen || locked ? Popup.NoAutoClose : Popup.CloseOnEscape
    padding: 4

    Overlay.modal: Rectangle {
        color: "#a0000000"
    }

    footer: DialogButtonBox {
        Button {
            objectName: "dialogCloseButton"
            text: "Close"
            enabled: !dialog.locked
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    contentItem: Item {
        id: holder
    }

    function place(item) {
        content = item;
        item.parent = holder;
        item.anchors.fill = holder;
    }

    onClosed: destroy()
}
