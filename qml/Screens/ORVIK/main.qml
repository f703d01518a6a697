import QtQuick 2.15
import "../../Components"

// General data acquisition: sensors, kits and measurements.
VarnelWindow {
    editionCode: "ORVIK"

    SensorPanel {}
    KitPanel {}
    MeasurementPanel {}
}
