import QtQuick 2.15
import DeviceRoleEnum 1.0
import "../../Components"
import "sensortext.js" as SensorText

// Running analysis: kits of a left and a right foot sensor, and the recorded runs.
VarnelWindow {
    editionCode: "TALO"
    measurementsTitle: qsTr("Runs")

    SensorPanel {}
    KitPanel {
        title: qsTr("Runner kits")
        canCreate: true
        detailFor: function (row) {
            return row.KitLeftSerial === undefined ? ""
                 : qsTr("left %1, %2").arg(SensorText.text(devModel, DeviceRoles.DeviceLabel, row.KitLeftSerial))
                                      .arg(row.KitLeftOnline ? qsTr("online") : qsTr("offline"))
                   + "  ·  " + qsTr("right %1, %2").arg(SensorText.text(devModel, DeviceRoles.DeviceLabel, row.KitRightSerial))
                                                   .arg(row.KitRightOnline ? qsTr("online") : qsTr("offline"))
        }
        editor: Component { TaloKitDialog {} }
    }
    MeasurementPanel {
        title: measurementsTitle
        emptyText: qsTr("No runs")
        emptyHint: qsTr("Runs downloaded from the sensors appear here, newest first.")
        recordingDialog: Component { TaloRecordingDialog {} }
    }
}
