import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtWebView 1.15

// The log panel: every run-log line, appended to a small HTML page.
Pane {
    id: logDisplay

    clip: true
    leftPadding: globals.pixelScale
    rightPadding: globals.pixelScale
    topPadding: 2 * globals.pixelScale
    bottomPadding: 2 * globals.pixelScale
    Material.background: Material.color(Material.Grey, Material.Shade900)

    function clear() {
        webView.loadHtml(runtime.loadFileAsString(":LogDisplay.html"));
    }

    Component.onCompleted: clear()

    WebView {
        id: webView

        anchors.fill: parent
    }

    Connections {
        // "log" is set after the root document loaded; the binding picks it up then.
        target: typeof log === "undefined" ? null : log

        function onLogMessage(severity, message) {
            // Lines that arrive while the page loads are dropped: the script is not there yet.
            if (webView.loading)
                return;
            // escape() leaves only [A-Za-z0-9@*_+-./%], so the quoted argument is safe.
            webView.runJavaScript("writeEscaped('" + escape(message) + "')");
        }
    }
}
