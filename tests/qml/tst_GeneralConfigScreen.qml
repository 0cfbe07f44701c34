import QtQuick 2.15
import QtTest 1.15
import QtQuick.Window 2.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"
import "qrc:/device"

// The software settings screen: what it stores and what it leaves alone.
Item {
    id: top
    width: 700
    height: 600

    Runtime { id: runtime }
    Globals { id: globals }

    Component {
        id: screenComponent
        GeneralConfigScreen {}
    }

    // The screen filling a window of its own width.
    Component {
        id: windowComponent
        Window {
            property alias screen: screenInWindow
            height: 600
            visible: true
            GeneralConfigScreen {
                id: screenInWindow
                anchors.fill: parent
            }
        }
    }

    SignalSpy {
        id: changes
        target: globals.settings
        signalName: "settingsChanged"
    }

    TestCase {
        name: "GeneralConfigScreen"
        when: windowShown

        readonly property var settings: globals.settings

        function init() {
            settings.reset()
            changes.clear()
        }

        function child(screen, name) {
            var item = findChild(screen, name)
            verify(item !== null, name)
            return item
        }

        function test_opening_writesNothing_data() {
            return [
                { tag: "defaults", set: {} },
                { tag: "saved choices", set: { temperatureUnit: "Celcius", volumeUnit: "CF", autoClockSyncMode: "Ask" } }
            ]
        }
        function test_opening_writesNothing(data) {
            for (var k in data.set)
                settings[k] = data.set[k]
            changes.clear()
            var screen = createTemporaryObject(screenComponent, top)
            wait(50)
            compare(changes.count, 0)
            compare(child(screen, "temperatureUnitBox").currentText, settings.temperatureUnit)
            compare(child(screen, "clockSyncModeBox").currentText, settings.autoClockSyncMode)
            compare(child(screen, "volumeUnitBox").currentIndex, ["Gallons", "CCF", "CF", "Cubic Meters", "Liters"].indexOf(settings.volumeUnit))
            compare(child(screen, "askSecondsField").parent.enabled, settings.autoClockSyncMode === "Ask")
            compare(child(screen, "logFolderText").text, settings.logSettings.folder)
        }

        function test_unknownVolumeUnit_becomesGallons() {
            settings.volumeUnit = "Barrels"
            var screen = createTemporaryObject(screenComponent, top)
            compare(settings.volumeUnit, "Gallons")
            compare(child(screen, "volumeUnitBox").currentText, "Gallons")
        }

        function test_choices_areStoredAsTheSettingsSpellThem() {
            var screen = createTemporaryObject(screenComponent, top)
            child(screen, "volumeUnitBox").currentIndex = 1
            compare(settings.volumeUnit, "CCF")
            child(screen, "temperatureUnitBox").currentIndex = 1
            compare(settings.temperatureUnit, "Celcius")
            child(screen, "clockSyncModeBox").currentIndex = 2
            compare(settings.autoClockSyncMode, "Ask")
            var seconds = child(screen, "askSecondsField")
            verify(seconds.parent.enabled)
            seconds.forceActiveFocus()
            seconds.selectAll()
            keyClick(Qt.Key_9)
            keyClick(Qt.Key_0)
            compare(settings.autoClockSyncAskSeconds, 90)
        }

        function test_clearingAdvanced_returnsToSerialAndHidesTheLog() {
            settings.advanced = true
            settings.showLog = true
            settings.dataSource = "Recording Playback"
            var screen = createTemporaryObject(screenComponent, top)
            var showLog = child(screen, "showLogCheckBox")
            verify(showLog.visible)
            mouseClick(child(screen, "advancedCheckBox"))
            compare(settings.advanced, false)
            compare(settings.dataSource, "Serial")
            compare(settings.showLog, false)
            verify(!showLog.visible)
        }

        // A long address scrolls inside its field, and on a narrow window the labels go above
        // their controls: the Test button stays on the screen either way.
        function test_officeStore_staysInsideTheScreen_data() {
            return [
                { tag: "desktop", width: Math.round(1000 * globals.pixelScale), columns: 2 },
                { tag: "narrow", width: 320, columns: 1 }
            ];
        }
        function test_officeStore_staysInsideTheScreen(data) {
            // A short folder: the settings are no wider than they need to be.
            settings.updateMap("logSettings", { folder: "/logs" });
            var window = createTemporaryObject(windowComponent, top, { width: data.width });
            var screen = window.screen;
            var grid = child(screen, "settingsGrid");
            var field = child(screen, "storeAddressField");
            waitForItemPolished(grid);
            var width = grid.width;
            // A long address, a long complaint about it and a long answer from the server.
            field.text = "host=" + new Array(40).join("office-store.example.org,") + " dbname=vantrel";
            var block = child(screen, "officeStoreSettings");
            block.problem = new Array(30).join("The address cannot be used as it stands. ");
            block.testResult = "Test failed: server unreachable";
            block.testDetail = new Array(30).join("could not translate host name to address; ");
            waitForItemPolished(grid);
            compare(grid.columns, data.columns);
            compare(grid.width, width, "the settings keep their width");
            // Every control of the row inside the settings' column, clear of the scroll bar's place.
            var button = child(screen, "storeTestButton");
            var right = button.mapToItem(grid, button.width, 0).x;
            verify(right <= grid.width + 0.5, "Test ends at " + right + " of " + grid.width);
            verify(grid.width < screen.width);
        }
    }
}
