import QtQuick 2.15

// The sensors the program knows, with the scan for new ones.
DevicePanel {
    model: devModel
    actionText: interfaceManager ? interfaceManager.btScanStatus : qsTr("Scan")
    actionEnabled: interfaceManager !== null
    onActionTriggered: interfaceManager.scanBluetoothInterfaces()
}
