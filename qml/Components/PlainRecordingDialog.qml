import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import DeviceRoleEnum 1.0
import DeviceStateEnum 1.0

// "New recording" of the editions without kits: every connected sensor is set up with the base
// frequency and the track groups chosen (prepare, frequency, tracks, finish), then records under a
// new measurement; Stop ends the recording of every sensor. A start while a sensor records is
// refused by the record controller, whose message shows, and nothing is sent.
Dialog {
    id: dialog

    objectName: "recordingDialog"
    readonly property var frequencies: [1000, 500, 250, 200, 100, 50, 20, 10]
    readonly property bool canRecord: setupController !== null && recordController !== null

    function anySensorRecording() {
        if (!devModel)
            return false
        for (var row = 0; row < devModel.rowCount(); ++row) {
            var index = devModel.index(row, 0)
            if (devModel.data(index, DeviceRoles.OnlineRole) === true
                    && devModel.data(index, DeviceRoles.StateRole) === DeviceState.STATE_RUNNING)
                return true
        }
        return false
    }

    function start() {
        // Setting a recording sensor up would stop it: the record controller refuses alone.
        if (!anySensorRecording()) {
            setupController.prepareForSetup()
            setupController.setBaseFrequency(frequency.currentValue)
            if (accelerometer.checked)
                setupController.addRawAccelTracks(1)
            if (gyroscope.checked)
                setupController.addRawGyroTracks(1)
            if (magnetometer.checked)
                setupController.addRawMagnetoTracks(1)
            if (pressure.checked)
                setupController.addPressureTracks(1)
            setupController.finishSetup()
        }
        recordController.startRecording()
    }

    title: qsTr("New recording")
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(480, parent ? parent.width - 48 : 480)

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: qsTr("Every connected sensor records with these settings until you stop it.")
        }
        RowLayout {
            Label { text: qsTr("Base frequency") }
            ComboBox {
                id: frequency
                objectName: "recordingDialog_frequency"
                model: dialog.frequencies
                currentIndex: 4
                displayText: currentText + " Hz"
                Layout.fillWidth: true
            }
        }
        CheckBox { id: accelerometer; objectName: "recordingDialog_accelerometer"; text: qsTr("Accelerometer"); checked: true }
        CheckBox { id: gyroscope; objectName: "recordingDialog_gyroscope"; text: qsTr("Gyroscope") }
        CheckBox { id: magnetometer; objectName: "recordingDialog_magnetometer"; text: qsTr("Magnetometer") }
        CheckBox { id: pressure; objectName: "recordingDialog_pressure"; text: qsTr("Pressure and temperature") }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "recordingDialog_close"
            text: qsTr("Close")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "recordingDialog_stop"
            text: qsTr("Stop")
            enabled: recordController !== null
            onClicked: recordController.stopRecording()
        }
        Button {
            objectName: "recordingDialog_start"
            text: qsTr("Start")
            enabled: dialog.canRecord
            onClicked: dialog.start()
        }
    }
}
