import QtQuick 2.15
import "../../Components"

// Football: players' positioning tags and the anchors around the pitch.
VarnelWindow {
    editionCode: "BRANDEL"

    SensorPanel {}
    DevicePanel {
        title: qsTr("Tags")
        emptyText: qsTr("No tags connected")
        emptyHint: qsTr("The players' positioning tags appear here once connected.")
        model: devDecaTagsModel
    }
    DevicePanel {
        title: qsTr("Anchors")
        emptyText: qsTr("No anchors connected")
        emptyHint: qsTr("Anchors not yet placed in a measurement appear here.")
        model: devDecaUnassignedAnchorsModel
    }
    MeasurementPanel { recordingDialog: Component { PlainRecordingDialog {} } }
}
