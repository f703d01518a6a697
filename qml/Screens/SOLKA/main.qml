import QtQuick 2.15
import "../../Components"

// Activity monitoring: soldiers' kits of hip and backpack sensors with heart-rate belts.
VarnelWindow {
    editionCode: "SOLKA"

    SensorPanel {}
    KitPanel { title: qsTr("Soldier kits") }
    BeltPanel {}
    MeasurementPanel {}
}
