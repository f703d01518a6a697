import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../Components"

// A soldier's kit: its name, the hip and backpack sensors among those in no kit, and the heart-rate
// belt among those no kit uses.
KitEditorDialog {
    id: dialog
    objectName: "solkaKitDialog"

    blocker: !kitModel ? qsTr("Kits are not available.")
           : hip.value === "" ? qsTr("Choose the hip sensor.")
           : hip.value === backpack.value ? qsTr("Hip and backpack need two different sensors.") : ""

    function edit(id) {
        kitId = id ? id : ""
        var current = function (attribute) { return kitId !== "" ? kitModel.getKitAttributeQML(kitId, attribute) : "" }
        name = current(1)
        hip.fill(devUnassignedModel, 263, 271, current(2))
        backpack.fill(devUnassignedModel, 263, 271, current(3))
        belt.fill(hrUnassignedModel, 257, 258, current(4), { name: 258, type: 260 })
        open()
    }

    onSaveClicked: {
        var beltEntry = belt.entry && belt.value !== "" ? belt.entry : { value: "", name: "", type: "" }
        var beltName = beltEntry.name !== undefined ? beltEntry.name : (kitId !== "" ? kitModel.getKitAttributeQML(kitId, 5) : "")
        var beltType = beltEntry.type !== undefined ? beltEntry.type : (kitId !== "" ? kitModel.getKitAttributeQML(kitId, 6) : "")
        if (kitId === "") {
            kitModel.createKitQML(name.trim(), hip.value, backpack.value, beltEntry.value, beltName, beltType)
        } else {
            kitModel.setDataByID(kitId, name.trim(), 258)
            kitModel.setDataByID(kitId, hip.value, 260)
            kitModel.setDataByID(kitId, backpack.value, 261)
            kitModel.setDataByID(kitId, beltEntry.value, 262)
            kitModel.setDataByID(kitId, beltName, 263)
            kitModel.setDataByID(kitId, beltType, 264)
        }
        notificationHub.info(qsTr("Kit \"%1\" saved.").arg(name.trim()))
    }

    GridLayout {
        columns: 2
        Layout.fillWidth: true
        Label { text: qsTr("Hip sensor") }
        SerialChoice { id: hip; objectName: "hipSensor"; emptyText: dialog.noSensorText; Layout.fillWidth: true }
        Label { text: qsTr("Backpack sensor") }
        SerialChoice { id: backpack; objectName: "backpackSensor"; emptyText: dialog.noSensorText; noneText: qsTr("None"); Layout.fillWidth: true }
        Label { text: qsTr("Heart-rate belt") }
        SerialChoice { id: belt; objectName: "hrBelt"; noneText: qsTr("None"); Layout.fillWidth: true }
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        text: qsTr("Sensors and belts already in a kit are not offered.")
    }
}
