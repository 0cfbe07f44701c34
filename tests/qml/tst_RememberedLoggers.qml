import QtQuick 2.15
import QtTest 1.15
import localdev 1.0
import "qrc:/logs"
import "qrc:/shell"

// What a technician types is kept per logger serial number: the metadata editor offers it at the
// next visit to the same logger, only where the log has nothing, and never for the logger's own
// fields; the export choices are kept beside it; clearing forgets both for every logger.
Item {
    id: root
    width: 1000
    height: 900

    Runtime { id: runtime }
    Globals { id: globals }

    PulseLog { id: log }

    Component {
        id: editorComponent
        MetaDataEditor {}
    }

    TestCase {
        name: "RememberedLoggers"
        when: windowShown

        function editAndClose(map) {
            var editor = createTemporaryObject(editorComponent, root,
                                               { "metaData": map, "fixedFieldNames": log.fixedFieldNames });
            verify(editor);
            editor.open();
            tryCompare(editor, "opened", true);
            return editor;
        }

        function close(editor) {
            editor.close();
            tryCompare(editor, "visible", false);
        }

        function init() {
            globals.clearRememberedLoggers();
        }

        function test_metaData_keptPerLogger_offeredWhereTheLogIsEmpty() {
            // First visit to VL-1: the technician fills in the meter and the customer.
            var first = editAndClose({ "Logger Serial": "VL-1", "Logger Device Name": "Pump 3" });
            compare(first.offeredNames, []);
            var typed = first.metaData;
            typed["Meter Make"] = "Sensus";
            typed["Meter Reading Start"] = "1234";
            typed["Customer Name"] = "  ";
            typed["Logger Device Name"] = "Typed over";
            first.metaData = typed;
            close(first);

            // Next visit: offered where the log is empty, what it holds is kept.
            var next = editAndClose({ "Logger Serial": "VL-1", "Logger Device Name": "Pump 3", "Meter Reading Start": "2000" });
            compare(next.metaData["Meter Make"], "Sensus");
            compare(next.metaData["Meter Reading Start"], "2000");
            compare(next.metaData["Logger Device Name"], "Pump 3");
            compare(next.offeredNames, ["Meter Make"]);
            verify(findChild(next, "rememberedNote").visible);
            close(next);

            // Another logger, or a log without a serial number, is offered nothing.
            var other = editAndClose({ "Logger Serial": "VL-2" });
            compare(other.offeredNames, []);
            compare(other.metaData["Meter Make"] || "", "");
            close(other);
            var anonymous = editAndClose({});
            compare(anonymous.offeredNames, []);
            close(anonymous);
        }

        function test_exportChoices_keptPerLogger() {
            compare(globals.exportChoicesFor("VL-1"), null);
            verify(globals.rememberExportChoices("VL-1", { format: "Grouped CSV", interval: "60" }));
            verify(globals.rememberExportChoices("VL-2", { format: "Raw" }));
            compare(globals.exportChoicesFor("VL-1"), { format: "Grouped CSV", interval: "60" });
            compare(globals.exportChoicesFor("VL-2"), { format: "Raw" });
            compare(globals.exportChoicesFor(""), null);
            verify(!globals.rememberExportChoices("", { format: "Raw" }));
        }

        function test_clearing_forgetsEveryLogger() {
            var editor = editAndClose({ "Logger Serial": "VL-1" });
            var typed = editor.metaData;
            typed["Meter Make"] = "Sensus";
            editor.metaData = typed;
            close(editor);
            globals.rememberExportChoices("VL-2", { format: "Raw" });
            var cleared = 0;
            globals.rememberedLoggersCleared.connect(function () { cleared += 1; });

            globals.clearRememberedLoggers();
            compare(cleared, 1);
            compare(globals.exportChoicesFor("VL-2"), null);
            compare(globals.rememberedFor("VL-1", "metaData"), null);
            var next = editAndClose({ "Logger Serial": "VL-1" });
            compare(next.offeredNames, []);
            close(next);
        }
    }
}
