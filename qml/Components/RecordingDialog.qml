import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "durations.js" as Durations

// The frame of an edition's recording dialogue: a name, the edition's options, the reason Start is
// refused, and Start or, while its recording runs, the time it has run and Stop. The edition reacts
// to startClicked (making the measurement through makeMeasurement) and to stopClicked. Once no
// sensor records any more (stopped here, on the measurement's page or by the sensors), the
// measurement gets its stop time and the dialogue lets it go.
Dialog {
    id: dialog

    // The recording this dialogue started, until it is stopped. A reload of the list (after a sync)
    // lets the object go and lists a new one under its id: the dialogue takes that one and the
    // recording goes on, as the sensors' does.
    property QtObject measurement: null
    // The id of that recording; empty once it was let go.
    property string recordingId: ""
    // Why Start is refused; empty when it may start.
    property string blocker: ""
    property alias label: labelField.text
    default property alias options: optionsColumn.data
    readonly property bool recording: recordingId !== ""
    // Online sensors, and those among them that record or wait to.
    readonly property int onlineSensors: tally.count
    readonly property int busySensors: tally.recording
    // Set once this dialogue's recording was seen under way; when no sensor records any more after
    // that, Start is offered again.
    property bool seenRunning: false
    // Stop was pressed: the sensors are asked to stop.
    property bool stopping: false
    readonly property bool canStart: !recording && blocker === "" && label.trim() !== ""
    // Now, every second while the recording runs: the elapsed time.
    property date now: new Date()
    readonly property string elapsedText: Durations.since(measurement ? measurement.StartTime : null, now)

    // The recording ended: the measurement gets its stop time and goes.
    function finishRecording() {
        Durations.markStopped(measurement)
        letGo()
    }
    function letGo() {
        recordingId = ""
        follower.measurementId = ""
        measurement = null
    }

    signal startClicked()
    signal stopClicked()

    // A sensor refused or missed a command of this dialogue's recording (the window says so until
    // closed): the setup dropped the start, so Start is offered again.
    Connections {
        target: dialog.recording ? setupController : null
        function onSetupFailed() { dialog.letGo() }
    }

    // A new recording starts afresh; the object read again of the same one keeps where it was.
    onMeasurementChanged: {
        if (!measurement || measurement.MeasurementIdString === recordingId)
            return
        recordingId = measurement.MeasurementIdString
        seenRunning = false
        stopping = false
    }
    MeasurementFollower {
        id: follower
        measurement: dialog.recording ? dialog.measurement : null
        onFollowed: dialog.measurement = current
    }

    readonly property SensorTally tally: SensorTally {
        model: devOnlineModel
        onRecordingChanged: {
            if (!dialog.recording)
                return
            if (recording > 0)
                dialog.seenRunning = true
            else if (dialog.seenRunning || dialog.stopping)
                dialog.finishRecording()
        }
    }

    Timer {
        interval: 1000
        repeat: true
        running: dialog.recording && dialog.visible
        triggeredOnStart: true
        onTriggered: dialog.now = new Date()
    }

    // A new host measurement of the running edition with the name and times, listed on the host.
    function makeMeasurement(start, stop) {
        var m = measurementController.generateMeasurementOnHost()
        m.setMeasurementType(selectedApp)
        m.setLabel(label.trim())
        m.setStartTime(start)
        m.setStopTime(stop)
        measurementController.addMeasurementOnHostToList(m)
        return m
    }

    title: recording ? qsTr("Recording") : qsTr("New recording")
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(600, parent ? parent.width - 48 : 600)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
    onAboutToShow: if (!recording) label = qsTr("Recording %1").arg(Qt.formatDateTime(new Date(), "yyyy-MM-dd hh:mm"))

    contentItem: ScrollView {
        id: scroller
        clip: true
        contentWidth: availableWidth

        ColumnLayout {
            width: scroller.availableWidth
            spacing: 8

            TextField {
                id: labelField
                objectName: "recordingLabel"
                Layout.fillWidth: true
                enabled: !dialog.recording
                placeholderText: qsTr("Name of the recording")
                selectByMouse: true
            }
            Label {
                objectName: "recordingState"
                visible: dialog.recording
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: dialog.stopping ? qsTr("Recording \"%1\" is stopping after %2.")
                                        .arg(dialog.measurement ? dialog.measurement.LabelText : "").arg(dialog.elapsedText)
                      : !dialog.seenRunning ? qsTr("Recording \"%1\": the sensors are being set up.")
                                              .arg(dialog.measurement ? dialog.measurement.LabelText : "")
                      : qsTr("Recording \"%1\" runs for %2. Stop it here or on its measurement.")
                        .arg(dialog.measurement ? dialog.measurement.LabelText : "").arg(dialog.elapsedText)
            }
            ColumnLayout {
                id: optionsColumn
                Layout.fillWidth: true
                enabled: !dialog.recording
                spacing: 4
            }
        }
    }

    footer: Pane {
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            spacing: 8
            Label {
                objectName: "startBlocker"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: "#B71C1C"
                text: dialog.recording ? "" : dialog.label.trim() === "" ? qsTr("Give the recording a name.")
                                                                         : dialog.blocker
            }
            Button {
                text: qsTr("Close")
                flat: true
                onClicked: dialog.close()
            }
            Button {
                objectName: "startButton"
                visible: !dialog.recording
                enabled: dialog.canStart
                highlighted: true
                text: qsTr("Start")
                onClicked: dialog.startClicked()
            }
            Button {
                objectName: "stopButton"
                visible: dialog.recording
                highlighted: true
                text: qsTr("Stop")
                enabled: !dialog.stopping
                onClicked: {
                    dialog.stopClicked()
                    dialog.stopping = true
                    if (dialog.busySensors === 0)
                        dialog.finishRecording()
                }
            }
        }
    }
}
