import QtQuick 2.15
import "../../Components"

// General data acquisition: sensors, kits and measurements.
VarnelWindow {
    editionCode: "ORVIK"

    SensorPanel {}
    KitPanel {
        detailFor: function (row) {
            return row.SensorRange !== undefined ? qsTr("Range configuration %1").arg(row.SensorRange) : ""
        }
        editor: Component { OrvikKitDialog {} }
    }
    MeasurementPanel {
        recordingDialog: Component { OrvikRecordingDialog {} }
    }
}
