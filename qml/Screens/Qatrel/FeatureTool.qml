import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The 32 feature switches of every online sensor: a row per feature, a column per sensor, each box
// showing the sensor's feature bit. A box switched sets the sensor's feature, stores its settings
// and asks for its state, which binds the box again.
RowLayout {
    id: tool

    property QtObject setup: null
    property QtObject names: null
    property QtObject sensors: null

    readonly property var featureNames: {
        var result = []
        for (var i = 0; i < 32; ++i)
            result.push(names ? names.featureIndexToString(i).replace(/^FEATURE_/, "") : String(i))
        return result
    }

    spacing: 8

    Column {
        Label { text: qsTr("Feature"); font.bold: true; height: 32; verticalAlignment: Text.AlignVCenter }
        Repeater {
            objectName: "featureTool_names"
            model: tool.featureNames
            delegate: Label {
                objectName: "featureTool_name_" + index
                text: modelData
                height: 32
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
    Repeater {
        objectName: "featureTool_sensors"
        model: tool.sensors
        delegate: Column {
            id: sensorColumn
            objectName: "featureTool_sensor_" + model.Name
            readonly property string device: model.Name
            readonly property real features: model.DeviceFeatures !== undefined ? Number(model.DeviceFeatures) : 0
            Label { text: sensorColumn.device; font.bold: true; height: 32; verticalAlignment: Text.AlignVCenter }
            Repeater {
                model: 32
                delegate: CheckBox {
                    id: box
                    objectName: "featureTool_" + sensorColumn.device + "_" + index
                    height: 32
                    padding: 0
                    checked: Math.floor(sensorColumn.features / Math.pow(2, index)) % 2 === 1
                    enabled: tool.setup !== null
                    onToggled: {
                        tool.setup.setDeviceFeature(sensorColumn.device, index, checked)
                        tool.setup.storeSettings(sensorColumn.device)
                        tool.setup.requestDeviceStateQml(sensorColumn.device)
                        box.checked = Qt.binding(function () {
                            return Math.floor(sensorColumn.features / Math.pow(2, index)) % 2 === 1
                        })
                    }
                }
            }
        }
    }
    Item { Layout.fillWidth: true }
}
