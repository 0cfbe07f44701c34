import QtQuick 2.15
import QtGraphicalEffects 1.15
import localdev 1.0

// The connected logger's picture: revision 0 of the 3X looks different from every later one.
// Greyed while nothing is connected yet.
Item {
    id: deviceImage

    readonly property var firmware: globals.vantrelLogger.firmware
    readonly property bool isRevision0: firmware.modelType === Network.ModelType.ModelType_Vantrel3X
                                        && firmware.modelRevision === 0
    readonly property bool unconnected: firmware.connectionState === VantrelFirmware.ConnectionState_Unconnected
                                        || firmware.connectionState === VantrelFirmware.ConnectionState_QueryingInfo
    readonly property string source: isRevision0 ? "qrc:/img/ostrelle-r0.svg" : "qrc:/img/ostrelle-r1.svg"

    implicitWidth: 120
    implicitHeight: 240

    Image {
        id: image
        objectName: "deviceImage"
        anchors.fill: parent
        source: deviceImage.source
        sourceSize: Qt.size(width * 2, height * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
        visible: false
    }

    Desaturate {
        objectName: "deviceImageDesaturate"
        anchors.fill: image
        source: image
        desaturation: deviceImage.unconnected ? 0.75 : 0
    }
}
