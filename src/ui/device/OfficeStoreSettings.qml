import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import localdev 1.0

// The office store: its address, a Test that says in words what failed, and the queue's state.
// An address is kept only when it holds no password (that stays in libpq's password file or
// service file), so that none reaches the settings or the log.
ColumnLayout {
    id: block
    objectName: "officeStoreSettings"

    readonly property var settings: globals.settings
    readonly property var queue: globals.storeQueue
    readonly property real scale: globals.pixelScale
    readonly property string storedAddress: settings.storeSettings && settings.storeSettings.address
                                            ? String(settings.storeSettings.address) : ""

    // Why the typed address was not kept ("" when it was).
    property string problem: ""
    property bool testing: false
    // The last test's answer: "" before one, else its words and the server's message.
    property string testResult: ""
    property string testDetail: ""
    property bool testOk: false

    spacing: 6 * scale

    // Keeps the typed address when it can be used; else says why and keeps the one before.
    function keep(text) {
        var address = text.trim();
        problem = address === "" ? "" : queue.addressProblem(address);
        if (problem !== "")
            return false;
        if (address !== storedAddress)
            settings.updateMap("storeSettings", { address: address });
        return true;
    }

    function test() {
        var address = addressField.text.trim();
        problem = queue.addressProblem(address);
        if (problem !== "")
            return;
        testing = true;
        testResult = "";
        testDetail = "";
        queue.testConnection(address);
    }

    Connections {
        target: block.queue
        function onConnectionTested(ok, failure, words, detail) {
            if (!block.testing)
                return;
            block.testing = false;
            block.testOk = ok;
            block.testResult = ok ? "Connected: the store is ready." : "Test failed: " + words;
            block.testDetail = ok ? "" : globals.storeMessageText(detail);
        }
    }

    Label {
        text: "Office store"
        font.bold: true
        Layout.topMargin: 8 * block.scale
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8 * block.scale
        Label { text: "Address:" }
        TextField {
            id: addressField
            objectName: "storeAddressField"
            // A width of its own: a long address scrolls in the field instead of widening the screen.
            Layout.fillWidth: true
            Layout.preferredWidth: 320 * block.scale
            Layout.minimumWidth: 80 * block.scale
            placeholderText: "host=office dbname=vantrel, or service=office"
            text: block.storedAddress
            selectByMouse: true
            onEditingFinished: block.keep(text)
            // An answer about another address would mislead.
            onTextEdited: {
                block.testResult = "";
                block.testDetail = "";
            }
        }
        Button {
            objectName: "storeTestButton"
            text: "Test"
            enabled: addressField.text.trim() !== "" && !block.testing
            onClicked: block.test()
        }
        BusyIndicator {
            visible: block.testing
            running: visible
            Layout.preferredWidth: 28 * block.scale
            Layout.preferredHeight: 28 * block.scale
        }
    }

    Label {
        objectName: "storeAddressProblem"
        visible: text !== ""
        text: block.problem
        textFormat: Text.PlainText
        color: "#e57373"
        wrapMode: Text.Wrap
        // As wide as the settings above, never wider: a long message wraps.
        Layout.fillWidth: true
        Layout.preferredWidth: 1
    }
    Label {
        objectName: "storeTestResult"
        visible: text !== ""
        text: block.testResult
        textFormat: Text.PlainText
        color: block.testOk ? "#81c784" : "#e57373"
    }
    Label {
        objectName: "storeTestDetail"
        visible: text !== ""
        text: block.testDetail
        textFormat: Text.PlainText
        color: Material.secondaryTextColor
        font.pixelSize: Qt.application.font.pixelSize * 0.9
        wrapMode: Text.Wrap
        // As wide as the settings above, never wider: a long message wraps.
        Layout.fillWidth: true
        Layout.preferredWidth: 1
    }
    Label {
        text: "Passwords are not kept here: PostgreSQL reads them from its password file (~/.pgpass) or service file."
        textFormat: Text.PlainText
        color: Material.secondaryTextColor
        font.pixelSize: Qt.application.font.pixelSize * 0.9
        wrapMode: Text.Wrap
        // As wide as the settings above, never wider: a long message wraps.
        Layout.fillWidth: true
        Layout.preferredWidth: 1
    }

    RowLayout {
        visible: block.storedAddress !== "" || block.queue.sessions.length > 0
        spacing: 8 * block.scale
        Label {
            objectName: "storeQueueText"
            text: globals.storeCountText(block.queue.queuedCount, block.queue.failedCount, block.queue.sentCount)
                  + (block.queue.queuedCount > 0 && block.queue.lastError !== "" ? " (" + block.queue.lastError + ")" : "")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            Layout.maximumWidth: 480 * block.scale
        }
        Button {
            objectName: "storeRetryButton"
            text: block.queue.failedCount > 0 ? "Retry failed" : "Retry now"
            visible: block.queue.failedCount > 0 || block.queue.queuedCount > 0
            onClicked: {
                if (block.queue.failedCount > 0)
                    block.queue.retryFailed();
                else
                    block.queue.retryNow();
            }
        }
    }
}
