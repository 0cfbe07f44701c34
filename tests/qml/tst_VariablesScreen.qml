import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"
import "qrc:/device"

// The variables screen on the program's objects, connected to the virtual logger.
Item {
    id: top
    width: 700
    height: 900

    Runtime { id: runtime }
    Globals { id: globals }

    VirtualLogger {
        id: vlogger
        arguments: ["--name", "Pump 3"]
    }

    Component {
        id: screenComponent
        VariablesScreen { width: 700; height: 900 }
    }

    SignalSpy {
        id: messages
        target: globals
        signalName: "globalMessage"
    }

    TestCase {
        name: "VariablesScreen"
        when: windowShown

        readonly property var firmware: globals.vantrelLogger.firmware

        function initTestCase() {
            verify(vlogger.start(), vlogger.lastError)
            globals.settings.updateMap("serialSettings", { port: vlogger.portPath })
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 10000)
        }
        function cleanupTestCase() {
            globals.settings.updateMap("serialSettings", { port: "" })
            vlogger.stop()
        }
        function init() {
            messages.clear()
        }

        function child(screen, name) {
            var item = findChild(screen, name)
            verify(item !== null, name)
            return item
        }

        function test_opensWithTheLoggersValues() {
            var screen = createTemporaryObject(screenComponent, top)
            // Already in the model: shown on creation, without waiting for the logger.
            compare(child(screen, "deviceNameField").text, "Pump 3")
            compare(child(screen, "keepaliveBox").value, 5)
            compare(child(screen, "flashLoggingBox").currentIndex, 1)
            compare(child(screen, "commitMinutesBox").value, 60)
            compare(child(screen, "pulseOutBox").currentIndex, 0)
            compare(child(screen, "pulseDurationBox").displayText, "1.00")
            compare(child(screen, "dividerBox").value, 1)
            compare(child(screen, "bufferCountBox").value, 16)
            verify(child(screen, "deviceNameField").enabled)
            verify(!child(screen, "commitPersistentsButton").enabled)
        }

        function test_star_followsTheDifference_andEnablesCommit() {
            var screen = createTemporaryObject(screenComponent, top)
            var name = child(screen, "deviceNameField")
            var star = child(screen, "deviceNameStar")
            var commit = child(screen, "commitPersistentsButton")
            compare(star.shown, false)
            name.text = "Pump 4"
            compare(star.shown, true)
            compare(commit.enabled, true)
            name.text = "Pump 3" // back to the logger's value
            compare(star.shown, false)
            compare(commit.enabled, false)

            var divider = child(screen, "dividerBox")
            divider.value = 7
            verify(child(screen, "dividerStar").shown)
            verify(commit.enabled)
            divider.value = 1
            verify(!child(screen, "dividerStar").shown)
            verify(!commit.enabled)
        }

        function test_pulseDuration_isEditedInMilliseconds() {
            var screen = createTemporaryObject(screenComponent, top)
            var box = child(screen, "pulseDurationBox")
            compare(box.valueFromText("2.345", box.locale), 235)
            compare(box.textFromValue(65535, box.locale), "655.35")
            box.value = box.valueFromText("2.5", box.locale)
            compare(box.value, 250)
            verify(child(screen, "pulseDurationStar").shown)
        }

        function test_commit_writesBothClassesAndSaves() {
            var screen = createTemporaryObject(screenComponent, top)
            child(screen, "jobNameField").text = "Meter 12"
            child(screen, "pulseGapBox").value = 345
            var commit = child(screen, "commitPersistentsButton")
            waitForRendering(screen) // laid out where the click goes
            mouseClick(commit)
            tryCompare(firmware, "queueClear", true, 3000)
            // The model holds the new values at once and the rows follow it: nothing differs any more.
            compare(firmware.qmlToString(firmware.persistents256[1]), "Meter 12")
            compare(firmware.persistents16[3], 345)
            verify(!child(screen, "commitPersistentsButton").enabled)
            compare(messages.count, 0)
            // The logger has them: read back from it.
            firmware.sendReadPersistent16(Network.PersistentName16.PulseOutput_MinimumGapMicros10)
            firmware.sendReadPersistent256(Network.PersistentName256.DeviceName_JobNameString)
            tryCompare(firmware, "queueClear", true, 3000)
            compare(firmware.persistents16[3], 345)
            compare(child(screen, "jobNameField").text, "Meter 12")
        }

        function test_refusedWrite_showsTheLoggersValueAndAFailure() {
            var screen = createTemporaryObject(screenComponent, top)
            // The box keeps the divider within 1 to 100; another tool can still send more.
            var list = firmware.persistents16
            list[Network.PersistentName16.PulseOutput_Divider] = 500
            firmware.persistents16 = list
            compare(child(screen, "dividerBox").value, 100) // the model's 500, clamped by the box
            tryCompare(messages, "count", 1, 3000)
            compare(messages.signalArguments[0][0], -1)
            verify(messages.signalArguments[0][1].indexOf("Output Pulse Divider") >= 0, messages.signalArguments[0][1])
            verify(messages.signalArguments[0][1].indexOf("error 2") >= 0, messages.signalArguments[0][1])
            tryVerify(function() { return firmware.persistents16[Network.PersistentName16.PulseOutput_Divider] === 1 }, 3000)
            tryCompare(child(screen, "dividerBox"), "value", 1, 3000)
            verify(!child(screen, "dividerStar").shown)
        }

        function test_temporaries_onlyInTheFactoryBuild_andWrittenAtOnce() {
            var normal = createTemporaryObject(screenComponent, top, { factoryBuild: false })
            verify(!child(normal, "temporariesGroup").visible)
            var factory = createTemporaryObject(screenComponent, top, { factoryBuild: true })
            verify(child(factory, "temporariesGroup").visible)
            var forceHz = child(factory, "forceHzBox")
            compare(forceHz.currentIndex, 0)
            forceHz.currentIndex = 3
            forceHz.activated(3)
            compare(firmware.temporaries16[Network.TemporaryName16.RawXyzOutput_ForceHz], 200)
            tryCompare(firmware, "queueClear", true, 3000)
            compare(messages.count, 0)
            forceHz.activated(0)
            compare(firmware.temporaries16[Network.TemporaryName16.RawXyzOutput_ForceHz], 0)
        }
    }
}
