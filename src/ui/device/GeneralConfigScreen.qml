import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import Qt.labs.platform 1.1 as Platform

// The utility's own settings. Every chooser starts from the saved value and stores only what the
// user changes afterwards, so opening the screen writes nothing.
Pane {
    id: root
    objectName: "GeneralConfigScreen"

    property string headerTitle: "Software Settings"
    property bool hideMenu: true

    readonly property var settings: globals.settings
    readonly property real scale: globals.pixelScale
    property bool initialised: false

    readonly property var temperatureUnits: ["Fahrenheit", "Celcius"]
    readonly property var volumeLabels: ["Gallons", "CCF (Centum Cubic Feet)", "CF (Cubic Feet)", "Cubic Meters", "Liters"]
    readonly property var volumeUnits: ["Gallons", "CCF", "CF", "Cubic Meters", "Liters"]
    readonly property var syncModes: ["Always", "Never", "Ask"]

    readonly property string logFolder: settings.logSettings && settings.logSettings.folder
                                        ? String(settings.logSettings.folder) : ""

    function indexIn(list, value) {
        return Math.max(0, list.indexOf(value));
    }

    function storeLogFolder(folder) {
        settings.updateMap("logSettings", { folder: folder });
    }

    Component.onCompleted: {
        temperatureBox.currentIndex = indexIn(temperatureUnits, settings.temperatureUnit);
        // The box shows "Gallons" for a unit it does not know; the setting follows.
        volumeBox.currentIndex = indexIn(volumeUnits, settings.volumeUnit);
        syncBox.currentIndex = indexIn(syncModes, settings.autoClockSyncMode);
        initialised = true;
        if (volumeUnits.indexOf(settings.volumeUnit) < 0)
            settings.volumeUnit = "Gallons";
    }

    Platform.FolderDialog {
        id: folderDialog
        title: "Log folder"
        modality: Qt.ApplicationModal
        onAccepted: root.storeLogFolder(runtime.urlToLocalFile(folder.toString()))
    }

    function chooseFolder() {
        var start = root.logFolder !== "" ? runtime.parentFolderIfFile(root.logFolder) : runtime.defaultLogFolder();
        folderDialog.currentFolder = runtime.urlFromLocalFile(start);
        folderDialog.open();
    }

    // Scrolls when the window is too short for every setting (a narrow window stacks them).
    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.fill: parent
        // Room on the right for the scroll bar, kept whether or not it shows.
        readonly property real scrollBarRoom: 14 * root.scale
        implicitWidth: grid.implicitWidth + scrollBarRoom
        implicitHeight: grid.height
        contentWidth: width
        contentHeight: grid.height
        clip: true
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: scroller.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }

        GridLayout {
            id: grid
            objectName: "settingsGrid"
            // On a narrow window each label stands above its control (the window's width: the
            // screen's own follows what it holds).
            columns: root.Window.width > 0 && root.Window.width < 600 * root.scale ? 1 : 2
            rowSpacing: 6 * root.scale
            columnSpacing: 20 * root.scale
            // Always clear of the scroll bar's place (whether it shows follows the height, which
            // follows the width).
            width: Math.min(scroller.width - scroller.scrollBarRoom, implicitWidth)

            Label { text: "Log folder:" }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "logFolderText"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 360 * root.scale
                    text: root.logFolder
                    textFormat: Text.PlainText
                    elide: Text.ElideLeft
                }
                Button {
                    objectName: "chooseFolderButton"
                    text: "Choose..."
                    onClicked: root.chooseFolder()
                }
            }

            Label { text: "Temperature unit:" }
            ComboBox {
                id: temperatureBox
                objectName: "temperatureUnitBox"
                Layout.fillWidth: true
                model: root.temperatureUnits
                onCurrentIndexChanged: {
                    if (root.initialised)
                        root.settings.temperatureUnit = root.temperatureUnits[currentIndex];
                }
            }

            Label { text: "Volume unit:" }
            ComboBox {
                id: volumeBox
                objectName: "volumeUnitBox"
                Layout.fillWidth: true
                model: root.volumeLabels
                onCurrentIndexChanged: {
                    if (root.initialised)
                        root.settings.volumeUnit = root.volumeUnits[currentIndex];
                }
            }

            Label { text: "Sync logger clock when attached:" }
            ComboBox {
                id: syncBox
                objectName: "clockSyncModeBox"
                Layout.fillWidth: true
                model: root.syncModes
                onCurrentIndexChanged: {
                    if (root.initialised)
                        root.settings.autoClockSyncMode = root.syncModes[currentIndex];
                }
            }

            Label { text: "Do not ask if off by less than" }
            RowLayout {
                enabled: root.settings.autoClockSyncMode === "Ask"
                TextField {
                    objectName: "askSecondsField"
                    enabled: root.settings.autoClockSyncMode === "Ask"
                    Layout.minimumWidth: 100 * root.scale
                    validator: IntValidator { bottom: 0 }
                    text: String(root.settings.autoClockSyncAskSeconds)
                    onTextEdited: {
                        if (acceptableInput)
                            root.settings.autoClockSyncAskSeconds = parseInt(text, 10);
                    }
                }
                Label { text: " seconds" }
            }

            CheckBox {
                objectName: "advancedCheckBox"
                Layout.columnSpan: grid.columns
                text: "Enable advanced/debug features"
                checked: root.settings.advanced
                onToggled: {
                    root.settings.advanced = checked;
                    if (!checked) {
                        root.settings.dataSource = "Serial";
                        root.settings.showLog = false;
                    }
                }
            }
            CheckBox {
                objectName: "showLogCheckBox"
                Layout.columnSpan: grid.columns
                visible: root.settings.advanced
                text: "Show debug log"
                checked: root.settings.showLog
                onToggled: root.settings.showLog = checked
            }

            OfficeStoreSettings {
                Layout.columnSpan: grid.columns
                Layout.fillWidth: true
            }
        }
    }
}
