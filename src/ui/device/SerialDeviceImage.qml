import QtQuick 2.15
import QtGraphicalEffects 1.15
import localdev 1.0

// The connected logger's picture: revision 0 of the 3X looks different from every later one.
// Greyed while nothing is connected yet.
Item {
    id: deviceImage

    readonly property var firmware: globals.vantrelLogger.firmware
    readonly property bool isRevision0: isFirstRevision(firmware.modelType, firmware.modelRevision)
    readonly property bool unconnected: firmware.connectionState === VantrelFirmware.ConnectionState_Unconnected
                                        || firmware.connectionState === VantrelFirmware.ConnectionState_QueryingInfo
    readonly property string source: isRevision0 ? "qrc:/img/ostrelle-r0.svg" : "qrc:/img/ostrelle-r1.svg"

    function isFirstRevision(modelType, revision) {
        return modelType === Network.ModelType_Vantrel3X && revision === 0;
    }

    implicitWidth: 120
    implicitHeight: 240

    // The software scene graph has no shader effects: there the picture fades instead.
    readonly property bool effectsAvailable: GraphicsInfo.api !== GraphicsInfo.Software

    Image {
        id: image
        objectName: "deviceImage"
        anchors.fill: parent
        source: deviceImage.source
        sourceSize: Qt.size(width * 2, height * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
        visible: !deviceImage.effectsAvailable
        opacity: deviceImage.unconnected ? 0.5 : 1
    }

    Desaturate {
        objectName: "deviceImageDesaturate"
        anchors.fill: image
        source: image
        visible: deviceImage.effectsAvailable
        desaturation: deviceImage.unconnected ? 0.75 : 0
    }
}
