import QtQuick 2.15
import QtQuick.Window 2.15

// The keyboard shortcuts of both layouts.
Item {
    id: shortcuts

    property int stackDepth: 1
    property bool dialogOpen: false
    property Window window: null

    signal menuRequested()

    Shortcut {
        // An open dialog takes Escape itself.
        sequences: ["Esc", "Back"]
        enabled: shortcuts.stackDepth > 1 && !shortcuts.dialogOpen
        onActivated: globals.globalTrigger("screen.pop")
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

    Shortcut {
        sequence: "Ctrl+R"
        onActivated: globals.globalTrigger("capture.startstop")
    }
}
