import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"
import "qrc:/firmware"
import "qrc:/firmware/FirmwareRules.js" as Rules

// The firmware update screen with images made by the command-line tool, the logger held in its
// bootloader by the screen.
Item {
    id: top
    width: 700
    height: 600

    Runtime { id: runtime }
    Globals { id: globals }

    VirtualLogger { id: vlogger }

    Component {
        id: screenComponent
        FlashUtilityScreen { width: 700; height: 600 }
    }

    TestCase {
        name: "FlashUtilityScreen"
        when: windowShown

        readonly property var vantrelLogger: globals.vantrelLogger
        property string folder: ""
        property string goodImage: ""
        property string corruptImage: ""
        property string rawImage: ""

        function makeImage(name, payloadText) {
            var payload = folder + "/" + name + ".bin"
            verify(TestSupport.writeFile(payload, payloadText))
            var image = folder + "/" + name + ".fw"
            var r = TestSupport.runProgram(TestSupport.cliPath, ["firmware", "make", "--payload", payload,
                                           "--version", "0.1.4300", "--description", "Field build", "--out", image])
            compare(r.exitCode, 0, r.stderr)
            return image
        }

        function initTestCase() {
            folder = TestSupport.tempDir()
            goodImage = makeImage("good", "firmware payload ".repeat(200))
            corruptImage = makeImage("corrupt", "firmware payload ".repeat(200))
            verify(TestSupport.xorFileByte(corruptImage, 10, 0x01)) // a payload byte
            rawImage = folder + "/raw.bin"
            verify(TestSupport.writeFile(rawImage, "no metadata here"))
            verify(vlogger.start(), vlogger.lastError)
            globals.settings.updateMap("serialSettings", { port: vlogger.portPath })
            tryCompare(vantrelLogger.firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 10000)
        }
        function cleanupTestCase() {
            globals.settings.updateMap("serialSettings", { port: "" })
            vlogger.stop()
        }

        function child(screen, name) {
            var item = findChild(screen, name)
            verify(item !== null, name)
            return item
        }

        function openInBootloader(properties) {
            var screen = createTemporaryObject(screenComponent, top, properties || {})
            compare(vantrelLogger.targetOperatingMode, VantrelLogger.OperatingMode_Bootloader)
            tryCompare(vantrelLogger.bootloader, "state", StmBootLoader.State_Ready, 15000)
            return screen
        }

        function test_image_statusTableAndFlashButton_data() {
            return [
                { tag: "nothing loaded", file: "", factory: false, label: "No firmware selected",
                  icon: "alert", flash: false, button: "Flash Now", version: false },
                { tag: "verified", file: "good", factory: false, label: "(Checksum verified)",
                  icon: "check-circle", flash: true, button: "Flash Now", version: true },
                { tag: "checksum failure", file: "corrupt", factory: false, label: "(Checksum failure)",
                  icon: "alert-octagon", flash: false, button: "Flash Now", version: false },
                { tag: "checksum failure, factory build", file: "corrupt", factory: true, label: "(Checksum failure)",
                  icon: "alert-octagon", flash: false, button: "Flash Now", version: false },
                { tag: "no metadata", file: "raw", factory: false, label: "(Invalid or missing metadata)",
                  icon: "alert-octagon", flash: false, button: "Flash Now", version: false },
                { tag: "no metadata, factory build", file: "raw", factory: true, label: "(Invalid or missing metadata)",
                  icon: "alert-octagon", flash: true, button: "Flash Now Anyway", version: false },
                { tag: "missing file", file: "missing", factory: false, label: "(Error opening/reading file)",
                  icon: "alert-octagon", flash: false, button: "Flash Now", version: false }
            ]
        }
        function test_image_statusTableAndFlashButton(data) {
            var screen = openInBootloader({ factoryBuild: data.factory })
            var files = { good: goodImage, corrupt: corruptImage, raw: rawImage, missing: folder + "/none.fw" }
            if (data.file !== "")
                screen.loadImage(runtime.urlFromLocalFile(files[data.file]))
            tryCompare(child(screen, "imageStatusText"), "text", data.label, 3000)
            compare(child(screen, "imageStatusIcon").source, Qt.resolvedUrl("qrc:/mdi-icons/" + data.icon + ".svg"))
            compare(child(screen, "flashNowButton").enabled, data.flash)
            compare(child(screen, "flashNowButton").text, data.button)
            compare(child(screen, "imageVersionText").visible, data.version)
            if (data.version)
                compare(child(screen, "imageVersionText").text, "Firmware: v0.1.4300 Field build")
            if (data.file !== "")
                compare(globals.settings.flashSettings.folder, folder)
        }

        function test_flash_locksNavigationWhileBusy_andReportsTheResult() {
            var screen = openInBootloader()
            screen.loadImage(goodImage)
            tryCompare(child(screen, "flashNowButton"), "enabled", true, 3000)
            verify(!screen.navigationLocked)
            mouseClick(child(screen, "flashNowButton"))
            tryCompare(vantrelLogger.bootloader, "state", StmBootLoader.State_Busy, 3000)
            verify(screen.navigationLocked)
            verify(child(screen, "flashProgressBar").visible)
            verify(!child(screen, "selectFirmwareButton").enabled)
            verify(!child(screen, "backButton").enabled)
            verify(!child(screen, "flashResultText").visible)
            // The stage, how far it is and the share done, not only "busy".
            var stage = child(screen, "flashStageText")
            verify(stage.visible)
            verify(/^(Erasing|Writing and verifying) \d+ of 4 KiB \u00b7 \d+%/.test(stage.text), stage.text)
            tryCompare(child(screen, "flashResultText"), "visible", true, 20000)
            compare(child(screen, "flashResultText").text, "Flash Successful")
            verify(!screen.navigationLocked)
            verify(!stage.visible)
            tryCompare(vantrelLogger.bootloader, "state", StmBootLoader.State_Ready, 5000)
            verify(!child(screen, "flashProgressBar").visible)

            // The result belongs to that image: choosing the next one takes it away.
            screen.loadImage(corruptImage)
            verify(!child(screen, "flashResultText").visible)
        }

        // A file too large for the logger's flash says so, not only "(Error opening/reading file)".
        function test_tooLargeImage_showsTheLoadersReason() {
            var screen = openInBootloader()
            var big = folder + "/big.fw"
            verify(TestSupport.writeFile(big, "x".repeat(300000)))
            screen.loadImage(big)
            var label = child(screen, "imageStatusText")
            tryVerify(function() { return label.text.indexOf("do not fit") > 0 }, 3000, label.text)
            // All but the 210-byte metadata block is payload.
            compare(label.text, big + ": 299790"
                    + " bytes do not fit the logger's program flash (at most 258048 bytes, up to address 0x0803f000)")
            verify(!child(screen, "flashNowButton").enabled)
        }

        // The progress line: the stage in KiB of the padded image, the share done, and the time left
        // at the pace so far once there is one.
        function test_progressText_data() {
            return [
                { tag: "erasing, too early for a pace", stage: StmBootLoader.Stage_Erasing, done: 4096, total: 69632,
                  progress: 0.005, elapsed: 400, text: "Erasing 4 of 68 KiB \u00b7 0%" },
                { tag: "writing, halfway", stage: StmBootLoader.Stage_Writing, done: 34816, total: 69632,
                  progress: 0.5, elapsed: 30000, text: "Writing and verifying 34 of 68 KiB \u00b7 50% \u00b7 about 30 sec left" },
                { tag: "verifying, a quarter", stage: StmBootLoader.Stage_Verifying, done: 1024, total: 4096,
                  progress: 0.25, elapsed: 60000, text: "Verifying 1 of 4 KiB \u00b7 25% \u00b7 about 3 min, 0 sec left" },
                { tag: "a part KiB counts as one in the total", stage: StmBootLoader.Stage_Writing, done: 0, total: 3328,
                  progress: 0.03, elapsed: 900, text: "Writing and verifying 0 of 4 KiB \u00b7 3%" }
            ]
        }
        function test_progressText(data) {
            compare(Rules.progressText(data.stage, data.done, data.total, data.progress, data.elapsed), data.text)
        }

        function test_leaving_returnsToTheFirmware() {
            var screen = openInBootloader()
            screen.destroy()
            tryCompare(vantrelLogger, "targetOperatingMode", VantrelLogger.OperatingMode_Firmware, 1000)
            tryCompare(vantrelLogger.firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 15000)
        }
    }
}
