import QtQuick 2.15
import "../../Components"

// Heart rate: belts and sensors grouped in kits.
VarnelWindow {
    editionCode: "MERIDON"

    SensorPanel {}
    BeltPanel {}
    KitPanel {}
    MeasurementPanel { recordingDialog: Component { PlainRecordingDialog {} } }
}
