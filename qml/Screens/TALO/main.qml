import QtQuick 2.15
import "../../Components"

// Running analysis: kits of a left and a right foot sensor, and the recorded runs.
VarnelWindow {
    editionCode: "TALO"

    SensorPanel {}
    KitPanel {
        title: qsTr("Runner kits")
        canCreate: true
        detailFor: function (row) {
            return row.KitLeftSerial === undefined ? ""
                 : qsTr("left %1 (%2)").arg(row.KitLeftSerial).arg(row.KitLeftOnline ? qsTr("online") : qsTr("offline"))
                   + "  ·  " + qsTr("right %1 (%2)").arg(row.KitRightSerial).arg(row.KitRightOnline ? qsTr("online") : qsTr("offline"))
        }
        editor: Component { TaloKitDialog {} }
    }
    MeasurementPanel {
        title: qsTr("Runs")
        recordingDialog: Component { TaloRecordingDialog {} }
    }
}
