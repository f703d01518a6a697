import QtQuick 2.15
import QtQuick.Controls 2.15

// The sensors the program knows, with the scan for new ones and the stop of every recording.
DevicePanel {
    id: panel
    objectName: "sensorPanel"
    model: devModel
    emptyHint: qsTr("Plug a sensor in over USB, or press Scan to look for it over Bluetooth.")
               + (helper && String(helper.getSetting("Network/WifiReceiverActive")) === "true"
                  ? " " + qsTr("Sensors behind a WiFi bridge appear here once the bridge connects.") : "")
    actionText: interfaceManager ? interfaceManager.btScanStatus : qsTr("Scan")
    actionEnabled: interfaceManager !== null
    onActionTriggered: interfaceManager.scanBluetoothInterfaces()

    Connections {
        target: interfaceManager
        ignoreUnknownSignals: true
        function onBtScanFailed(reason) {
            panel.ApplicationWindow.window.showError(reason)
        }
    }

    Button {
        objectName: "sensorPanel_stopAll"
        text: qsTr("Stop all")
        flat: true
        enabled: setupController !== null && panel.count > 0
        ToolTip.visible: hovered
        ToolTip.text: qsTr("Stop the recordings of every connected sensor")
        onClicked: {
            setupController.stopAllRecordingDevices()
            if (recordController)
                recordController.noteStopSent("")
            setupController.requestAllDeviceState()
        }
    }
}
