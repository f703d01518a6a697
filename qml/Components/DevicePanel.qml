import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A list of sensor records (devices model roles): label, serial, state text and battery voltage.
ListPanel {
    title: qsTr("Sensors")
    emptyText: qsTr("No sensors connected")

    delegate: TwoLineDelegate {
        title: model.DeviceLabel ? model.DeviceLabel : qsTr("Sensor")
        detail: (model.Name ? model.Name : "") + (model.DevStateString ? "  ·  " + model.DevStateString : "")
        trailing: model.BatteryVoltage ? model.BatteryVoltage + " V" : ""
        trailingColor: model.Online ? Material.foreground : Material.hintTextColor
    }
}
