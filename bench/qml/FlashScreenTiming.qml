import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// Times a firmware update through the desktop layout's Flash Utility against a paced virtual
// logger, the way bench/screen_flash_compare.sh compares it with `vantrel firmware flash`.
// Prints "SCREEN-FLASH operation=<s> total=<s>": the erase-program-verify alone (Flash Now to its
// result) and the whole update (port chosen to the firmware answering again afterwards).
// Run by the Qt Quick test runner: vantrel-qml-tests -input bench/qml/FlashScreenTiming.qml
// with FLASH_IMAGE set to the image file.
Item {
    id: top
    width: 400
    height: 300

    Runtime { id: runtime }
    Globals { id: globals }

    VirtualLogger { id: vlogger }

    Component {
        id: desktopComponent
        DesktopApp {}
    }

    TestCase {
        name: "FlashScreenTiming"
        when: windowShown

        function test_flashThroughTheScreen() {
            var image = TestSupport.environmentVariable("FLASH_IMAGE")
            verify(image !== "", "FLASH_IMAGE is not set")
            vlogger.arguments = ["--pace", "--bootloader-flash", vlogger.filePath("flash.bin")]
            verify(vlogger.start(), vlogger.lastError)
            var layout = createTemporaryObject(desktopComponent, top)
            var started = runtime.secondsSinceStart()
            globals.settings.updateMap("serialSettings", { port: vlogger.portPath })
            tryCompare(globals.vantrelLogger.firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 20000)
            globals.globalTrigger("logger.flashutility")
            var screen = layout.stack.currentItem
            compare(screen.objectName, "FlashUtilityScreen")
            screen.loadImage(image)
            var button = findChild(screen, "flashNowButton")
            tryCompare(button, "enabled", true, 20000)
            var clicked = runtime.secondsSinceStart()
            verify(TestSupport.clickItem(button))
            // Not the test case's own waits: they sleep between events and would slow the exchange.
            verify(TestSupport.waitForSignal(globals.vantrelLogger.bootloader, "operationFinished", 600000))
            var finished = runtime.secondsSinceStart()
            var result = findChild(screen, "flashResultText")
            tryCompare(result, "visible", true)
            compare(result.text, "Flash Successful")
            globals.globalTrigger("screen.pop")
            while (globals.vantrelLogger.firmware.connectionState !== VantrelFirmware.ConnectionState_Ready)
                verify(TestSupport.waitForSignal(globals.vantrelLogger.firmware, "connectionStateChanged", 20000))
            var done = runtime.secondsSinceStart()
            console.info("SCREEN-FLASH operation=" + (finished - clicked).toFixed(3) + " total=" + (done - started).toFixed(3))
            globals.settings.updateMap("serialSettings", { port: "" })
            vlogger.stop()
        }
    }
}
