import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import DeviceRoleEnum 1.0
import "kitstates.js" as KitStates

// One measurement on the host: its sensors with their tracks and sample counts, its kits and their
// states, and the download of its recordings from the sensors with progress, speed and Cancel.
// Items are named "measurementPage_<what>"; `sensors` and `kits` hold what the page lists.
DetailPage {
    id: page

    objectName: "measurementPage"
    property QtObject measurement: null
    // Bumped when the measurement's tracks change and while a download runs.
    property int revision: 0
    readonly property bool hasKits: kitInMeasurementModel !== null && [0, 1, 3].indexOf(selectedApp) >= 0
    // [{ serial, online, tracks: [{ id, name, samples }] }]
    readonly property var sensors: {
        revision
        var result = []
        if (!measurement)
            return result
        var serials = measurement.getDeviceSerialsStringInMeasurement()
        for (var i = 0; i < serials.length; ++i) {
            var ids = measurement.getTrackIDsForDevice(serials[i])
            var tracks = []
            for (var j = 0; j < ids.length; ++j) {
                var id = Number(ids[j])
                tracks.push({ id: id, name: helper ? helper.trackLabelFromID(id) : "",
                              samples: measurement.getNumberOfSamplesQML(serials[i], id) })
            }
            result.push({ serial: serials[i], online: isOnline(serials[i]), tracks: tracks })
        }
        return result
    }
    // [{ id, name, state }]
    readonly property var kits: {
        revision
        var result = []
        if (!measurement || !hasKits)
            return result
        var ids = kitInMeasurementModel.getKitIDs()
        for (var i = 0; i < ids.length; ++i) {
            var kit = kitInMeasurementModel.getKitByIdString(ids[i])
            if (!kit)
                continue
            result.push({ id: ids[i], name: selectedApp === 0 ? "" : kit.getKitAttributeQML(1),
                          state: KitStates.text(selectedApp, kit.getKitAttributeQML(0)) })
        }
        return result
    }

    function refresh() {
        revision++
    }

    function isOnline(serial) {
        if (!devModel)
            return false
        var row = devModel.getRowBySerial(serial)
        return row >= 0 && devModel.data(devModel.index(row, 0), DeviceRoles.OnlineRole) === true
    }

    // Stops the recording: the plain recording of every connected sensor, or the sensors of this
    // measurement in the editions whose screens set their sensors up themselves.
    function stop() {
        if (selectedApp === 0 || selectedApp === 3) {
            if (setupController && measurement) {
                setupController.stopRecording(measurement)
                setupController.requestAllDeviceState()
            }
        } else if (selectedApp === 1) {
            if (setupController && measurement && typeof setupController.stopSOLKARecording === "function") {
                setupController.stopSOLKARecording(measurement)
                setupController.requestDevicesState(measurement)
            }
        } else if (recordController) {
            recordController.stopRecording()
        }
    }

    function download() {
        if (!uploadController || !measurement)
            return
        if (selectedApp === 1) {
            uploadController.uploadSolkaMeasurement(measurement, force.checked)
            return
        }
        var anyOnline = false
        for (var i = 0; i < sensors.length; ++i)
            anyOnline = anyOnline || sensors[i].online
        if (!anyOnline) {
            ApplicationWindow.window.showError(qsTr("None of the sensors of this measurement is online. "
                                                    + "Connect them, then download again."))
            return
        }
        uploadController.uploadMeasurement(measurement)
    }

    // The statistics of the soldiers, shown once their kits are in the measurement.
    titleActions: ToolButton {
        objectName: "measurementPage_statistics"
        visible: selectedApp === 1
        enabled: page.measurement !== null && page.kits.length > 0
        text: qsTr("Statistics")
        onClicked: ApplicationWindow.window.openPage("SolkaStatisticsPage.qml", { measurement: page.measurement })
    }

    pageTitle: measurement && measurement.LabelText !== "" ? measurement.LabelText : qsTr("Measurement")

    Component.onCompleted: {
        // The id never changes: read once.
        pageSubtitle = measurement ? measurement.MeasurementIdString : ""
        if (hasKits && measurement)
            kitInMeasurementModel.loadKitsForMeasurement(measurement)
    }

    Connections {
        target: page.measurement
        // Reading the track lists may announce new (empty) ones: count them after this evaluation.
        function onTrackIDsChanged() { Qt.callLater(page.refresh) }
    }
    Connections {
        target: page.hasKits ? kitInMeasurementModel : null
        function onDataChanged() { page.revision++ }
        function onModelReset() { page.revision++ }
        function onModelCountChanged() { page.revision++ }
    }
    Connections {
        target: devModel
        function onDataChanged() { page.revision++ }
    }
    Connections {
        target: notificationHub
        // The closing report of a batch: the counts are final.
        function onProgressUpload(InfoString, Progress, speed) { if (Progress >= 1 || Progress < 0) page.revision++ }
    }
    Timer {
        interval: 500
        repeat: true
        running: downloadBar.active && page.visible
        onTriggered: page.revision++
    }

    Section {
        title: qsTr("Measurement")
        InfoRow {
            objectName: "measurementPage_startTime"
            name: qsTr("Start")
            value: page.measurement && page.measurement.StartTime ? Qt.formatDateTime(page.measurement.StartTime,
                                                                                      "yyyy-MM-dd hh:mm:ss") : ""
        }
        InfoRow {
            objectName: "measurementPage_stopTime"
            name: qsTr("Stop")
            value: page.measurement && page.measurement.StopTime ? Qt.formatDateTime(page.measurement.StopTime,
                                                                                     "yyyy-MM-dd hh:mm:ss") : ""
        }
        InfoRow {
            name: qsTr("Sampling rate")
            value: page.measurement && page.measurement.SamplingRate ? page.measurement.SamplingRate + " Hz" : ""
        }
    }

    Section {
        title: qsTr("Recording")
        RowLayout {
            Layout.fillWidth: true
            Label {
                text: qsTr("Stop the sensors' recording before you download it.")
                color: Material.hintTextColor
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            Button {
                objectName: "measurementPage_stop"
                text: qsTr("Stop recording")
                enabled: page.measurement !== null && (selectedApp === 0 || selectedApp === 1 || selectedApp === 3
                                                       ? setupController !== null : recordController !== null)
                onClicked: page.stop()
            }
        }
    }

    Section {
        title: qsTr("Download from the sensors")
        RowLayout {
            Layout.fillWidth: true
            CheckBox {
                id: force
                objectName: "measurementPage_force"
                visible: selectedApp === 1
                text: qsTr("Also kits downloaded before")
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "measurementPage_download"
                text: qsTr("Download")
                enabled: page.measurement !== null && uploadController !== null && !downloadBar.active
                onClicked: page.download()
            }
        }
        DownloadBar {
            id: downloadBar
            objectName: "measurementPage_downloadBar"
            onCancelRequested: uploadController.cancelAllUploads(page.measurement)
        }
    }

    // The football edition streams every sensor of the measurement at once.
    LiveView {
        objectName: "measurementPage_live"
        visible: selectedApp === 2
        measurement: page.measurement
    }

    Section {
        title: qsTr("Sensors")
        Label {
            visible: page.sensors.length === 0
            text: qsTr("No sensors in this measurement")
            color: Material.hintTextColor
            font.italic: true
        }
        Repeater {
            model: page.sensors
            delegate: ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: qsTr("Sensor %1").arg(modelData.serial)
                          + (modelData.online ? "" : "  ·  " + qsTr("offline"))
                    font.bold: true
                }
                Label {
                    visible: modelData.tracks.length === 0
                    text: qsTr("No tracks yet: download the recording")
                    color: Material.hintTextColor
                }
                Repeater {
                    model: modelData.tracks
                    delegate: RowLayout {
                        objectName: "measurementPage_track_" + modelData.id
                        Layout.fillWidth: true
                        Label {
                            text: modelData.id + "  " + modelData.name
                            Layout.fillWidth: true
                        }
                        Label { text: qsTr("%1 samples").arg(modelData.samples) }
                    }
                }
            }
        }
    }

    Section {
        title: qsTr("Kits")
        visible: page.hasKits
        Label {
            visible: page.kits.length === 0
            text: qsTr("No kits in this measurement")
            color: Material.hintTextColor
            font.italic: true
        }
        Repeater {
            model: page.kits
            delegate: InfoRow {
                objectName: "measurementPage_kit_" + modelData.id
                name: modelData.name !== "" ? modelData.name : modelData.id
                value: modelData.state
            }
        }
    }
}
