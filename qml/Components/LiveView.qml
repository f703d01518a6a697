import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// Live values of one sensor, or of every sensor of a measurement: Start streams them into a
// measurement, Stop ends the stream; the tracks are listed with their sample count and last value,
// read again every 500 ms while shown. Items are named "<objectName>_<what>" ("liveView_start" ...).
Section {
    id: view

    objectName: "liveView"
    // One sensor (hexadecimal serial); empty: every sensor of the measurement.
    property string serial: ""
    // The measurement to stream into; null: Start makes one ("Live" and the date) for the sensor.
    property QtObject measurement: null
    property bool streaming: false
    // The measurement streamed into last.
    property QtObject liveMeasurement: null
    property int revision: 0
    // When the stream was started (ms since the epoch), and whether any value arrived since.
    property real startedAt: 0
    // Each track's sample count when the stream started ("<serial>_<id>"): a stored recording's
    // samples are no live values.
    property var countsAtStart: ({})
    readonly property bool valuesArrived: {
        for (var i = 0; i < tracks.length; ++i) {
            if (tracks[i].fresh)
                return true
        }
        return false
    }
    readonly property bool canStart: liveController !== null && !streaming
                                     && (serial !== "" ? measurementController !== null : measurement !== null)
    // [{ serial, id, name, samples, fresh, value }]; the value only of a track that grew since the start.
    readonly property var tracks: {
        revision
        var result = []
        var m = liveMeasurement
        if (!m)
            return result
        var serials = serial !== "" ? [serial] : m.getDeviceSerialsStringInMeasurement()
        for (var i = 0; i < serials.length; ++i) {
            var ids = m.getTrackIDsForDevice(serials[i])
            for (var j = 0; j < ids.length; ++j) {
                var id = Number(ids[j])
                var samples = m.getNumberOfSamplesQML(serials[i], id)
                var fresh = samples > (countsAtStart[serials[i] + "_" + id] || 0)
                var values = fresh ? m.getVectorSampleQML(serials[i], id) : []
                // A scalar track has no vector sample.
                if (fresh && values.length === 0)
                    values = [m.getScalarSampleQML(serials[i], id)]
                var shown = []
                for (var k = 0; k < values.length; ++k)
                    shown.push(Number(values[k]).toFixed(3))
                result.push({ serial: serials[i], id: id, name: helper ? helper.trackLabelFromID(id) : "",
                              samples: samples, fresh: fresh, value: shown.join(", ") })
            }
        }
        return result
    }

    function start() {
        var m = measurement
        if (!m) {
            m = measurementController.generateMeasurementOnHost()
            m.MeasurementType = selectedApp
            m.StartTime = new Date()
            m.LabelText = "Live " + Qt.formatDateTime(new Date(), "yyyy-MM-dd hh:mm:ss")
            m.addDevice(serial)
            measurementController.addMeasurementOnHostToList(m)
        }
        var counts = {}
        var serials = serial !== "" ? [serial] : m.getDeviceSerialsStringInMeasurement()
        for (var i = 0; i < serials.length; ++i) {
            var ids = m.getTrackIDsForDevice(serials[i])
            for (var j = 0; j < ids.length; ++j)
                counts[serials[i] + "_" + Number(ids[j])] = m.getNumberOfSamplesQML(serials[i], Number(ids[j]))
        }
        countsAtStart = counts
        liveMeasurement = m
        startedAt = Date.now()
        streaming = true
        if (serial !== "")
            liveController.startLiveStream(m, serial)
        else
            liveController.startLiveStream(m)
    }

    function stop() {
        if (serial !== "")
            liveController.stopLiveStream(serial)
        else
            liveController.stopLiveStream()
        streaming = false
        revision++
    }

    title: qsTr("Live values")
    Component.onDestruction: if (streaming && liveController) stop()

    Timer {
        interval: 500
        repeat: true
        running: view.streaming && view.visible
        onTriggered: view.revision++
    }

    RowLayout {
        Layout.fillWidth: true
        Label {
            objectName: view.objectName + "_state"
            text: {
                if (!view.streaming)
                    return qsTr("Start streams the sensor's values to the host.")
                var name = view.liveMeasurement ? String(view.liveMeasurement.LabelText) : ""
                return name !== "" && name !== "-" ? qsTr("Streaming into \"%1\"").arg(name)
                                                   : qsTr("Streaming into this measurement")
            }
            color: Material.hintTextColor
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Button {
            objectName: view.objectName + "_start"
            text: qsTr("Start")
            enabled: view.canStart
            onClicked: view.start()
        }
        Button {
            objectName: view.objectName + "_stop"
            text: qsTr("Stop")
            enabled: view.streaming && liveController !== null
            onClicked: view.stop()
        }
    }
    Label {
        objectName: view.objectName + "_waiting"
        visible: view.streaming && !view.valuesArrived
        text: {
            view.revision
            return qsTr("No value has arrived yet (asked %1 s ago).").arg(Math.round((Date.now() - view.startedAt) / 1000))
        }
        color: "#E65100"
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    Repeater {
        model: view.tracks
        delegate: RowLayout {
            Layout.fillWidth: true
            Label {
                text: (view.serial === "" ? modelData.serial + "  " : "") + modelData.id + "  " + modelData.name
                Layout.preferredWidth: 260
                elide: Text.ElideRight
            }
            Label {
                text: qsTr("%1 samples").arg(modelData.samples)
                Layout.preferredWidth: 120
            }
            Label {
                objectName: view.objectName + "_value_" + modelData.serial + "_" + modelData.id
                text: modelData.value
                font.family: "monospace"
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }
}
