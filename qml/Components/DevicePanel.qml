import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A list of sensor records (devices model roles): label, serial, online or offline with the links it
// is connected over, state text and battery voltage. A row opens the sensor's page.
ListPanel {
    id: panel
    title: qsTr("Sensors")
    emptyText: qsTr("No sensors connected")

    // "online over USB, WiFi" or "offline", from a row's roles.
    function reachText(row) {
        if (row.Online !== true)
            return qsTr("offline")
        var links = []
        if (row.UsbConnected === true)
            links.push(qsTr("USB"))
        if (row.BtConnected === true)
            links.push(qsTr("Bluetooth"))
        if (row.WifiConnected === true)
            links.push(qsTr("WiFi"))
        return links.length > 0 ? qsTr("online over %1").arg(links.join(", ")) : qsTr("online")
    }

    delegate: TwoLineDelegate {
        objectName: "sensorRow_" + (model.Name ? model.Name : "")
        // Read by tests: what the row tells of the sensor's reach.
        readonly property string reach: panel.reachText(model)
        title: model.DeviceLabel ? model.DeviceLabel : qsTr("Sensor")
        detail: [model.Name ? model.Name : "", reach, model.DevStateString ? model.DevStateString : ""]
                .filter(function(part) { return part !== "" }).join("  ·  ")
        trailing: model.BatteryVoltage ? model.BatteryVoltage + " V" : ""
        trailingColor: model.Online ? Material.foreground : Material.hintTextColor
        onClicked: {
            if (model.Name && ApplicationWindow.window)
                ApplicationWindow.window.openPage("SensorPage.qml", { serial: model.Name })
        }
    }
}
