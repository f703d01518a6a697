import QtQuick 2.15
import "../../Components"

// Football: players' positioning tags and the anchors around the pitch.
VarnelWindow {
    editionCode: "BRANDEL"

    SensorPanel {}
    DevicePanel {
        title: qsTr("Tags")
        emptyText: qsTr("No tags connected")
        model: devDecaTagsModel
    }
    DevicePanel {
        title: qsTr("Anchors")
        emptyText: qsTr("No anchors connected")
        model: devDecaUnassignedAnchorsModel
    }
    MeasurementPanel {}
}
