import QtQuick 2.15
import "../../Components"

// Bed and mobility monitoring: the sensors at the patients and their recordings.
VarnelWindow {
    editionCode: "DARNOW"
    measurementsTitle: qsTr("Recordings")

    SensorPanel {}
    MeasurementPanel {
        title: measurementsTitle
        recordingDialog: Component { PlainRecordingDialog {} }
    }
}
