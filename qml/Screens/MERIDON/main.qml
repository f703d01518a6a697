import QtQuick 2.15
import "../../Components"

// Heart rate: belts and sensors grouped in kits.
VarnelWindow {
    editionCode: "MERIDON"

    SensorPanel {}
    BeltPanel {}
    // Its recordings make no kits, and its kit library lists none: the panel only carries the kit
    // folder to and from an archive.
    KitPanel {
        emptyHint: qsTr("This edition keeps no kits: a recording lists its sensors on its page. "
                        + "Export and Import carry the kit folder to and from an archive.")
    }
    MeasurementPanel { recordingDialog: Component { PlainRecordingDialog {} } }
}
