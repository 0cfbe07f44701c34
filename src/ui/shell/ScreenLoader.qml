import QtQuick 2.15

// A panel chosen by name (SerialConfig, RecordingStatus ...), the placeholder while its document
// does not exist. An empty name shows nothing.
Item {
    id: screenLoader

    property string screenName: ""
    property var screenProperties: ({})
    readonly property Item item: current

    property Item current: null
    property bool completed: false

    implicitWidth: current ? current.implicitWidth : 0
    implicitHeight: current ? current.implicitHeight : 0

    ScreenFactory {
        id: factory
    }

    function reload() {
        if (current) {
            current.destroy();
            current = null;
        }
        if (screenName === "")
            return;
        current = factory.create(screenName, screenLoader, screenProperties);
        if (current)
            current.width = Qt.binding(function () { return screenLoader.width; });
    }

    onScreenNameChanged: if (completed) reload()
    Component.onCompleted: {
        completed = true;
        reload();
    }
}
