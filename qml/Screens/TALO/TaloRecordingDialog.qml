import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../Components"

// TALO run: the runners' kits whose two sensors are online, the run number and description, and
// whether the raw motion data are kept; all chosen kits start together and run until stopped.
RecordingDialog {
    id: dialog
    objectName: "taloRecordingDialog"

    blocker: !setupController || !measurementController || !kitModel ? qsTr("Recording is not available.")
           : busySensors > 0 ? qsTr("A sensor is still recording: stop it first.")
           : kitModel.SelectedKitsNumber === 0 ? qsTr("Choose at least one kit whose two sensors are online.")
           : runNumber.text.trim() === "" ? qsTr("Give the run a number.") : ""

    onAboutToShow: if (kitModel && !recording) kitModel.setAllKitsSelected(false)
    onStartClicked: {
        var now = new Date()
        var m = makeMeasurement(now, now)
        var ids = kits.chosenIds()
        for (var i = 0; i < ids.length; ++i)
            kitModel.addKitToMeasurement(m, ids[i])
        kitModel.setAllKitsSelected(false)
        kits.runningIds = ids
        setupController.setupTalo(m, runNumber.text.trim(), description.text, rawData.checked)
        // The run's kits follow their sensors' states (running, stopped) from here on.
        if (kitInMeasurementModel)
            kitInMeasurementModel.loadKitsForMeasurement(m)
        setupController.requestAllDeviceState()
        measurement = m
    }
    onMeasurementChanged: if (!measurement) kits.runningIds = []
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
            return (row.KitLeftOnline ? qsTr("left online") : qsTr("left offline")) + ", "
                 + (row.KitRightOnline ? qsTr("right online") : qsTr("right offline"))
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Label { text: qsTr("Run number") }
        TextField { id: runNumber; objectName: "runNumber"; text: "1"; selectByMouse: true; Layout.preferredWidth: 80 }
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
