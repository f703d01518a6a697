import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../Components"

// SOLKA measurement: the soldiers' kits that are ready (online, charged, idle) record unattended
// between the chosen start and stop time; the sensors are set up at once and start by themselves.
RecordingDialog {
    id: dialog
    objectName: "solkaRecordingDialog"

    readonly property string timeFormat: "yyyy-MM-dd hh:mm"
    readonly property var startTime: Date.fromLocaleString(Qt.locale(), startField.text.trim(), timeFormat)
    readonly property var stopTime: Date.fromLocaleString(Qt.locale(), stopField.text.trim(), timeFormat)
    readonly property bool windowValid: !isNaN(startTime.getTime()) && !isNaN(stopTime.getTime())
    readonly property int chosen: kitModel ? kitModel.SelectedKitsNumber : 0

    blocker: !setupController || !measurementController || !kitModel ? qsTr("Recording is not available.")
           : !windowValid ? qsTr("Write start and stop as %1.").arg(timeFormat)
           : stopTime <= startTime ? qsTr("The stop must come after the start.")
           : stopTime <= new Date() ? qsTr("The stop time has passed.")
           : chosen === 0 ? qsTr("Choose at least one ready kit.")
           : kitModel.SelectedKitsReady < chosen ? qsTr("Every chosen kit must be online, charged and idle.") : ""

    // Stops every kit of the library whose sensors still record or wait to, for a measurement other
    // than the one this dialogue runs; says how many.
    function stopKitsElsewhere() {
        var ids = kitModel.getKitIDs()
        var stopped = 0
        for (var i = 0; i < ids.length; ++i) {
            var kit = kitModel.getKitByIdString(ids[i])
            if (!kit || kitModel.isKitRunningInThisMeasurement(kit))
                continue
            if (kitModel.isKitInDeviceStateQML(kit, 4) !== 0 || kitModel.isKitInDeviceStateQML(kit, 3) !== 0) {
                setupController.stopSOLKAKit(kit)
                ++stopped
            }
        }
        notificationHub.info(stopped > 0 ? qsTr("Stopping %n kit(s) still recording for another measurement.", "", stopped)
                                         : qsTr("No kit records for another measurement."))
        setupController.requestAllDeviceState()
    }

    onAboutToShow: {
        if (recording)
            return
        var now = new Date()
        startField.text = Qt.formatDateTime(now, timeFormat)
        stopField.text = Qt.formatDateTime(new Date(now.getTime() + 8 * 3600 * 1000), timeFormat)
        if (kitModel)
            kitModel.setAllKitsSelected(false)
    }
    onStartClicked: {
        var m = makeMeasurement(startTime, stopTime)
        kitModel.addSelectedKitsToMeasurement(m.MeasurementIdString)
        setupController.setupSOLKA(m, false, longRun.checked, leds.checked, rawData.checked, pressure.checked)
        measurement = m
    }
    onStopClicked: {
        var m = measurement
        setupController.stopSOLKARecording(m)
        setupController.requestDevicesState(m)
    }

    GridLayout {
        columns: 4
        Layout.fillWidth: true
        Label { text: qsTr("Start") }
        TextField { id: startField; objectName: "windowStart"; selectByMouse: true; Layout.fillWidth: true }
        Label { text: qsTr("Stop") }
        TextField { id: stopField; objectName: "windowStop"; selectByMouse: true; Layout.fillWidth: true }
    }
    KitChooser {
        id: kits
        Layout.fillWidth: true
        kits: kitModel
        choosable: function (row) { return row.KitCurrentState !== undefined && kitModel.isKitReady(kitModel.getKitByIdString(row.KitID)) }
        detail: function (row) {
            return (row.KitHipOnline ? qsTr("hip %1 V").arg(row.KitHipBattery) : qsTr("hip offline"))
                 + (row.KitBackpackDevice ? ", " + (row.KitBackpackOnline ? qsTr("backpack %1 V").arg(row.KitBackpackBattery)
                                                                           : qsTr("backpack offline")) : "")
        }
    }
    Label {
        objectName: "kitAggregates"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: !kitModel ? "" : qsTr("Chosen %1 · online %2 · charged %3 · ready %4 · recording %5 (%6 in another measurement) · fullest memory %7 %")
                               .arg(kitModel.SelectedKitsNumber).arg(kitModel.SelectedKitsOnline)
                               .arg(kitModel.SelectedKitsCharged).arg(kitModel.SelectedKitsReady)
                               .arg(kitModel.SelectedKitsRunning).arg(kitModel.SelectedKitsRunningOtherMeasurement)
                               .arg(kitModel.MemoryLevel)
    }
    GridLayout {
        columns: 2
        Layout.fillWidth: true
        CheckBox { id: longRun; objectName: "btleLongRun"; text: qsTr("Long run (belt listened to less often)") }
        CheckBox { id: leds; objectName: "useStatusLEDs"; text: qsTr("Status lights on"); checked: true }
        CheckBox { id: rawData; objectName: "recordRawData"; text: qsTr("Keep the raw motion data") }
        CheckBox { id: pressure; objectName: "recordPressure"; text: qsTr("Record air pressure") }
    }
    RowLayout {
        Button {
            objectName: "stopKitsElsewhere"
            enabled: kitModel !== null && setupController !== null
            text: qsTr("Stop kits recording elsewhere")
            onClicked: dialog.stopKitsElsewhere()
        }
        Button {
            objectName: "wipeKits"
            enabled: dialog.chosen > 0 && setupController !== null
            text: qsTr("Erase chosen kits…")
            onClicked: ApplicationWindow.window.openDialog(wipeConfirm)
        }
    }

    Component {
        id: wipeConfirm
        ConfirmDialog {
            objectName: "solkaRecording_confirmWipe"
            title: qsTr("Erase recordings")
            text: qsTr("Erase every recording held by the sensors of the %n chosen kit(s)? Recordings not yet downloaded are lost.",
                       "", dialog.chosen)
            confirmText: qsTr("Erase")
            onAccepted: setupController.deleteSelectedSolkaKitsMemory(kitModel)
        }
    }
}
