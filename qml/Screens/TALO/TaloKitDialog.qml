import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../Components"

// A runner's kit: its name and the left and right foot sensors among those in no kit; an existing
// kit's sensors can be connected, disconnected and made to blink.
KitEditorDialog {
    id: dialog
    objectName: "taloKitDialog"

    readonly property QtObject kit: kitId !== "" && kitModel ? kitModel.getKitByIdString(kitId) : null

    blocker: !kitModel ? qsTr("Kits are not available.")
           : left.value === "" || right.value === "" ? qsTr("Choose the left and the right sensor.")
           : left.value === right.value ? qsTr("Left and right need two different sensors.") : ""

    // The right foot chosen by hand: no longer moved off the left foot's sensor.
    property bool rightChosen: false

    function edit(id) {
        kitId = id ? id : ""
        var current = function (attribute) { return kitId !== "" ? kitModel.getKitAttributeQML(kitId, attribute) : "" }
        name = current(1)
        rightChosen = false
        left.fill(devUnassignedModel, 263, 271, current(2))
        right.fill(devUnassignedModel, 263, 271, current(3))
        offerOtherRight()
        identify.checked = false
        open()
    }
    // A new kit does not offer one sensor for both feet: the right foot takes the next free one.
    function offerOtherRight() {
        if (kitId === "" && !rightChosen && right.value !== "" && right.value === left.value && right.count > 1)
            right.currentIndex = (left.currentIndex + 1) % right.count
    }

    onSaveClicked: {
        // A new kit starts empty and gets its name and sensors like an edited one.
        var id = kitId !== "" ? kitId : kitModel.createKitQML("", "", "")
        kitModel.setDataByID(id, name.trim(), 258)
        kitModel.setDataByID(id, left.value, 260)
        kitModel.setDataByID(id, right.value, 261)
        notificationHub.info(qsTr("Kit \"%1\" saved.").arg(name.trim()))
    }
    onClosed: if (identify.checked && kit && setupController) setupController.identifyKit(kit, false)

    GridLayout {
        columns: 2
        Layout.fillWidth: true
        Label { text: qsTr("Left foot") }
        SerialChoice {
            id: left
            objectName: "leftSensor"
            emptyText: dialog.noSensorText
            Layout.fillWidth: true
            onCurrentIndexChanged: Qt.callLater(dialog.offerOtherRight)
        }
        Label { text: qsTr("Right foot") }
        SerialChoice {
            id: right
            objectName: "rightSensor"
            emptyText: dialog.noSensorText
            Layout.fillWidth: true
            onActivated: dialog.rightChosen = true
            onCountChanged: Qt.callLater(dialog.offerOtherRight)
        }
    }
    RowLayout {
        visible: dialog.kitId !== ""
        enabled: dialog.kit !== null && setupController !== null
        Button {
            objectName: "connectKit"
            text: qsTr("Connect")
            onClicked: setupController.connectKit(dialog.kit)
        }
        Button {
            objectName: "disconnectKit"
            text: qsTr("Disconnect")
            onClicked: setupController.disconnectKit(dialog.kit)
        }
        Switch {
            id: identify
            objectName: "identifyKit"
            text: qsTr("Identify")
            onToggled: setupController.identifyKit(dialog.kit, checked)
        }
    }
}
