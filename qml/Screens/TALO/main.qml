import QtQuick 2.15
import "../../Components"

// Running analysis: kits of a left and a right foot sensor, and the recorded runs.
VarnelWindow {
    editionCode: "TALO"

    SensorPanel {}
    KitPanel { title: qsTr("Runner kits") }
    MeasurementPanel { title: qsTr("Runs") }
}
