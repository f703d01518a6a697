import QtQuick 2.15

// Heart-rate belts seen in scans: name, address and signal strength.
ListPanel {
    title: qsTr("Heart-rate belts")
    emptyText: qsTr("No heart-rate belts")
    emptyHint: qsTr("Belts appear here when a scan finds them.")
    model: hrBeltModel

    delegate: TwoLineDelegate {
        title: model.Name ? model.Name : qsTr("Belt")
        detail: (model.BtAddress ? model.BtAddress : "") + (model.Type ? "  ·  " + model.Type : "")
        trailing: model.Rssi !== undefined ? model.Rssi + " dBm" : ""
    }
}
