import QtQuick 2.15
import QtQuick.Controls 2.15

// The screen stack both layouts share, Home at the bottom. While the top screen (or the open
// dialog, told by dialogLocked) has navigationLocked set, nothing is pushed, shown or popped.
StackView {
    id: stack

    property bool dialogLocked: false
    readonly property bool topLocked: currentItem !== null && currentItem.navigationLocked === true
    readonly property bool navigationLocked: topLocked || dialogLocked
    readonly property string topTitle: currentItem && currentItem.headerTitle !== undefined
                                       ? String(currentItem.headerTitle) : ""
    readonly property var topMenuItems: currentItem && currentItem.menuTreeItems !== undefined
                                        && currentItem.menuTreeItems !== null ? currentItem.menuTreeItems : []
    readonly property bool topHidesMenu: currentItem !== null && currentItem.hideMenu === true

    property alias factory: factory

    function refuse(what) {
        console.log("Navigation refused while an operation runs [action:" + what + "]");
        return null;
    }

    // The created screen (or placeholder), or null when navigation is locked.
    function pushScreen(nameOrUrl, properties) {
        if (navigationLocked)
            return refuse("push");
        var made = factory.make(nameOrUrl, properties);
        return push(made.component, made.properties, StackView.Immediate);
    }

    function showScreen(nameOrUrl, properties) {
        if (navigationLocked)
            return refuse("show");
        popToHome();
        return pushScreen(nameOrUrl, properties);
    }

    // A screen with a confirmLeave(leave) function is asked first; it pops itself through leave()
    // once its question is answered.
    function popScreen() {
        if (depth <= 1)
            return false;
        if (navigationLocked) {
            refuse("pop");
            return false;
        }
        var top = currentItem;
        if (top && typeof top.confirmLeave === "function"
                && !top.confirmLeave(function () { if (stack.currentItem === top) stack.popScreen(); }))
            return false;
        pop(StackView.Immediate);
        return true;
    }

    function popToHome() {
        if (depth > 1)
            pop(null, StackView.Immediate);
    }

    ScreenFactory {
        id: factory
    }

    initialItem: factory.make("Home").component
}
