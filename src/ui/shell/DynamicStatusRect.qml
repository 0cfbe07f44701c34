import QtQuick 2.15

// The status panel of the current data source.
ScreenLoader {
    id: statusRect

    property string dataSource: globals.settings.dataSource

    objectName: "dynamicStatusRect"
    screenName: {
        switch (dataSource) {
        case "Serial":
            return "SerialDeviceStatus";
        case "Local Magnetometer":
            return "LocalMagnetometerStatus";
        case "Recording Playback":
            return "RecordingStatus";
        default:
            return "";
        }
    }
}
