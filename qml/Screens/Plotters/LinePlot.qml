import QtQuick 2.15
import QtCharts 2.15
import "plotrequest.js" as Request

// Lines (or areas) of a sensor's scalar tracks, one series a track, filled on the back end's pool;
// a gap in the recording is drawn down to zero. The x axis counts samples, or with `timeAxis` gives
// the time of day of each sample.
ChartView {
    id: chart

    property QtObject backend: null
    property QtObject measurement: null
    property string device: ""
    property var tracks: []
    property bool area: false
    property bool timeAxis: false
    // Samples further apart than this are a gap.
    property int gapSeconds: 2
    // The series made, one a track that the sensor has.
    property var series: []

    function reload() {
        removeAllSeries()
        var made = []
        if (!backend || !measurement || device === "")
            return
        for (var i = 0; i < tracks.length; ++i) {
            if (!measurement.hasDeviceTrack(device, tracks[i]))
                continue
            var name = helper ? helper.trackLabelFromID(tracks[i]) : String(tracks[i])
            var s = chart.createSeries(area ? ChartView.SeriesTypeArea : ChartView.SeriesTypeLine, name,
                                       timeAxis ? axisTime : axisX, axisY)
            var line = area ? s.upperSeries : s
            line.pointsReplaced.connect(fitAxes)
            made.push(line)
            var params = Request.make(backend, measurement, device, tracks[i])
            params.series2D = [line]
            params.correctGapsAfterSecs = gapSeconds
            params.gapCorrectionValue = 0
            params.xAxisTimeFormat = timeAxis
            backend.updateXYParallel(params)
        }
        series = made
    }

    function fitAxes() {
        var x = null, y = null
        for (var i = 0; i < series.length; ++i) {
            var s = series[i]
            var bx = Request.bounds(s.count, function (k) { return s.at(k).x })
            var by = Request.bounds(s.count, function (k) { return s.at(k).y })
            if (bx)
                x = x ? { min: Math.min(x.min, bx.min), max: Math.max(x.max, bx.max) } : bx
            if (by)
                y = y ? { min: Math.min(y.min, by.min), max: Math.max(y.max, by.max) } : by
        }
        if (x && timeAxis) {
            axisTime.min = new Date(x.min)
            axisTime.max = new Date(x.max)
        } else if (x) {
            axisX.min = x.min
            axisX.max = x.max
        }
        if (y) {
            axisY.min = y.min
            axisY.max = y.max
            axisY.applyNiceNumbers()
        }
    }

    antialiasing: true
    legend.alignment: Qt.AlignBottom

    ValueAxis {
        id: axisX
        titleText: qsTr("Sample")
        labelFormat: "%d"
    }
    // Milliseconds since the epoch, as the back end gives them with the time format.
    DateTimeAxis {
        id: axisTime
        titleText: qsTr("Time")
        format: "hh:mm:ss"
    }
    ValueAxis { id: axisY }

}
