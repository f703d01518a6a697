import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A list of sensor records (devices model roles): label, serial, state text and battery voltage.
// A row opens the sensor's page.
ListPanel {
    title: qsTr("Sensors")
    emptyText: qsTr("No sensors connected")

    delegate: TwoLineDelegate {
        objectName: "sensorRow_" + (model.Name ? model.Name : "")
        title: model.DeviceLabel ? model.DeviceLabel : qsTr("Sensor")
        detail: (model.Name ? model.Name : "") + (model.DevStateString ? "  ·  " + model.DevStateString : "")
        trailing: model.BatteryVoltage ? model.BatteryVoltage + " V" : ""
        trailingColor: model.Online ? Material.foreground : Material.hintTextColor
        onClicked: {
            if (model.Name && ApplicationWindow.window)
                ApplicationWindow.window.openPage("SensorPage.qml", { serial: model.Name })
        }
    }
}
