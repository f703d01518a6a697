import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "../../Components"

// An ORVIK kit as a recording made it: the sensors that took part, as they were then, and the range
// configuration they recorded with.
Dialog {
    id: dialog
    objectName: "orvikKitDialog"

    property string kitId: ""
    readonly property QtObject kit: kitId !== "" && kitModel ? kitModel.getKitByIdString(kitId) : null
    readonly property int range: {
        var value = kitModel && kitId !== "" ? kitModel.getDataByID(kitId, 259) : ""
        return value === "" || value === undefined ? -1 : Number(value)
    }

    // The configuration index the setup chose, in words.
    function rangeText(index) {
        switch (index) {
        case 0: return qsTr("high sensitivity, up to 200 Hz")
        case 1: return qsTr("high sensitivity, above 200 Hz")
        case 2: return qsTr("normal range, up to 200 Hz")
        case 3: return qsTr("orientation from 6 axes")
        case 4: return qsTr("normal range, above 200 Hz")
        case 5: return qsTr("orientation from 9 axes")
        default: return qsTr("unknown")
        }
    }

    function edit(id) {
        kitId = id ? id : ""
        open()
    }

    title: qsTr("Kit %1").arg(kitId)
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, parent ? parent.width - 48 : 520)
    height: Math.min(480, parent ? parent.height - 48 : 480)
    standardButtons: Dialog.Close

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        Label {
            objectName: "kitRange"
            Layout.fillWidth: true
            text: qsTr("Range configuration %1: %2").arg(dialog.range).arg(dialog.rangeText(dialog.range))
        }
        Label {
            text: qsTr("Sensors")
            font.bold: true
        }
        ListView {
            id: sensors
            objectName: "kitSensors"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: dialog.kit ? dialog.kit.getDevicesModel() : null
            delegate: TwoLineDelegate {
                title: model.DeviceLabel ? model.DeviceLabel : model.Name
                detail: model.Name + (model.Firmware ? "  ·  " + qsTr("firmware %1").arg(model.Firmware) : "")
                trailing: model.DevStateString ? model.DevStateString : ""
            }
            Label {
                anchors.centerIn: parent
                visible: sensors.count === 0
                text: qsTr("No sensors")
                color: Material.hintTextColor
                font.italic: true
            }
        }
    }
}
