import QtQuick 2.15

// The edition's kits: groups of sensors (and belts) used together.
ListPanel {
    title: qsTr("Kits")
    emptyText: qsTr("No kits")
    emptyHint: qsTr("A kit groups the sensors that are worn together.")
    model: kitModel

    delegate: TwoLineDelegate {
        title: model.KitLabel ? model.KitLabel : (model.display ? model.display : qsTr("Kit"))
        detail: model.KitId ? model.KitId : ""
    }
}
