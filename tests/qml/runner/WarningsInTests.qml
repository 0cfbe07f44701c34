import QtQuick 2.15
import QtTest 1.15
import VantrelTest 1.0

// Run by the runner's own CTest entry, which expects exactly the two warning tests to fail:
// a document warning inside a test function fails it, one the test expects does not.
Item {
    width: 100
    height: 100

    TestCase {
        name: "RunnerWarnings"
        when: windowShown

        function test_consoleError_fails() {
            console.error("runner probe error");
        }

        function test_expectedWarning_passes() {
            TestSupport.ignoreWarning(/runner probe.*expected/);
            console.warn("runner probe, expected");
        }

        function test_consoleWarn_fails() {
            console.warn("runner probe warning");
        }
    }
}
