import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import localdev 1.0
import shell 1.0
import "qrc:/shell/ShellLogic.js" as ShellLogic

// The job description of a log, edited on the dialog's own copy of the map; the owner writes the
// copy back when the dialog closes. What the technician types is remembered for the logger (by its
// serial number) and offered, in the fields the log leaves empty, at the next visit.
Dialog {
    id: dialog
    objectName: "metaDataEditor"

    // The copy being edited (a plain object: name -> text).
    property var metaData: ({})
    property var fixedFieldNames: []
    // The fixed names, then the other keys sorted by their lower-case forms.
    property var rowNames: []
    readonly property string loggerSerial: metaData["Logger Serial"] ? String(metaData["Logger Serial"]) : ""
    // The fields filled in from what was remembered for this logger.
    property var offeredNames: []

    title: "Edit Metadata"
    modal: true
    standardButtons: Dialog.Close
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width * 0.9, 720) : 720
    height: parent ? parent.height * 0.9 : 600

    function copyOf(map) {
        var copy = {}
        for (var key in map)
            copy[key] = map[key] === undefined || map[key] === null ? "" : String(map[key]);
        return copy;
    }

    function refreshRows() {
        rowNames = fixedFieldNames.concat(LogScreenRules.customFieldNames(metaData, fixedFieldNames));
    }

    function valueOf(name) {
        var v = metaData[name];
        return v === undefined || v === null ? "" : String(v);
    }

    function store(name, text) {
        metaData[name] = text;
    }

    function removeField(name) {
        delete metaData[name]
        refreshRows();
    }

    function addField() {
        var name = newFieldName.text.trim();
        if (name.length === 0)
            return;
        if (LogScreenRules.fieldExists(name, fixedFieldNames, metaData)) {
            globals.globalMessage(Globals.Neutral, "Field already exists");
            return;
        }
        metaData[name] = "";
        newFieldName.text = "";
        refreshRows();
        fieldList.positionViewAtEnd();
    }

    function offerRemembered() {
        var remembered = globals.rememberedFor(loggerSerial, "metaData");
        if (remembered === null || typeof remembered !== "object")
            return;
        var offer = ShellLogic.offerRemembered(metaData, remembered);
        metaData = offer.metaData;
        offeredNames = offer.offered;
    }

    Component.onCompleted: {
        metaData = copyOf(metaData);
        offerRemembered();
        refreshRows();
    }

    onClosed: globals.rememberFor(loggerSerial, "metaData", ShellLogic.metaDataToRemember(metaData))

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Label {
            objectName: "rememberedNote"
            Layout.fillWidth: true
            visible: dialog.offeredNames.length > 0
            text: "Filled in from the last visit to this logger: " + dialog.offeredNames.join(", ")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            opacity: 0.8
        }

        ListView {
            id: fieldList
            objectName: "metaDataFieldList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: dialog.rowNames
            spacing: 4
            ScrollBar.vertical: ScrollBar {}

            delegate: RowLayout {
                id: row
                property string fieldName: modelData
                property bool fixed: dialog.fixedFieldNames.indexOf(fieldName) >= 0
                width: fieldList.width - 16
                spacing: 8

                Label {
                    // A name from the file is shown with its direction isolated.
                    text: row.fixed ? row.fieldName : ShellLogic.isolated(row.fieldName)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    Layout.preferredWidth: 200
                }
                Loader {
                    Layout.fillWidth: true
                    sourceComponent: row.fieldName === "Meter Make" || row.fieldName === "Meter Reading Unit"
                                     ? choiceEditor
                                     : (row.fieldName === "Meter Reading Start" || row.fieldName === "Meter Reading End"
                                        ? readingEditor : textEditor)
                }
                ToolButton {
                    objectName: "removeField_" + row.fieldName
                    visible: !row.fixed
                    icon.source: "qrc:/mdi-icons/close.svg"
                    ToolTip.visible: hovered
                    ToolTip.text: "Remove"
                    onClicked: dialog.removeField(row.fieldName)
                }

                Component {
                    id: textEditor
                    TextField {
                        objectName: "field_" + row.fieldName
                        text: dialog.valueOf(row.fieldName)
                        selectByMouse: true
                        onTextEdited: dialog.store(row.fieldName, text)
                    }
                }

                Component {
                    id: readingEditor
                    TextField {
                        objectName: "field_" + row.fieldName
                        text: dialog.valueOf(row.fieldName)
                        selectByMouse: true
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        validator: DoubleValidator { bottom: 0; notation: DoubleValidator.StandardNotation; locale: "C" }
                        onTextEdited: dialog.store(row.fieldName, text)
                    }
                }

                Component {
                    id: choiceEditor
                    ComboBox {
                        id: choice
                        objectName: "field_" + row.fieldName
                        property bool ready: false
                        editable: true
                        model: row.fieldName === "Meter Make" ? LogScreenRules.meterMakes : LogScreenRules.readingUnits
                        Component.onCompleted: {
                            var value = dialog.valueOf(row.fieldName);
                            currentIndex = find(value);
                            if (currentIndex < 0)
                                editText = value;
                            ready = true;
                        }
                        // Only the user's edits are stored, so that opening the editor adds no fields.
                        onActivated: if (ready) dialog.store(row.fieldName, currentText)
                        onEditTextChanged: if (ready) dialog.store(row.fieldName, editText)
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: newFieldName
                objectName: "newFieldName"
                placeholderText: "custom field name"
                selectByMouse: true
                Layout.fillWidth: true
                onAccepted: dialog.addField()
            }
            ToolButton {
                objectName: "addFieldButton"
                icon.source: "qrc:/mdi-icons/plus.svg"
                enabled: newFieldName.text.trim().length > 0
                ToolTip.visible: hovered
                ToolTip.text: "Add field"
                onClicked: dialog.addField()
            }
        }
    }
}
