import QtQuick 2.15

// The sensors the program knows, with the scan for new ones.
DevicePanel {
    model: devModel
    emptyHint: qsTr("Plug a sensor in over USB, or press Scan to look for it over Bluetooth.")
    actionText: interfaceManager ? interfaceManager.btScanStatus : qsTr("Scan")
    actionEnabled: interfaceManager !== null
    onActionTriggered: interfaceManager.scanBluetoothInterfaces()
}
