import QtQuick 2.15
import "../../Components"

// Activity monitoring: soldiers' kits of hip and backpack sensors with heart-rate belts.
VarnelWindow {
    editionCode: "SOLKA"

    SensorPanel {}
    KitPanel {
        title: qsTr("Soldier kits")
        canCreate: true
        detailFor: function (row) {
            return row.KitHipDevice === undefined ? ""
                 : qsTr("hip %1").arg(row.KitHipDevice)
                   + (row.KitBackpackDevice ? "  ·  " + qsTr("backpack %1").arg(row.KitBackpackDevice) : "")
                   + (row.KitHrName ? "  ·  " + qsTr("belt %1").arg(row.KitHrName) : "")
        }
        editor: Component { SolkaKitDialog {} }
    }
    BeltPanel {}
    MeasurementPanel {
        recordingDialog: Component { SolkaRecordingDialog {} }
    }
}
