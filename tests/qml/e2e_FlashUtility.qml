import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// A firmware update through the desktop layout's Flash Utility, against the virtual logger: the
// logger goes into its bootloader, an image made by the command-line tool is flashed while
// navigation is held, the flash holds it, and leaving brings the firmware back.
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
        name: "FlashUtilityEndToEnd"
        when: windowShown

        readonly property var vantrelLogger: globals.vantrelLogger
        property var layout: null
        property string folder: ""
        property string payload: ""
        property string image: ""
        property string corruptImage: ""

        function makeImage(name) {
            var out = folder + "/" + name + ".fw"
            var r = TestSupport.runProgram(TestSupport.cliPath, ["firmware", "make", "--payload", payload,
                                           "--version", "0.1.4300", "--description", "Field build", "--out", out])
            compare(r.exitCode, 0, r.stderr)
            return out
        }

        function initTestCase() {
            folder = TestSupport.tempDir()
            payload = folder + "/app.bin"
            verify(TestSupport.writeFile(payload, "vantrel firmware block ".repeat(3000))) // 69 KB
            image = makeImage("app")
            corruptImage = makeImage("corrupt")
            verify(TestSupport.xorFileByte(corruptImage, 1000, 0x40))
            vlogger.arguments = ["--bootloader-flash", vlogger.filePath("flash.bin")]
            verify(vlogger.start(), vlogger.lastError)
            layout = desktopComponent.createObject(top) // one layout for the whole run
            globals.settings.updateMap("serialSettings", { port: vlogger.portPath })
            tryCompare(vantrelLogger.firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 10000)
        }
        function cleanupTestCase() {
            layout.destroy()
            globals.settings.updateMap("serialSettings", { port: "" })
            vlogger.stop()
        }

        function child(item, name) {
            var found = null
            tryVerify(function() { found = findChild(item, name); return found !== null }, 3000, name)
            return found
        }

        function openFlashUtility() {
            globals.globalTrigger("logger.flashutility")
            var screen = layout.stack.currentItem
            compare(screen.objectName, "FlashUtilityScreen")
            compare(layout.stack.depth, 2)
            var panel = child(screen, "deviceStatus")
            tryVerify(function() { return panel.status.title === "Device in bootloader" }, 15000, panel.status.title)
            compare(panel.status.severity, Globals.Success)
            return screen
        }

        function test_1_flash_runsToSuccess_holdsNavigation_andTheFlashHoldsTheImage() {
            var screen = openFlashUtility()
            screen.loadImage(runtime.urlFromLocalFile(image))
            tryCompare(child(screen, "imageStatusText"), "text", "(Checksum verified)", 3000)
            compare(child(screen, "imageVersionText").text, "Firmware: v0.1.4300 Field build")
            var flashNow = child(screen, "flashNowButton")
            verify(flashNow.enabled)
            verify(TestSupport.clickItem(flashNow))
            tryVerify(function() { return screen.navigationLocked }, 3000)
            var bar = child(screen, "flashProgressBar")
            verify(bar.visible)
            tryVerify(function() { return bar.value > 0.1 }, 10000)

            // While it runs, neither Back, Esc, a navigating menu entry nor Home take the screen away.
            globals.globalTrigger("screen.pop")
            TestSupport.sendKey(layout, Qt.Key_Escape)
            globals.globalTrigger("logger.variables")
            layout.showScreen("Home")
            compare(layout.stack.currentItem, screen)
            compare(layout.openDialogs.length, 0)
            compare(vantrelLogger.targetOperatingMode, VantrelLogger.OperatingMode_Bootloader)
            // Closing the window asks first instead.
            layout.close()
            verify(layout.visible)
            var question = findChild(layout, "quitConfirmation")
            tryCompare(question, "visible", true, 2000)
            question.close()

            tryCompare(child(screen, "flashResultText"), "visible", true, 30000)
            compare(child(screen, "flashResultText").text, "Flash Successful")
            compare(screen.resultSeverity, Globals.Success)
            verify(!screen.navigationLocked)

            // Leaving starts the firmware again.
            globals.globalTrigger("screen.pop")
            compare(layout.stack.depth, 1)
            var panel = child(layout.stack.currentItem, "SerialDeviceStatus")
            tryVerify(function() { return panel.status.title === "Device Connected" }, 15000, panel.status.title)

            // The bootloader wrote the flash file when it started the firmware.
            var length = 23 * 3000
            tryVerify(function() {
                return TestSupport.fileHex(vlogger.filePath("flash.bin"), 0, length) === TestSupport.fileHex(payload, 0, length)
            }, 5000)
        }

        function test_2_corruptImage_showsTheChecksumFailure() {
            var screen = openFlashUtility()
            screen.loadImage(corruptImage)
            tryCompare(child(screen, "imageStatusText"), "text", "(Checksum failure)", 3000)
            verify(!child(screen, "flashNowButton").enabled)
            globals.globalTrigger("screen.pop")
            compare(layout.stack.depth, 1)
        }

        // Pulled out mid-flash: the screen says what to do; plugged back in (the logger is still in its
        // bootloader, its program half written) that text goes and Flash Now works again.
        function test_3_unpluggedMidFlash_saysToPlugBackIn_andFlashesAgain() {
            var screen = openFlashUtility()
            screen.loadImage(image)
            tryCompare(child(screen, "flashNowButton"), "enabled", true, 3000)
            verify(TestSupport.clickItem(child(screen, "flashNowButton")))
            tryVerify(function() { return child(screen, "flashProgressBar").value > 0.05 }, 10000)
            vlogger.stop() // the adapter pulled out
            var result = child(screen, "flashResultText")
            tryCompare(result, "visible", true, 10000)
            tryCompare(result, "text", "The logger waits in its bootloader: plug it back in, then Flash Now again", 5000)
            compare(screen.resultSeverity, Globals.Failure)
            verify(!screen.navigationLocked)
            verify(!child(screen, "flashNowButton").enabled)

            vlogger.arguments = ["--bootloader-flash", vlogger.filePath("flash.bin"), "--start-in-bootloader"]
            verify(vlogger.start(), vlogger.lastError)
            tryCompare(vantrelLogger.bootloader, "state", StmBootLoader.State_Ready, 20000)
            verify(!result.visible)
            verify(TestSupport.clickItem(child(screen, "flashNowButton")))
            tryCompare(result, "visible", true, 30000)
            compare(result.text, "Flash Successful")
            globals.globalTrigger("screen.pop")
            compare(layout.stack.depth, 1)
        }
    }
}
