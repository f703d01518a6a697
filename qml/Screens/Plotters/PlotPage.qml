import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import PlotterTypes 1.0
import "../../Components"
import "plotpresets.js" as Presets

// One plot preset of a measurement: the chart of its kind for one of the measurement's sensors.
// When a sensor lacks the preset's first output track, the processors that produce it are queued
// once for that sensor, if it recorded what they need, and the chart fills when the processing
// ends; without the track's samples the page names what is missing instead of a chart. Items are
// named "plotPage_<what>".
DetailPage {
    id: page

    objectName: "plotPage"
    property QtObject measurement: null
    // A reload lists a new object of the measurement: the page follows it and its chart asks for
    // its points again.
    readonly property alias measurementId: follower.measurementId
    MeasurementFollower {
        id: follower
        page: page
        measurement: page.measurement
        onFollowed: {
            page.measurement = current
            page.revision++
            if (chart.item) {
                chart.item.measurement = current
                chart.item.reload()
            }
        }
    }
    property int preset: 0
    // The sensor shown; empty: the measurement's first.
    property string serial: ""
    // The objects used, the published ones unless a test hands in its own.
    property QtObject backend: plotterBackend
    property QtObject processing: processorController
    property QtObject hub: notificationHub

    readonly property var entry: Presets.entry(plotPresets, preset)
    readonly property var tracks: entry ? entry.tracks : []
    readonly property var serials: measurement ? measurement.getDeviceSerialsStringInMeasurement() : []
    readonly property string device: serial !== "" ? serial : (serials.length > 0 ? serials[0] : "")
    // Bumped when the measurement's tracks may have changed.
    property int revision: 0
    readonly property bool hasData: {
        revision
        return measurement !== null && device !== "" && tracks.length > 0
               && measurement.hasDeviceTrack(device, tracks[0])
               && measurement.getNumberOfSamplesQML(device, tracks[0]) > 0
    }
    readonly property bool isLine: !!entry && (entry.kind === PlotterTypes.KLineSeriesType
                                               || entry.kind === PlotterTypes.KAreaSeries)
    // Processing asked for by this page and not yet ended.
    property bool waiting: false
    // The chart's points are asked for and not all there yet.
    readonly property bool busy: chart.status === Loader.Loading || (!!chart.item && !!chart.item.busy)
    // The processings this page queued: [{ serial, id }].
    property var queued: []

    readonly property string emptyText: {
        if (hasData)
            return ""
        if (!entry)
            return qsTr("There is no plot of this kind.")
        if (!measurement || device === "")
            return qsTr("This measurement has no sensors to plot.")
        if (tracks.length === 0)
            return qsTr("%1 cannot be shown here.").arg(entry.title)
        if (waiting)
            return qsTr("Processing the measurement for %1\u2026").arg(entry.title)
        if (entry.processors.length > 0 && !processing)
            return qsTr("The sensor has no %1 data, and processing is not available.").arg(entry.title)
        var shortfall = processing && typeof processing.plotShortfall === "function"
                ? processing.plotShortfall(measurement, device, tracks, entry.processors) : ""
        if (shortfall !== "")
            return qsTr("%1 cannot be shown: %2.").arg(entry.title).arg(shortfall)
        return qsTr("The sensor has no %1 data.").arg(entry.title)
    }

    // Whether the preset's processors can run for a sensor: it recorded what they need.
    function canProcess(serial) {
        if (typeof processing.deviceUnavailableReason !== "function")
            return true
        for (var i = 0; i < entry.processors.length; ++i) {
            if (processing.deviceUnavailableReason(measurement, serial, entry.processors[i]) !== "")
                return false
        }
        return true
    }

    // Queues the processors of the preset for every sensor that lacks its first output track and
    // recorded what they need.
    function queueMissing() {
        if (!entry || !measurement || !processing || tracks.length === 0 || entry.processors.length === 0)
            return
        var requests = []
        for (var i = 0; i < serials.length; ++i) {
            if (measurement.hasDeviceTrack(serials[i], tracks[0]) || !canProcess(serials[i]))
                continue
            for (var j = 0; j < entry.processors.length; ++j)
                requests.push({ serial: serials[i], id: entry.processors[j] })
        }
        if (requests.length === 0)
            return
        queued = requests
        waiting = true
        var window = page.ApplicationWindow.window
        if (window && window.markProcessing)
            window.markProcessing(measurement.MeasurementIdString)
        for (var k = 0; k < requests.length; ++k)
            processing.addProcessingToQueueQml(measurement.MeasurementIdString, requests[k].serial,
                                               String(requests[k].id), false)
    }

    pageTitle: entry ? entry.title : qsTr("Plot")

    Component.onCompleted: {
        pageSubtitle = !measurement ? "" : measurement.LabelText !== "" ? measurement.LabelText
                                                                        : measurement.MeasurementIdString
        // The queue runs its jobs at once in this thread: start it after the page is shown.
        Qt.callLater(queueMissing)
    }

    Connections {
        target: page.hub
        function onProgressProcess(InfoString, Progress) {
            if (Progress === 1 || Progress === -1) {
                page.waiting = false
                page.revision++
            }
        }
    }
    Connections {
        target: page.measurement
        function onTrackIDsChanged() { page.revision++ }
    }

    RowLayout {
        Layout.fillWidth: true
        visible: page.serials.length > 1 || timeAxis.visible
        Label {
            visible: page.serials.length > 1
            text: qsTr("Sensor")
        }
        ComboBox {
            objectName: "plotPage_sensor"
            visible: page.serials.length > 1
            model: page.serials
            currentIndex: Math.max(0, page.serials.indexOf(page.device))
            onActivated: page.serial = page.serials[index]
            Layout.preferredWidth: 220
        }
        Item { Layout.fillWidth: true }
        Switch {
            id: timeAxis
            objectName: "plotPage_timeAxis"
            text: qsTr("Time of day")
            visible: page.isLine && page.hasData
            onToggled: {
                if (chart.item) {
                    chart.item.timeAxis = checked
                    chart.item.reload()
                }
            }
        }
    }

    Label {
        objectName: "plotPage_empty"
        visible: !page.hasData
        text: page.emptyText
        color: Material.hintTextColor
        font.italic: true
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    BusyIndicator {
        visible: page.waiting && !page.hasData
        running: visible
        Layout.alignment: Qt.AlignHCenter
    }

    // Each kind is loaded by its file, so that a page loads only the modules its chart needs.
    Loader {
        id: chart
        objectName: "plotPage_chart"
        active: page.hasData
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(360, page.height - 210)
        source: {
            if (!page.entry)
                return ""
            switch (page.entry.kind) {
            case PlotterTypes.KLineSeriesType:
            case PlotterTypes.KAreaSeries: return "LinePlot.qml"
            case PlotterTypes.KPieChart: return "PiePlot.qml"
            case PlotterTypes.KBarSet: return "BarPlot.qml"
            case PlotterTypes.KScatter3DType: return "ScatterPlot.qml"
            case PlotterTypes.K3DScene: return "OrientationView.qml"
            default: return ""
            }
        }
        // Shown once the wait has lasted a moment: the frames of a spinning mark, drawn while a
        // chart that comes at once is being filled, would hold that chart back.
        BusyIndicator {
            objectName: "plotPage_busy"
            anchors.centerIn: parent
            z: 1
            visible: page.busy && !busyDelay.running
            running: visible
        }
        // Runs from the start of each wait.
        Timer {
            id: busyDelay
            interval: 250
            running: page.busy
        }
        // The chart's inputs; a kind takes those it has. Its size in the page's column, known once
        // the page has its own, before the column lays it out.
        onLoaded: {
            var inputs = { backend: page.backend, measurement: page.measurement, device: page.device,
                           tracks: page.tracks, track: page.tracks[0], timeAxis: timeAxis.checked,
                           area: page.entry.kind === PlotterTypes.KAreaSeries, axes: page.entry.axes || [],
                           aheadSize: Qt.binding(function() {
                               var sized = page.width > 0 && page.height > 0 && !!chart.parent
                               return Qt.size(sized ? chart.parent.width : 0, chart.Layout.preferredHeight)
                           }) }
            for (var name in inputs) {
                if (item.hasOwnProperty(name))
                    item[name] = inputs[name]
            }
            if (item.reload)
                item.reload()
        }
    }
    onDeviceChanged: {
        if (chart.item) {
            chart.item.device = device
            chart.item.reload()
        }
    }
}
