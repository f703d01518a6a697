import QtQuick 2.15
import "../../Components"

// Device test screens: the sensors under test, the test cases and their measurements.
VarnelWindow {
    editionCode: "Qatrel"

    SensorPanel {}
    TestCasePanel {}
    MeasurementPanel { recordingDialog: Component { PlainRecordingDialog {} } }
}
