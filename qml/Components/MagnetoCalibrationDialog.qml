import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import MagnetoCalibrationEnum 1.0
import DeviceRoleEnum 1.0

// Guides the user through the magnetometer calibration of one sensor: starts the run, follows the
// step the setup controller announces, shows the download's progress and the new calibration time,
// and ends the run on Cancel or when closed during it. A run that ends otherwise shows an error.
Dialog {
    id: dialog

    objectName: "magnetoCalibrationDialog"

    // The sensor, by its hexadecimal serial, and the name the user knows it by.
    property string serial: ""
    property string sensorName: ""
    property QtObject controller: typeof setupController !== "undefined" ? setupController : null
    property QtObject hub: typeof notificationHub !== "undefined" ? notificationHub : null
    property QtObject devices: typeof devModel !== "undefined" ? devModel : null

    readonly property int step: controller ? controller.magCalibrationStep : MagnetoCalibration.MagCalIdle
    // A run of this dialogue is under way; `started` once its first step was announced.
    property bool running: false
    property bool started: false
    property bool finished: false
    property string errorText: ""
    property real downloadProgress: 0
    property string lastCalibrationText: ""

    readonly property string stepText: {
        if (errorText !== "")
            return errorText
        if (finished)
            return "Finished!"
        if (!running)
            return qsTr("Keep the sensor plugged in and press Start.")
        switch (step) {
        case MagnetoCalibration.MagCalWaitUnplug: return "Please unplug device"
        case MagnetoCalibration.MagCalSample: return "Now rotate device in every direction..."
        case MagnetoCalibration.MagCalStop: return qsTr("Stopping the recording...")
        case MagnetoCalibration.MagCalUpload: return qsTr("Downloading the recording... %1 %").arg(Math.round(downloadProgress * 100))
        case MagnetoCalibration.MagCalProcess: return qsTr("Computing the calibration...")
        case MagnetoCalibration.MagCalFinished: return "Finished!"
        default: return qsTr("Preparing the sensor...")
        }
    }
    readonly property string hintText: {
        if (errorText !== "" || !running)
            return finished && lastCalibrationText !== "" ? qsTr("Last calibration: %1").arg(lastCalibrationText) : ""
        if (step === MagnetoCalibration.MagCalSample)
            return qsTr("Plug the sensor in again when you are done.")
        if (step === MagnetoCalibration.MagCalWaitUnplug)
            return qsTr("The sensor records its magnetometer until it is plugged in again.")
        return ""
    }

    function startRun() {
        if (!controller)
            return
        errorText = ""
        finished = false
        started = false
        downloadProgress = 0
        lastCalibrationText = ""
        // A run left waiting elsewhere ends before this one starts.
        controller.cancelMagCalibration()
        running = true
        controller.startMagCalibration(serial)
        if (!started) {
            running = false
            errorText = qsTr("The calibration could not start: the sensor is not online.")
        }
    }

    function cancelRun() {
        if (!running)
            return
        running = false
        controller.cancelMagCalibration()
    }

    function readLastCalibration() {
        const text = devices ? devices.getDataBySerial(serial, DeviceRoles.LastCalibration) : ""
        const time = new Date(text)
        lastCalibrationText = text === "" || isNaN(time.getTime()) ? "" : time.toLocaleString(Qt.locale(), Locale.ShortFormat)
    }

    title: sensorName !== "" ? qsTr("Calibrate magnetometer of %1").arg(sensorName) : qsTr("Calibrate magnetometer")
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    width: Math.min(460, parent ? parent.width - 48 : 460)

    onOpened: {
        errorText = ""
        finished = false
        // Opened during a run: it shows where the run is.
        running = step !== MagnetoCalibration.MagCalIdle && step !== MagnetoCalibration.MagCalFinished
        started = running
    }
    onClosed: cancelRun()

    Connections {
        target: dialog.controller
        function onCalibrationStep(step) {
            if (!dialog.running)
                return
            if (step === MagnetoCalibration.MagCalIdle && dialog.started) {
                dialog.running = false
                dialog.errorText = qsTr("The calibration stopped before it was finished. Check the sensor and start again.")
                return
            }
            dialog.started = true
            if (step === MagnetoCalibration.MagCalFinished) {
                dialog.running = false
                dialog.finished = true
                dialog.readLastCalibration()
            }
        }
    }
    Connections {
        target: dialog.hub
        function onProgressUpload(text, progress, speed) {
            if (dialog.running && progress >= 0 && progress <= 1)
                dialog.downloadProgress = progress
        }
    }

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            objectName: "calibrationStepText"
            text: dialog.stepText
            font.pixelSize: 18
            color: dialog.errorText !== "" ? Material.color(Material.Red) : Material.foreground
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        ProgressBar {
            visible: dialog.running
            indeterminate: dialog.step !== MagnetoCalibration.MagCalUpload
            value: dialog.downloadProgress
            Layout.fillWidth: true
        }
        Label {
            objectName: "calibrationHintText"
            text: dialog.hintText
            visible: text !== ""
            color: Material.hintTextColor
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "calibrationStartButton"
            text: dialog.finished || dialog.errorText !== "" ? qsTr("Start again") : qsTr("Start")
            visible: !dialog.running
            enabled: !dialog.running && dialog.controller !== null && dialog.serial !== ""
            flat: true
            onClicked: dialog.startRun()
        }
        Button {
            objectName: "calibrationCancelButton"
            text: dialog.running ? qsTr("Cancel") : qsTr("Close")
            flat: true
            onClicked: {
                dialog.cancelRun()
                dialog.close()
            }
        }
    }
}
