import QtQuick 2.15
import QtDataVisualization 1.15
import "plotrequest.js" as Request

// The compensated magnetic field of a sensor as points in 3D beside the ideal sphere it is fitted
// to: tracks are x, y, z of the measured points, then x, y, z of the sphere.
Scatter3D {
    id: plot

    property QtObject backend: null
    property QtObject measurement: null
    property string device: ""
    property var tracks: []

    function request(series, first) {
        if (tracks.length < first + 3 || !measurement.hasDeviceTrack(device, tracks[first]))
            return
        var params = Request.make(backend, measurement, device, 0)
        params.series3D = series
        params.trackXId = tracks[first]
        params.trackYId = tracks[first + 1]
        params.trackZId = tracks[first + 2]
        backend.updateXYZParallel(params)
    }
    function reload() {
        if (!backend || !measurement || device === "")
            return
        request(measured, 0)
        request(ideal, 3)
    }

    shadowQuality: AbstractGraph3D.ShadowQualityNone
    theme: Theme3D { type: Theme3D.ThemeQt; font.pointSize: 40 }
    scene.activeCamera.cameraPreset: Camera3D.CameraPresetIsometricRight
    axisX.title: "x"
    axisY.title: "y"
    axisZ.title: "z"

    Scatter3DSeries {
        id: measured
        itemLabelFormat: "@xLabel, @yLabel, @zLabel"
        itemSize: 0.05
        baseColor: "#00796B"
        mesh: Abstract3DSeries.MeshPoint
    }
    Scatter3DSeries {
        id: ideal
        itemSize: 0.03
        baseColor: "#FFA000"
        mesh: Abstract3DSeries.MeshPoint
    }

}
