import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A modal dialog around one screen, with a single Close button. It closes on Escape unless the
// screen must not be left by accident (keepOpen) or its operation is running (navigationLocked).
// A screen with a confirmLeave(leave) function is asked first; while it guards its edits
// (leaveGuarded), Escape asks it too.
Dialog {
    id: dialog

    property Item content: null
    property bool keepOpen: false
    // Set by the layout that opened it: cuts the dialog's ties to the layout before it goes.
    property var detachFromLayout: function () {}
    readonly property bool locked: content !== null && content.navigationLocked === true
    readonly property bool guarded: content !== null && content.leaveGuarded === true

    modal: true
    focus: true
    closePolicy: keepOpen || locked || guarded ? Popup.NoAutoClose : Popup.CloseOnEscape

    // Closes now, or once the screen's question is answered.
    function requestClose() {
        if (locked)
            return;
        if (content !== null && typeof content.confirmLeave === "function"
                && !content.confirmLeave(function () { dialog.close(); }))
            return;
        close();
    }
    padding: 4

    // A plain background: the style's shadow layer is left out by the software renderer, and
    // the frame with it (gaps between title, screen and buttons).
    background: Rectangle {
        color: dialog.Material.dialogColor
        border.color: "#616161"
        radius: 2
    }

    Overlay.modal: Rectangle {
        color: "#a0000000"
    }

    footer: DialogButtonBox {
        Button {
            objectName: "dialogCloseButton"
            text: "Close"
            enabled: !dialog.locked
            // Not the reject role: that would close before the screen is asked.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.requestClose()
        }
    }

    contentItem: Item {
        id: holder

        // A popup opened above (a menu, the screen's question) takes Escape first.
        Shortcut {
            sequences: [StandardKey.Cancel]
            enabled: dialog.opened && dialog.guarded && !dialog.keepOpen && !dialog.locked
            onActivated: dialog.requestClose()
        }
    }

    function place(item) {
        content = item;
        item.parent = holder;
        item.anchors.fill = holder;
    }

    onClosed: destroy()
}
