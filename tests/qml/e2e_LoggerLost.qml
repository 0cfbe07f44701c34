import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import VantrelTest 1.0
import "qrc:/shell"

// A logger that goes away while a screen other than Home is open: both layouts say so over the
// screen until it is back, then say that it is back; the live view says that no signal arrives.
// Choosing another port is no loss.
Item {
    id: top
    width: 900
    height: 700

    Runtime {
        id: runtime
    }

    Globals {
        id: globals
    }

    VirtualLogger {
        id: logger
    }

    Component {
        id: desktopComponent
        DesktopApp {}
    }

    Component {
        id: mobileComponent
        MobileApp {}
    }

    TestCase {
        name: "LoggerLost"
        when: windowShown

        readonly property var firmware: globals.vantrelLogger.firmware

        function initTestCase() {
            verify(logger.start(), logger.lastError);
            globals.settings.dataSource = "Serial";
            globals.settings.updateMap("serialSettings", { port: logger.portPath });
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 15000);
        }

        function cleanupTestCase() {
            globals.settings.updateMap("serialSettings", { port: "" });
            logger.stop();
        }

        function noticeText(layout) {
            return findChild(layout.connectionNotice.contentItem, "connectionNoticeText").text;
        }

        function test_lostAndBack_data() {
            return [
                { tag: "desktop, live view", component: desktopComponent, trigger: "screen.visualization" },
                { tag: "phone, device logs", component: mobileComponent, trigger: "screen.logs" }
            ];
        }

        function test_lostAndBack(data) {
            var layout = createTemporaryObject(data.component, top);
            globals.globalTrigger(data.trigger);
            compare(layout.stack.depth, 2);
            var screen = layout.stack.currentItem;
            var notice = layout.connectionNotice;
            var noSignal = findChild(screen, "noSignalLabel");
            if (noSignal)
                tryCompare(noSignal, "visible", false, 5000);
            verify(!notice.visible);

            logger.stop();
            tryCompare(notice, "visible", true, 10000);
            compare(noticeText(layout), "Logger disconnected \u2014 plug it back in to continue");
            verify(globals.loggerLost);
            // It sits over the screen, which stays as it was.
            compare(layout.stack.currentItem, screen);
            if (noSignal)
                tryCompare(noSignal, "visible", true, 3000);

            verify(logger.start(), logger.lastError);
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 20000);
            verify(!globals.loggerLost);
            verify(notice.visible);
            compare(noticeText(layout), "Logger connected again");
            tryCompare(notice, "visible", false, 10000);
            if (noSignal)
                tryCompare(noSignal, "visible", false, 5000);
        }

        // Choosing another port (here one with no device behind it) is no loss, and neither is a
        // new baud rate, which re-opens the same port.
        function test_choosingAnotherPort_isNoLoss() {
            var layout = createTemporaryObject(desktopComponent, top);
            globals.globalTrigger("screen.logs");
            globals.settings.updateMap("serialSettings", { baud: 57600 });
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Unconnected, 5000);
            globals.settings.updateMap("serialSettings", { baud: 115200 });
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 15000);
            verify(!globals.loggerLost);

            globals.settings.updateMap("serialSettings", { port: logger.portPath + ".none" });
            tryCompare(globals.serialComm, "deviceGone", true, 10000);
            compare(firmware.connectionState, VantrelFirmware.ConnectionState_Unconnected);
            verify(!globals.loggerLost);
            verify(!layout.connectionNotice.visible);
            globals.settings.updateMap("serialSettings", { port: logger.portPath });
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 15000);
            verify(!layout.connectionNotice.visible);
        }

        // The logger's trip into its bootloader and back (a re-open at another parity) is no loss.
        function test_bootloaderAndBack_isNoLoss() {
            var layout = createTemporaryObject(desktopComponent, top);
            var lostChanges = 0;
            var countChange = function () { ++lostChanges; };
            globals.loggerLostChanged.connect(countChange);
            var logger = globals.vantrelLogger;
            globals.enterBootloader();
            tryCompare(logger, "currentOperatingMode", VantrelLogger.OperatingMode_Bootloader, 15000);
            globals.exitBootloader();
            tryCompare(logger, "currentOperatingMode", VantrelLogger.OperatingMode_Firmware, 15000);
            tryCompare(firmware, "connectionState", VantrelFirmware.ConnectionState_Ready, 20000);
            globals.loggerLostChanged.disconnect(countChange);
            compare(lostChanges, 0);
            verify(!layout.connectionNotice.visible);
        }
    }
}
