import QtQuick 2.15
import QtQuick.Window 2.15
import localdev 1.0

// The keyboard shortcuts of both layouts: each row of the table of actions with key sequences,
// and the window's own keys.
Item {
    id: shortcuts

    property int stackDepth: 1
    property bool dialogOpen: false
    property Window window: null

    signal menuRequested()

    Repeater {
        model: Actions.entries.filter(function (row) { return row.shortcuts.length > 0; })

        Item {
            Shortcut {
                sequences: modelData.shortcuts
                // Back goes nowhere from Home, and an open dialog takes Escape itself. A locked
                // stack refuses the others with its message.
                enabled: modelData.opening !== Actions.Opening_Pop
                         || (shortcuts.stackDepth > 1 && !shortcuts.dialogOpen)
                onActivated: globals.globalTrigger(modelData.triggerId)
            }
        }
    }

    Shortcut {
        sequence: "Menu"
        onActivated: shortcuts.menuRequested()
    }

    Shortcut {
        sequences: [StandardKey.FullScreen, "Alt+Return"]
        onActivated: {
            if (shortcuts.window.visibility === Window.FullScreen)
                shortcuts.window.showMaximized();
            else
                shortcuts.window.showFullScreen();
        }
    }
}
