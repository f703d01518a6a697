import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import DeviceRoleEnum 1.0
import TaloKitEnum 1.0
import "../../Components"
import "sensortext.js" as SensorText

// TALO run: the runners' kits whose two sensors are online, the run number and description, and
// whether the raw motion data are kept; all chosen kits start together and run until stopped.
RecordingDialog {
    id: dialog
    objectName: "taloRecordingDialog"

    blocker: !setupController || !measurementController || !kitModel ? qsTr("Recording is not available.")
           : busySensors > 0 ? qsTr("A sensor is still recording: stop it first.")
           : kitModel.SelectedKitsNumber === 0 && readyKits === 0 ? qsTr("Choose at least one kit whose two sensors are online.")
           : kitModel.SelectedKitsNumber === 0 ? qsTr("Tick a kit to run with.")
           : runNumber.text.trim() === "" ? qsTr("Give the run a number.") : ""

    // Bumped as the kits or their sensors change.
    property int kitsRevision: 0
    // The kits whose two sensors are online, which a run can take.
    readonly property int readyKits: {
        kitsRevision
        var ready = 0
        for (var r = 0; kitModel && r < kitModel.rowCount(); ++r) {
            var index = kitModel.index(r, 0)
            if (kitModel.data(index, TaloKitRole.KitLeftOnlineRole) === true
                    && kitModel.data(index, TaloKitRole.KitRightOnlineRole) === true)
                ++ready
        }
        return ready
    }
    // The number of the run recording now; the next run takes the one after it.
    property string runOfMeasurement: ""
    Connections {
        target: kitModel
        function onDataChanged() { dialog.kitsRevision++ }
        function onModelReset() { dialog.kitsRevision++ }
        function onRowsInserted() { dialog.kitsRevision++ }
        function onRowsRemoved() { dialog.kitsRevision++ }
    }

    onAboutToShow: if (kitModel && !recording) kitModel.setAllKitsSelected(false)
    onStartClicked: {
        var now = new Date()
        var m = makeMeasurement(now, now)
        var ids = kits.chosenIds()
        for (var i = 0; i < ids.length; ++i)
            kitModel.addKitToMeasurement(m, ids[i])
        kitModel.setAllKitsSelected(false)
        kits.runningIds = ids
        runOfMeasurement = runNumber.text.trim()
        setupController.setupTalo(m, runOfMeasurement, description.text, rawData.checked)
        // The run's kits follow their sensors' states (running, stopped) from here on.
        if (kitInMeasurementModel)
            kitInMeasurementModel.loadKitsForMeasurement(m)
        setupController.requestAllDeviceState()
        measurement = m
    }
    onMeasurementChanged: {
        if (measurement)
            return
        kits.runningIds = []
        // A numbered run is over: the next one takes the following number.
        if (/^[0-9]+$/.test(runOfMeasurement))
            runNumber.text = String(Number(runOfMeasurement) + 1)
        runOfMeasurement = ""
    }
    onStopClicked: {
        setupController.stopRecording(measurement)
        setupController.requestAllDeviceState()
    }

    KitChooser {
        id: kits
        Layout.fillWidth: true
        kits: kitModel
        choosable: function (row) { return row.KitLeftOnline === true && row.KitRightOnline === true }
        detail: function (row) {
            var sensor = function (serial) { return SensorText.text(devModel, DeviceRoles.DeviceLabel, serial) }
            return (row.KitLeftOnline ? qsTr("left %1 online") : qsTr("left %1 offline")).arg(sensor(row.KitLeftSerial)) + ", "
                 + (row.KitRightOnline ? qsTr("right %1 online") : qsTr("right %1 offline")).arg(sensor(row.KitRightSerial))
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Label { text: qsTr("Run number") }
        TextField {
            id: runNumber
            objectName: "runNumber"
            text: "1"
            enabled: !dialog.recording
            selectByMouse: true
            Layout.preferredWidth: 80
        }
        Label { text: qsTr("Description") }
        TextField { id: description; objectName: "runDescription"; selectByMouse: true; Layout.fillWidth: true }
    }
    CheckBox { id: rawData; objectName: "rawData"; text: qsTr("Keep the raw motion data") }
    // Sensors another recording left running; this dialogue's own recording stops with Stop.
    Button {
        visible: busySensors > 0 && !dialog.recording
        enabled: setupController !== null
        text: qsTr("Stop all recording sensors")
        onClicked: {
            setupController.stopAllRecordingDevices()
            setupController.requestAllDeviceState()
        }
    }
}
