import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import DeviceRoleEnum 1.0
import PlotterTypes 1.0
import ProcessorEnum 1.0
import "kitstates.js" as KitStates
import "../Screens/Plotters/plotpresets.js" as Presets
import "durations.js" as Durations

// One measurement on the host: its processing, plots, export and deletion, its times (Stop reads "running" with the elapsed time while a sensor
// records it), its sensors with their tracks and sample counts, its kits and their states, the stop
// of its recording while a sensor records it, and the download of its recordings from the sensors
// with progress, speed and Cancel, offered only when it can work (the reason under it otherwise).
// Items are named "measurementPage_<what>"; `sensors` and `kits` hold what the page lists.
DetailPage {
    id: page

    objectName: "measurementPage"
    property QtObject measurement: null
    // Its download bar shows the downloads: the status bar leaves them out.
    readonly property bool showsDownloads: true
    // Bumped when the measurement's tracks or kits change.
    property int revision: 0
    readonly property bool hasKits: kitInMeasurementModel !== null && [0, 1, 3].indexOf(selectedApp) >= 0
    // Bumped as the sensors change (online, state); the listed tracks stay.
    property int deviceRevision: 0
    // The listed tracks, read again at a download's good end, while it runs and when no download
    // has failed since; a failed one leaves what was listed.
    property bool keepTracks: false
    // Whether the download asked for last has shown its progress or its end.
    property bool downloadAnswered: true
    // Now, every second while the recording runs: the elapsed time.
    property date now: new Date()
    // [{ serial, online, tracks: [{ id, name, samples }] }]
    readonly property var sensors: {
        deviceRevision
        var result = []
        for (var i = 0; i < trackList.length; ++i)
            result.push({ serial: trackList[i].serial, online: isOnline(trackList[i].serial),
                          tracks: trackList[i].tracks })
        return result
    }
    property var trackList: []
    // Serials of the measurement's sensors that record or wait to (state 3 or 4).
    readonly property var recordingSerials: {
        deviceRevision
        var result = []
        if (!measurement || !devModel)
            return result
        var serials = measurement.getDeviceSerialsStringInMeasurement()
        for (var i = 0; i < serials.length; ++i) {
            var row = devModel.getRowBySerial(serials[i])
            var state = row >= 0 ? Number(devModel.data(devModel.index(row, 0), DeviceRoles.StateRole)) : -1
            if (isOnline(serials[i]) && (state === 3 || state === 4))
                result.push(serials[i])
        }
        return result
    }
    readonly property bool recording: recordingSerials.length > 0
    readonly property bool anyOnline: {
        for (var i = 0; i < sensors.length; ++i) {
            if (sensors[i].online)
                return true
        }
        return false
    }
    // Why Download cannot work now; empty when it can.
    readonly property string downloadBlocker: {
        if (!measurement || !uploadController)
            return qsTr("Downloading is not available.")
        if (downloadBar.active)
            return qsTr("A download is under way.")
        if (sensors.length === 0 && selectedApp !== 1)
            return qsTr("No sensor recorded into this measurement.")
        if (recording)
            return qsTr("Still recording: %1. Stop the recording first.").arg(sensorNames(recordingSerials))
        if (sensors.length > 0 && !anyOnline)
            return qsTr("No sensor of this measurement is online: connect %1.")
                   .arg(sensorNames(sensors.map(function (s) { return s.serial })))
        return ""
    }
    // What to do after a failed download, beside the upload controller's own report.
    property string failureAdvice: ""

    // The id never changes: read when the page opens.
    readonly property alias measurementId: follower.measurementId
    // Processed now (from the request to the processing's end text): it cannot be deleted.
    readonly property bool processing: {
        var w = page.ApplicationWindow.window
        return w && w.processingIds ? w.processingIds.indexOf(measurementId) >= 0 : false
    }
    // This page asked for the processing running now: its kits' progress opens the processing
    // dialogue. Otherwise (kits processed automatically after their download) the page shows the
    // overall progress, 0 to 1; -1 when there is none.
    property bool requestedHere: false
    property real automaticProgress: -1

    // The overall progress of an automatic run: each processed kit counts 100, each running kit its
    // percentage, over 100 for every kit of the measurement.
    function overallProgress(kitsProcessed, kitsTotal, states) {
        var kits = page.kits.length > 0 ? page.kits.length : kitsTotal
        if (kits <= 0)
            return 0
        var sum = 0
        for (var i = 0; i < states.length; ++i)
            sum += Number(states[i].KitProcess) || 0
        return (kitsProcessed * 100 + sum) / (100 * kits)
    }

    function markRequested() {
        requestedHere = true
        var w = page.ApplicationWindow.window
        if (w && w.markProcessing)
            w.markProcessing(measurementId)
    }
    // The soldiers' kits: every one not processed yet, every one (forced), or the one of kitId.
    function processSolka(force, kitId) {
        if (!processorController || !measurement)
            return
        markRequested()
        processorController.processMeasurementQml(measurement, Processors.KSolkaProcessor, false, force, kitId || "")
    }
    function processTalo() {
        if (!processorController || !measurement)
            return
        markRequested()
        processorController.processMeasurementQml(measurementId, String(Processors.KTaloProcessor), false)
    }
    // The football edition's live processing; it reports no end of its own.
    function setLiveProcessing(on) {
        if (!processorController || !measurement)
            return
        if (on)
            processorController.processMeasurementQml(measurementId, String(Processors.KDecaProcessor), true)
        else
            processorController.stopLiveMode()
    }
    // A refused delete keeps the page and says why (until the message is closed); a done one goes
    // home. One whose files could not all be erased stays listed, and the page with it.
    function deleteMeasurement() {
        if (!measurementsModel || !measurement || processing)
            return
        var refusal = measurementsModel.deleteMeasurement(measurementId)
        var w = page.ApplicationWindow.window
        if (refusal !== "") {
            if (w)
                w.showError(qsTr("The measurement \"%1\" was not deleted: %2.").arg(page.pageTitle).arg(refusal))
            return
        }
        if (measurementsModel.getByIdString(measurementId) !== null) {
            if (w)
                w.showError(qsTr("The measurement \"%1\" could not be erased completely; it stays listed.").arg(page.pageTitle))
            return
        }
        if (w)
            w.goHome()
    }

    function readTracks() {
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
            result.push({ serial: serials[i], tracks: tracks })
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
            var entry = { id: ids[i], name: selectedApp === 0 ? "" : kit.getKitAttributeQML(1),
                          state: KitStates.text(selectedApp, kit.getKitAttributeQML(0)),
                          processed: Number(kit.getKitAttributeQML(0)) === KitStates.solkaProcessed }
            // A run's figures, as its processing stored them for the kit.
            if (selectedApp === 3) {
                entry.running = kitInMeasurementModel.getRunningFigures(measurement, ids[i])
                entry.splits = kitInMeasurementModel.getSplitBasedModels(measurement, ids[i])
            }
            result.push(entry)
        }
        return result
    }

    // Why the soldiers' statistics cannot open; empty once a kit is processed.
    readonly property string statisticsBlocker: {
        for (var i = 0; i < kits.length; ++i) {
            if (kits[i].processed)
                return ""
        }
        return kits.length === 0 ? qsTr("Statistics: no kit processed yet; the measurement holds no kit.")
                                 : qsTr("Statistics: no kit processed yet; \"Process all\" processes the kits.")
    }

    function refresh() {
        revision++
    }

    // A sensor's label (or its serial) as the sensor list has it.
    function sensorName(serial) {
        var row = devModel ? devModel.getRowBySerial(serial) : -1
        var label = row >= 0 ? devModel.data(devModel.index(row, 0), DeviceRoles.DeviceLabel) : ""
        return label ? qsTr("Sensor \"%1\" (%2)").arg(label).arg(serial) : qsTr("Sensor %1").arg(serial)
    }
    function sensorNames(serials) {
        return serials.map(sensorName).join(", ")
    }

    // The advice for a failed download: per sensor named in the report (hexadecimal serial and
    // measurement id pairs), its name, the measurement's and what to do, once however often the
    // report names it; for a report naming none, what the page knows.
    function adviceFor(report) {
        var lines = []
        var pairs = report.match(/[0-9a-fA-F]+\/[0-9a-fA-F]+/g) || []
        var seen = {}
        for (var i = 0; i < pairs.length; ++i) {
            var pair = pairs[i].toLowerCase()
            if (seen[pair])
                continue
            seen[pair] = true
            var parts = pairs[i].split("/")
            var other = measurementsModel ? measurementsModel.getByIdString(parts[1]) : null
            var name = other && other.LabelText !== "" ? other.LabelText
                     : measurement && parts[1].toLowerCase() === measurement.MeasurementIdString.toLowerCase()
                       ? pageTitle : parts[1]
            lines.push(qsTr("%1, measurement \"%2\": %3").arg(sensorName(parts[0])).arg(name).arg(remedy(parts[0])))
        }
        if (lines.length === 0) {
            var serials = sensors.map(function (s) { return s.serial })
            for (var j = 0; j < serials.length; ++j)
                lines.push(qsTr("%1, measurement \"%2\": %3").arg(sensorName(serials[j])).arg(pageTitle)
                           .arg(remedy(serials[j])))
        }
        return lines.join("\n")
    }
    function remedy(serial) {
        if (!isOnline(serial))
            return qsTr("connect the sensor, then press Download again.")
        if (recordingSerials.indexOf(serial) >= 0)
            return qsTr("it is still recording: stop the recording first.")
        return qsTr("check that it holds this recording (Read on its page), then press Download again.")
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
        var window = ApplicationWindow.window
        if (window && typeof window.busyUntil === "function")
            window.busyUntil(function () { return !page.recording }, 60000)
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
        if (!uploadController || !measurement || downloadBlocker !== "")
            return
        failureAdvice = ""
        keepTracks = true
        downloadAnswered = false
        var window = ApplicationWindow.window
        if (window && typeof window.busyUntil === "function")
            window.busyUntil(function () { return page.downloadAnswered }, 60000)
        if (selectedApp === 1) {
            uploadController.uploadSolkaMeasurement(measurement, force.checked)
            return
        }
        uploadController.uploadMeasurement(measurement)
    }

    // The recording was seen to end (its sensors idle, not gone): it gets its stop time.
    onRecordingChanged: if (!recording && anyOnline) Durations.markStopped(measurement)

    titleActions: [
        // The statistics of the soldiers, offered once a kit is processed (the reason under Processing
        // otherwise).
        ToolButton {
            objectName: "measurementPage_statistics"
            visible: selectedApp === 1
            enabled: page.measurement !== null && page.statisticsBlocker === ""
            text: qsTr("Statistics")
            onClicked: {
                // The statistics are read from the measurement's files: a busy mark shows the wait.
                var window = ApplicationWindow.window
                var measurement = page.measurement
                window.whileBusy(function() { window.openPage("SolkaStatisticsPage.qml", { measurement: measurement }) })
            }
        },
        ToolButton {
            objectName: "measurementPage_export"
            enabled: page.measurement !== null && measurementController !== null
            text: qsTr("Export\u2026")
            onClicked: page.openOnMeasurement(selectedApp === 1 ? "SolkaExportDialog.qml" : "ExportDialog.qml")
        },
        ToolButton {
            objectName: "measurementPage_delete"
            // Not while a download runs: it would be refused.
            enabled: page.measurement !== null && measurementsModel !== null && !page.processing
                     && !downloadBar.active
            text: qsTr("Delete")
            onClicked: confirmDelete.open()
        }
    ]

    pageTitle: measurement && measurement.LabelText !== "" && measurement.LabelText !== "-" ? measurement.LabelText
                                                                                          : qsTr("Measurement")

    pageSubtitle: measurementId

    Component.onCompleted: {
        if (hasKits && measurement)
            kitInMeasurementModel.loadKitsForMeasurement(measurement)
        refresh()
    }
    // Read on a pool thread: the track lists arrive after the page opens.
    onRevisionChanged: if (!keepTracks) trackList = readTracks()

    Connections {
        target: notificationHub
        function onNewProcessingState(kitsProcessed, kitsTotal, currentlyProcessedKits) {
            if (page.requestedHere) {
                var w = page.ApplicationWindow.window
                if (w && w.openDialog)
                    w.openDialog("ProcessingDialog.qml", { processed: kitsProcessed, total: kitsTotal,
                                                           kits: currentlyProcessedKits })
            } else if (selectedApp === 1) {
                page.automaticProgress = page.overallProgress(kitsProcessed, kitsTotal, currentlyProcessedKits)
            }
        }
        function onProgressProcess(InfoString, Progress) {
            if (Progress === 1 || Progress === -1) {
                page.requestedHere = false
                page.automaticProgress = -1
                page.keepTracks = false
                page.refresh()
            }
        }
    }
    // The dialogues opened on the measurement from this page: they follow it as the page does.
    property var measurementDialogs: []
    function openOnMeasurement(source) {
        var d = ApplicationWindow.window.openDialog(source, { measurement: page.measurement })
        if (d && page.measurementDialogs.indexOf(d) < 0)
            page.measurementDialogs = page.measurementDialogs.concat([d])
        return d
    }
    // A reload lists new objects: the page, and a dialogue open on the measurement, follow the one
    // listed under its id instead of keeping the one let go; once none is listed they close.
    MeasurementFollower {
        id: follower
        page: page
        measurement: page.measurement
        onFollowed: {
            page.forEachDialog(function(d) { d.measurement = current })
            page.measurement = current
            if (page.hasKits)
                kitInMeasurementModel.loadKitsForMeasurement(current)
            page.keepTracks = false
            page.refresh()
        }
        onGone: page.forEachDialog(function(d) { d.close() })
    }
    // Each open dialogue opened on the measurement from this page.
    function forEachDialog(action) {
        for (var i = 0; i < page.measurementDialogs.length; ++i) {
            var d = page.measurementDialogs[i]
            if (d && d.visible && (!d.measurement || d.measurement.MeasurementIdString === page.measurementId))
                action(d)
        }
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
        function onDataChanged() { page.deviceRevision++ }
        function onRowsInserted() { page.deviceRevision++ }
        function onRowsRemoved() { page.deviceRevision++ }
        function onModelReset() { page.deviceRevision++ }
    }
    Timer {
        interval: 1000
        repeat: true
        running: page.recording && page.visible
        triggeredOnStart: true
        onTriggered: page.now = new Date()
    }

    Section {
        title: qsTr("Measurement")
        RowLayout {
            // Its name, as its title, the list and its exported files give it; a name left empty
            // keeps the one it had.
            Layout.fillWidth: true
            spacing: 12
            Label {
                text: qsTr("Name")
                color: Material.hintTextColor
                Layout.preferredWidth: 160
            }
            TextField {
                id: nameField
                objectName: "measurementPage_name"
                readonly property string stored: page.measurement && page.measurement.LabelText !== "-"
                                                 ? page.measurement.LabelText : ""
                Layout.fillWidth: true
                selectByMouse: true
                placeholderText: qsTr("Name of the measurement")
                text: stored
                onEditingFinished: {
                    var name = text.trim()
                    if (page.measurement && name !== "" && name !== stored)
                        page.measurement.setLabel(name)
                    text = Qt.binding(function() { return nameField.stored })
                }
            }
        }
        InfoRow {
            objectName: "measurementPage_startTime"
            name: qsTr("Start")
            value: page.measurement && page.measurement.StartTime ? Qt.formatDateTime(page.measurement.StartTime,
                                                                                      "yyyy-MM-dd hh:mm:ss") : ""
        }
        InfoRow {
            objectName: "measurementPage_stopTime"
            name: qsTr("Stop")
            value: {
                var m = page.measurement
                if (!m)
                    return ""
                if (page.recording)
                    return qsTr("running for %1").arg(Durations.since(m.StartTime, page.now))
                // A stop not after the start was never taken.
                return m.StopTime && (!m.StartTime || m.StopTime.getTime() > m.StartTime.getTime())
                       ? Qt.formatDateTime(m.StopTime, "yyyy-MM-dd hh:mm:ss") : ""
            }
        }
        InfoRow {
            // The rate the sensors' tracks were recorded at, unknown (a dash) until set up or
            // downloaded; read again with the tracks (their down-sampling).
            objectName: "measurementPage_samplingRate"
            name: qsTr("Sampling rate")
            value: {
                page.trackList
                return page.measurement && page.measurement.RecordedRate ? page.measurement.RecordedRate + " Hz" : ""
            }
        }
    }

    Section {
        title: qsTr("Recording")
        visible: page.recording
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "measurementPage_stopHint"
                text: qsTr("Recording: %1. Stop the sensors' recording before you download it.")
                      .arg(page.sensorNames(page.recordingSerials))
                color: Material.hintTextColor
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            Button {
                objectName: "measurementPage_stop"
                text: qsTr("Stop recording")
                enabled: page.recording && (selectedApp === 0 || selectedApp === 1 || selectedApp === 3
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
            Label {
                objectName: "measurementPage_downloadBlocker"
                text: page.downloadBlocker
                visible: text !== "" && !downloadBar.active
                color: "#B71C1C"
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignRight
                Layout.fillWidth: true
            }
            Item { Layout.fillWidth: true; visible: page.downloadBlocker === "" || downloadBar.active }
            Button {
                objectName: "measurementPage_download"
                text: qsTr("Download")
                enabled: page.downloadBlocker === ""
                onClicked: page.download()
            }
        }
        DownloadBar {
            id: downloadBar
            objectName: "measurementPage_downloadBar"
            onCancelRequested: uploadController.cancelAllUploads(page.measurement)
            onReportArrived: {
                page.downloadAnswered = true
                page.failureAdvice = ok ? "" : page.adviceFor(text)
                // A good end lists what was downloaded; a failed one keeps what was listed.
                if (ok)
                    page.keepTracks = false
                page.refresh()
            }
            onActiveChanged: {
                if (active) {
                    page.keepTracks = true
                    page.downloadAnswered = true
                }
            }
        }
        Label {
            objectName: "measurementPage_failureAdvice"
            visible: downloadBar.finished && !downloadBar.succeeded && text !== ""
            text: page.failureAdvice
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }

    // The football edition streams every sensor of the measurement at once.
    LiveView {
        objectName: "measurementPage_live"
        visible: selectedApp === 2
        measurement: page.measurement
    }

    Section {
        title: qsTr("Processing")
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "measurementPage_processingState"
                text: processorController === null ? qsTr("Processing is not available.")
                    : page.processing ? qsTr("Processing\u2026") : ""
                color: Material.hintTextColor
                Layout.fillWidth: true
            }
            Button {
                objectName: "measurementPage_processAll"
                visible: selectedApp === 1
                text: qsTr("Process all")
                enabled: processorController !== null && page.measurement !== null
                onClicked: page.processSolka(false)
            }
            Button {
                objectName: "measurementPage_processForced"
                visible: selectedApp === 1
                text: qsTr("Process again")
                enabled: processorController !== null && page.measurement !== null
                onClicked: page.processSolka(true)
            }
            Button {
                objectName: "measurementPage_process"
                visible: selectedApp !== 1 && selectedApp !== 2
                text: selectedApp === 3 ? qsTr("Process") : qsTr("Process\u2026")
                enabled: processorController !== null && page.measurement !== null
                onClicked: {
                    if (selectedApp === 3) {
                        page.processTalo()
                        return
                    }
                    var chooser = page.openOnMeasurement("ProcessorChooserDialog.qml")
                    if (chooser)
                        chooser.requested.connect(page.markRequested)
                }
            }
            Switch {
                id: liveProcessing
                objectName: "measurementPage_liveProcessing"
                visible: selectedApp === 2
                text: qsTr("Live processing")
                enabled: processorController !== null && page.measurement !== null
                onToggled: page.setLiveProcessing(checked)
            }
        }
        Label {
            objectName: "measurementPage_liveProcessingHint"
            visible: liveProcessing.visible && liveProcessing.checked
            // The processing it asks for has no implementation here: say so rather than seem to work.
            text: qsTr("This program has no live processing of the tags: switched on, it computes nothing from "
                       + "the streamed values and adds no track.")
            color: Material.hintTextColor
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "measurementPage_statisticsBlocker"
            visible: selectedApp === 1 && text !== ""
            text: page.statisticsBlocker
            color: Material.hintTextColor
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        ProgressBar {
            objectName: "measurementPage_automaticProgress"
            visible: page.automaticProgress >= 0
            value: Math.max(0, page.automaticProgress)
            Layout.fillWidth: true
        }
    }

    Section {
        title: qsTr("Plots")
        Flow {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: Presets.forEdition(plotPresets, selectedApp)
                // While the page it opens is being made or still waits for its chart, a click opens no
                // second one: the button shows the wait instead.
                delegate: Button {
                    id: presetButton
                    objectName: "measurementPage_plot_" + modelData.preset
                    property QtObject opened: null
                    property bool opening: false
                    readonly property bool out: opening || (opened !== null && !!opened.busy)
                    text: modelData.title
                    flat: true
                    // The press shows at once; the spinning mark once the wait has lasted a moment,
                    // as its frames would hold a page that comes at once back.
                    highlighted: out
                    enabled: page.measurement !== null && page.sensors.length > 0
                    // Room for the mark only while it shows: a press alone moves no other button.
                    rightPadding: presetBusy.visible ? presetBusy.width + 12 : leftPadding
                    onClicked: {
                        if (out)
                            return
                        // Shown at once: a slide-in drawn by a software renderer would hold the chart
                        // back. A chart page is made in this turn, so that its first frame is the next
                        // one drawn; it shows its own busy mark while its points come. Making a 3-D
                        // view holds the window a while, so the window's busy mark shows that wait.
                        var window = ApplicationWindow.window
                        var properties = { measurement: page.measurement, preset: modelData.preset }
                        var button = presetButton
                        var note = function(step) {
                            if (plotterBackend)
                                plotterBackend.noteStep(step)
                        }
                        var open = function() {
                            note("page: making")
                            button.opened = window.openPageAtOnce("../Screens/Plotters/PlotPage.qml", properties)
                            note("page: made")
                            button.opening = false
                        }
                        note("click")
                        opening = true
                        if (modelData.kind !== PlotterTypes.KScatter3DType && modelData.kind !== PlotterTypes.K3DScene)
                            open()
                        else
                            window.whileBusy(open)
                    }
                    Timer {
                        id: pressDelay
                        interval: 250
                        running: presetButton.out
                    }
                    BusyIndicator {
                        id: presetBusy
                        objectName: "measurementPage_plotBusy_" + modelData.preset
                        visible: presetButton.out && !pressDelay.running
                        running: visible
                        width: 24
                        height: 24
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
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
                    objectName: "measurementPage_sensor_" + modelData.serial
                    text: page.sensorName(modelData.serial)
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
            delegate: ColumnLayout {
                Layout.fillWidth: true
                RowLayout {
                    Layout.fillWidth: true
                    InfoRow {
                        objectName: "measurementPage_kit_" + modelData.id
                        name: modelData.name !== "" ? modelData.name : modelData.id
                        value: modelData.state
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "measurementPage_processKit_" + modelData.id
                        visible: selectedApp === 1
                        flat: true
                        text: qsTr("Process")
                        enabled: processorController !== null
                        onClicked: page.processSolka(true, modelData.id)
                    }
                }
                Loader {
                    objectName: "measurementPage_kitFigures_" + modelData.id
                    active: modelData.running !== undefined
                    visible: active
                    Layout.fillWidth: true
                    source: active ? "../Screens/TALO/TaloRunFigures.qml" : ""
                    onLoaded: {
                        item.running = modelData.running
                        item.splits = modelData.splits
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: confirmDelete
        objectName: "measurementPage_confirmDelete"
        title: qsTr("Delete measurement")
        text: qsTr("Delete the measurement \"%1\" and all its tracks from this computer?").arg(page.pageTitle)
        confirmText: qsTr("Delete")
        onAccepted: page.deleteMeasurement()
    }
}
