import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import DeviceRoleEnum 1.0
import DeviceStateEnum 1.0

// One sensor: its state, battery, memory, firmware and links; its actions (colour, identify,
// Bluetooth, refresh, stop, magnetometer calibration, delete its recordings); its live values; the recordings it holds, each
// downloadable.
// Follows the sensor's row in the devices model: a sensor that has gone shows dashes and offers no
// action. Items are named "sensorPage_<what>"; further actions go into sensorPage_actions.
DetailPage {
    id: page

    objectName: "sensorPage"
    // Hexadecimal serial, as the devices model gives it.
    property string serial: ""
    // Its download bar shows the downloads: the status bar leaves them out.
    readonly property bool showsDownloads: true
    // Bumped at every change of the devices model, so that the values below are read again.
    property int revision: 0
    readonly property int row: {
        revision
        return devModel && serial !== "" ? devModel.getRowBySerial(serial) : -1
    }
    readonly property bool known: row >= 0
    readonly property bool online: value(DeviceRoles.OnlineRole) === true
    readonly property bool canAct: online && setupController !== null
    readonly property int deviceState: known ? Number(value(DeviceRoles.StateRole)) : -1
    readonly property bool recording: online && deviceState !== DeviceState.STATE_IDLE
                                      && deviceState !== DeviceState.STATE_LOW_BATTERY
    // The sensor's recordings as its allocation table lists them (filled by "Read recordings").
    readonly property QtObject recordings: devModel && serial !== "" ? devModel.getMeasurementsOnDeviceModel(serial)
                                                                       : null

    function value(role) {
        revision
        if (!devModel || row < 0)
            return undefined
        return devModel.data(devModel.index(row, 0), role)
    }
    function text(role) {
        var v = value(role)
        return v === undefined || v === null ? "" : String(v)
    }
    function yesNo(role) {
        return known ? (value(role) === true ? qsTr("connected") : qsTr("not connected")) : ""
    }
    // Downloads one recording of this sensor, also one that the host does not know yet.
    function download(measurementId) {
        if (uploadController && uploadController.scheduleUpload(serial, measurementId))
            uploadController.CheckPendingUploads(serial)
    }

    pageTitle: known && text(DeviceRoles.DeviceLabel) !== "" ? text(DeviceRoles.DeviceLabel) : qsTr("Sensor")
    pageSubtitle: serial + (known ? "" : "  ·  " + qsTr("not known any more"))

    Connections {
        target: devModel
        function onDataChanged() { page.revision++ }
        function onRowsInserted() { page.revision++ }
        function onRowsRemoved() { page.revision++ }
        function onModelReset() { page.revision++ }
        function onLayoutChanged() { page.revision++ }
    }

    Section {
        title: qsTr("State")
        InfoRow { objectName: "sensorPage_state"; name: qsTr("State"); value: page.text(DeviceRoles.StateStringRole) }
        InfoRow {
            objectName: "sensorPage_online"
            name: qsTr("Online")
            value: page.known ? (page.online ? qsTr("yes") : qsTr("no")) : ""
        }
        InfoRow {
            objectName: "sensorPage_battery"
            name: qsTr("Battery")
            value: page.text(DeviceRoles.BatteryVoltageRole) === "" ? ""
                   : page.text(DeviceRoles.BatteryVoltageRole) + " V"
                     + (page.value(DeviceRoles.IsChargingRole) === true ? "  ·  " + qsTr("charging") : "")
        }
        InfoRow {
            objectName: "sensorPage_memory"
            name: qsTr("Memory used")
            value: page.known ? page.text(DeviceRoles.MemoryLevelRole) + " %" : ""
        }
        InfoRow { objectName: "sensorPage_firmware"; name: qsTr("Firmware"); value: page.text(DeviceRoles.FirmwareRole) }
        InfoRow {
            objectName: "sensorPage_links"
            name: qsTr("Links")
            value: page.known ? qsTr("USB %1, Bluetooth %2, WiFi %3").arg(page.yesNo(DeviceRoles.UsbConnRole))
                                    .arg(page.yesNo(DeviceRoles.BtConnRole)).arg(page.yesNo(DeviceRoles.WifiConnected))
                              : ""
        }
    }

    Section {
        title: qsTr("Actions")
        Flow {
            id: actions
            objectName: "sensorPage_actions"
            Layout.fillWidth: true
            spacing: 8

            ComboBox {
                id: colour
                objectName: "sensorPage_colour"
                implicitWidth: 180
                enabled: page.canAct
                textRole: "name"
                displayText: qsTr("Colour: %1").arg(currentText)
                model: [
                    { name: qsTr("white"), value: 0xFFFFFF },
                    { name: qsTr("red"), value: 0xFF0000 },
                    { name: qsTr("green"), value: 0x00FF00 },
                    { name: qsTr("blue"), value: 0x0000FF },
                    { name: qsTr("yellow"), value: 0xFFFF00 },
                    { name: qsTr("off"), value: 0x000000 }
                ]
                onActivated: setupController.setDeviceColor(page.serial, model[index].value)
            }
            Switch {
                objectName: "sensorPage_identify"
                text: qsTr("Identify")
                enabled: page.canAct
                onToggled: setupController.setIdentifyDevice(page.serial, checked)
            }
            Button {
                objectName: "sensorPage_timedIdentify"
                text: qsTr("Identify for a while")
                enabled: page.canAct
                onClicked: setupController.setTimedIdentifyDevice(page.serial)
            }
            Switch {
                id: bluetooth
                objectName: "sensorPage_bluetooth"
                text: qsTr("Bluetooth")
                enabled: page.canAct
                checked: page.value(DeviceRoles.BluetoothEnabled) === true
                onToggled: {
                    setupController.setBluetoothEnabled(page.serial, checked)
                    // The sensor's answer decides; until then the switch shows what was asked.
                    checked = Qt.binding(function() { return page.value(DeviceRoles.BluetoothEnabled) === true })
                }
            }
            Button {
                objectName: "sensorPage_refresh"
                text: qsTr("Refresh")
                enabled: page.canAct
                onClicked: setupController.requestDeviceStateQml(page.serial)
            }
            Button {
                objectName: "sensorPage_stopRecording"
                text: qsTr("Stop recording")
                enabled: page.canAct && page.recording
                onClicked: {
                    if (setupController.stopDeviceRecording(page.serial) && recordController)
                        recordController.noteStopSent(page.serial)
                }
            }
            Button {
                objectName: "sensorPage_calibrateMagnetometer"
                text: qsTr("Calibrate magnetometer")
                enabled: page.canAct
                onClicked: ApplicationWindow.window.openDialog("MagnetoCalibrationDialog.qml",
                                                               { serial: page.serial, sensorName: page.pageTitle })
            }
            Button {
                objectName: "sensorPage_deleteRecordings"
                text: qsTr("Delete recordings\u2026")
                enabled: page.canAct
                onClicked: confirmDelete.open()
            }
        }
    }

    LiveView {
        objectName: "sensorPage_live"
        serial: page.serial
        enabled: page.online || streaming
    }

    Section {
        title: qsTr("Recordings on the sensor")
        RowLayout {
            Layout.fillWidth: true
            Label {
                text: page.recordings && page.recordings.Count > 0
                      ? (page.recordings.Count === 1 ? qsTr("1 recording") : qsTr("%1 recordings").arg(page.recordings.Count))
                      : qsTr("Press Read to list the recordings the sensor holds.")
                color: Material.hintTextColor
                Layout.fillWidth: true
            }
            Button {
                objectName: "sensorPage_readRecordings"
                text: qsTr("Read")
                enabled: page.online && uploadController !== null
                onClicked: uploadController.uploadMATfromAllDevices()
            }
        }
        Repeater {
            objectName: "sensorPage_recordings"
            model: page.recordings
            delegate: RowLayout {
                objectName: "sensorPage_recording_" + model.MeasurementID
                Layout.fillWidth: true
                Label {
                    text: qsTr("Recording %1").arg(model.MeasurementID)
                    font.family: "monospace"
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "sensorPage_download_" + model.MeasurementID
                    text: qsTr("Download")
                    enabled: page.online && uploadController !== null && !downloadBar.active
                    onClicked: page.download(model.MeasurementID)
                }
            }
        }
        DownloadBar {
            id: downloadBar
            onCancelRequested: uploadController.cancelAllUploads(null)
        }
    }

    ConfirmDialog {
        id: confirmDelete
        objectName: "sensorPage_confirmDelete"
        title: qsTr("Delete the recordings?")
        text: qsTr("Every recording held by sensor %1 is deleted from the sensor. Recordings not yet "
                   + "downloaded are lost.").arg(page.serial)
        confirmText: qsTr("Delete")
        onAccepted: setupController.deleteMeasurementsOnDevice(page.serial)
    }
}
