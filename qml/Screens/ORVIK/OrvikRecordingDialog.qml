import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../Components"

// ORVIK recording: which values every online sensor records and at what rate, then all of them start
// together; they run until stopped, or until a chosen number of minutes has passed.
RecordingDialog {
    id: dialog
    objectName: "orvikRecordingDialog"

    readonly property var allFrequencies: [1000, 500, 250, 200, 100, 50, 25, 10, 5, 1]
    readonly property bool quaternions: quat6.checked || quat9.checked
    readonly property int frequency: quaternions ? 200 : allFrequencies[frequencyBox.currentIndex]
    readonly property bool anyValue: accel.checked || gyro.checked || mag.checked || quaternions
                                     || pressure.checked || temperature.checked
    // The kit the last start made, as the kits of its measurement list it.
    property QtObject kit: null
    // The sensors' range configuration the options make, kept with the kit: orientation from 9 axes
    // 5, from 6 axes 3; otherwise high sensitivity 1 above 200 Hz, else 0; normal 4 above 200 Hz,
    // else 2.
    readonly property int rangeConfig: quat9.checked ? 5 : quat6.checked ? 3
                                     : sensitive.checked ? (frequency > 200 ? 1 : 0) : (frequency > 200 ? 4 : 2)
    // The new kit's id and range, until the kit library lists the kit.
    property var pendingRange: null

    function applyPendingRange() {
        if (!pendingRange || !kitModel || kitModel.getKitIndexByIdQML(pendingRange.id) < 0)
            return
        kitModel.setDataByID(pendingRange.id, pendingRange.range, 259)
        pendingRange = null
    }

    blocker: !setupController || !measurementController ? qsTr("Recording is not available.")
           : onlineSensors === 0 ? qsTr("No sensor is online.")
           : busySensors > 0 ? qsTr("A sensor is still recording: stop it first.")
           : !anyValue ? qsTr("Choose at least one value to record.") : ""

    onStartClicked: {
        var start = new Date()
        var stopAt = timed.checked ? new Date(start.getTime() + minutes.value * 60000) : start
        var m = makeMeasurement(start, stopAt)
        var kitId = setupController.setupOrvik(m, accel.checked, gyro.checked, mag.checked, quat6.checked,
                                               quat9.checked, pressure.checked, temperature.checked,
                                               sensitive.checked, wipe.checked, sync.checked, ledsOff.checked,
                                               frequency)
        if (kitInMeasurementModel) {
            kitInMeasurementModel.loadKitsForMeasurement(m)
            kit = kitInMeasurementModel.getKitByIdString(kitId)
            kitInMeasurementModel.setDataByID(kitId, rangeConfig, 259)
        }
        if (kitModel && kitId !== "") {
            // The library lists the new kit once its folder is read again.
            pendingRange = { id: kitId, range: rangeConfig }
            kitModel.reloadStorables()
        }
        setupController.requestAllDeviceState()
        measurement = m
    }
    onStopClicked: {
        setupController.stopRecording(measurement)
        setupController.requestAllDeviceState()
    }

    Connections {
        target: dialog.pendingRange ? kitModel : null
        function onModelReset() { dialog.applyPendingRange() }
        function onRowsInserted() { dialog.applyPendingRange() }
    }

    Label {
        text: qsTr("%n sensor(s) online take part.", "", onlineSensors)
        Layout.fillWidth: true
    }
    // The options close together, so that the whole dialogue fits a window of 760 pixels while it
    // also says how long the recording has run.
    GridLayout {
        columns: 2
        rowSpacing: 0
        Layout.fillWidth: true
        CheckBox { id: accel; objectName: "useAccel"; text: qsTr("Accelerometer"); topPadding: 2; bottomPadding: 2 }
        CheckBox { id: gyro; objectName: "useGyr"; text: qsTr("Gyroscope"); topPadding: 2; bottomPadding: 2 }
        CheckBox { id: mag; objectName: "useMag"; text: qsTr("Magnetometer"); topPadding: 2; bottomPadding: 2 }
        CheckBox { id: quat6; objectName: "use6xQuats"; text: qsTr("Orientation (6 axes)"); topPadding: 2; bottomPadding: 2 }
        CheckBox { id: quat9; objectName: "use9xQuats"; text: qsTr("Orientation (9 axes)"); topPadding: 2; bottomPadding: 2 }
        CheckBox { id: pressure; objectName: "usePress"; text: qsTr("Pressure and altitude"); topPadding: 2; bottomPadding: 2 }
        CheckBox { id: temperature; objectName: "useTemp"; text: qsTr("Temperature"); topPadding: 2; bottomPadding: 2 }
        CheckBox { id: sensitive; objectName: "highSensitivity"; text: qsTr("High sensitivity"); topPadding: 2; bottomPadding: 2 }
        CheckBox { id: sync; objectName: "doSync"; text: qsTr("Synchronise at start"); topPadding: 2; bottomPadding: 2 }
        CheckBox { id: ledsOff; objectName: "ledsDisabled"; text: qsTr("Status lights off"); topPadding: 2; bottomPadding: 2 }
        CheckBox { id: wipe; objectName: "wipeDevice"; text: qsTr("Erase the sensors' recordings first"); topPadding: 2; bottomPadding: 2 }
    }
    RowLayout {
        Label { text: qsTr("Sampling rate") }
        ComboBox {
            id: frequencyBox
            objectName: "frequency"
            enabled: !dialog.quaternions
            model: dialog.allFrequencies.map(function (f) { return f + " Hz" })
            displayText: dialog.frequency + " Hz"
            currentIndex: 4
        }
        Label {
            visible: dialog.quaternions
            text: qsTr("Orientation is computed at 200 Hz.")
        }
    }
    RowLayout {
        CheckBox { id: timed; objectName: "timedStop"; text: qsTr("Stop by itself after") }
        SpinBox { id: minutes; enabled: timed.checked; from: 1; to: 24 * 60; value: 10; editable: true }
        Label { text: qsTr("minutes") }
    }
}
