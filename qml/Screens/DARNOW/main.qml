import QtQuick 2.15
import "../../Components"

// Bed and mobility monitoring: the sensors at the patients and their recordings.
VarnelWindow {
    editionCode: "DARNOW"

    SensorPanel {}
    MeasurementPanel {
        title: qsTr("Recordings")
        recordingDialog: Component { PlainRecordingDialog {} }
    }
}
