import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import QtWebView 1.15

Item {
    width: 400
    height: 200

    WebView {
        id: view
        anchors.fill: parent
    }

    TestCase {
        name: "LogDisplayPage"
        when: windowShown

        property var result
        property bool answered: false

        function evaluate(script) {
            answered = false;
            view.runJavaScript(script, function (value) { result = value; answered = true; });
            tryVerify(function () { return answered; }, 10000, "no answer to " + script);
            return result;
        }

        function initTestCase() {
            var request = new XMLHttpRequest();
            request.open("GET", "qrc:/LogDisplay.html", false);
            request.send();
            verify(request.responseText.length > 0);
            view.loadHtml(request.responseText);
            tryVerify(function () { return view.loadProgress === 100 && !view.loading; }, 20000);
        }

        function test_writeEscaped_appendsTextAsStyledBlock() {
            var message = "00000001.50 [Debug]: <b>not bold</b> & \"quotes\" 'single'\n  second line Ü";
            evaluate("document.body.innerHTML = ''; writeEscaped('" + escape(message) + "'); 0");
            compare(evaluate("document.body.children.length"), 1);
            compare(evaluate("document.body.lastElementChild.textContent"), message);
            compare(evaluate("document.body.lastElementChild.children.length"), 0);
            var style = "getComputedStyle(document.body.lastElementChild).";
            compare(evaluate(style + "display"), "block");
            compare(evaluate(style + "color"), "rgb(238, 238, 238)");
            compare(evaluate(style + "whiteSpace"), "pre-wrap");
            compare(evaluate(style + "fontFamily"), "\"Source Code Pro\", \"Roboto Mono\", monospace");
            compare(evaluate("getComputedStyle(document.body).backgroundColor"), "rgb(34, 34, 34)");
            compare(evaluate("parseFloat(getComputedStyle(document.body.lastElementChild).fontSize) / "
                             + "parseFloat(getComputedStyle(document.body).fontSize)"), 0.875);
        }

        function test_writeEscaped_followsOnlyWhenNearBottom() {
            var scroller = "(document.scrollingElement || document.documentElement)";
            var atBottom = scroller + ".scrollHeight - " + scroller + ".scrollTop - " + scroller + ".clientHeight";
            evaluate("document.body.innerHTML = ''; for (var i = 0; i < 100; ++i) writeEscaped('line%20' + i); 0");
            // Started at the top of an empty page, it followed every line to the bottom.
            compare(evaluate(atBottom), 0);

            // Scrolled up by more than 30 pixels: new lines leave the position alone.
            evaluate(scroller + ".scrollTop = " + scroller + ".scrollHeight - " + scroller + ".clientHeight - 100; 0");
            var top = evaluate(scroller + ".scrollTop");
            evaluate("writeEscaped('away'); 0");
            compare(evaluate(scroller + ".scrollTop"), top);

            // Within 30 pixels of the bottom: back to following.
            evaluate(scroller + ".scrollTop = " + scroller + ".scrollHeight - " + scroller + ".clientHeight - 20; 0");
            evaluate("writeEscaped('near'); 0");
            compare(evaluate(atBottom), 0);
        }
    }
}
