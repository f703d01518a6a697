import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Scene3D 2.15
import Qt3D.Core 2.15
import Qt3D.Render 2.15
import Qt3D.Extras 2.15
import "../../3dModels"

// A sensor's orientation in 3D at a chosen sample of its quaternion track (w, x, y, z).
ColumnLayout {
    id: view

    property QtObject measurement: null
    property string device: ""
    property int track: 0

    readonly property int first: measurement ? measurement.getMinSample(track) : 0
    readonly property int last: measurement ? measurement.getMaxSample(track) : 0
    // The quaternion shown.
    property quaternion rotation: Qt.quaternion(1, 0, 0, 0)

    function show(sample) {
        if (!measurement || device === "")
            return
        var q = measurement.getVectorSampleQML(device, track, sample)
        if (q.length >= 4)
            rotation = Qt.quaternion(q[0], q[1], q[2], q[3])
    }

    spacing: 8

    Scene3D {
        objectName: "orientationView_scene"
        aspects: ["input", "logic"]
        multisample: true
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 240

        Entity {
            Camera {
                id: camera
                projectionType: CameraLens.PerspectiveProjection
                fieldOfView: 40
                nearPlane: 0.1
                farPlane: 100
                position: Qt.vector3d(6, 5, 9)
                upVector: Qt.vector3d(0, 1, 0)
                viewCenter: Qt.vector3d(0, 0, 0)
            }
            components: [
                RenderSettings {
                    activeFrameGraph: ForwardRenderer {
                        camera: camera
                        clearColor: "#ECEFF1"
                    }
                },
                DirectionalLight { worldDirection: Qt.vector3d(-0.5, -1, -0.7); intensity: 0.9 }
            ]
            SensorModel { rotation: view.rotation }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Label { text: qsTr("Sample") }
        Slider {
            id: position
            objectName: "orientationView_sample"
            from: view.first
            to: Math.max(view.first, view.last)
            stepSize: 1
            Layout.fillWidth: true
            onValueChanged: view.show(Math.round(value))
        }
        Label {
            text: Math.round(position.value)
            Layout.preferredWidth: 80
        }
    }

    function reload() {
        show(position.value)
    }
}
