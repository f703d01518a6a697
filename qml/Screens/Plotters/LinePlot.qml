import QtQuick 2.15
import QtCharts 2.15
import QtQuick.Window 2.15
import "plotrequest.js" as Request

// Lines (or areas) of a sensor's scalar tracks, one series a track, filled on the back end's pool;
// a gap in the recording is drawn down to zero. The x axis counts samples, or with `timeAxis` gives
// the time of day of each sample. A series holds at most four points per pixel column, the first,
// last, lowest and highest sample of the column (the back end gathers them), so that every sample
// shows; the view is asked for again when the wheel zooms in (a double click shows the whole again)
// or when the plot area is resized much. A request waits for the chart's layout, so that its
// columns are those of the plot area as shown; the first load lays the chart out ahead, at the size
// its page will give it, and waits a moment for its points, so that the page's first frame shows the
// chart whole (it is asked again should the page lay the chart out otherwise). The axes are fitted once a load, to the bounds the
// back end hands with the points; the x axis of the whole tracks is set ahead, before the points
// come, where they will lie, from the first to the last sample. The chart is shown once its first
// load has fitted the axes, and its image of them is drawn.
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
    // The series made, one a track that the sensor has, and their tracks.
    property var series: []
    property var seriesTracks: []
    // The requests out; a load ends when the last of them is answered. A newer request supersedes
    // them: their answers are dropped.
    property var pending: []
    // Points are asked for and not all there, or will be asked for again once a resize settles.
    readonly property bool busy: pending.length > 0 || (asked !== null && asked.columns === 0) || resizeSettles.running
    // The first load has ended and fitted the axes.
    property bool fitted: false
    // The x axis in use: made anew when its kind changes, so that the chart never shows two. Held
    // here, parentless: the chart takes it.
    property var xAxis: null
    property bool xAxisIsTime: false

    // Whether the answers of the load fit the axes; a zoomed view keeps the user's.
    property bool fitWhenDone: true
    // The bounds the answers of the load brought so far.
    property var gathered: null
    // The samples asked for last, { first, last } (-1, -1: the whole track), with the pixel columns of
    // the plot area they were gathered in: `columns` is 0 while the request waits for the layout.
    property var asked: null
    // The x axis is being set ahead of a load.
    property bool fittingAhead: false
    // The size the page will lay the chart out at, known once the page has its own (0 x 0 before).
    property size aheadSize: Qt.size(0, 0)
    // How long the first load waits for its points before the page's first frame, in ms: shorter
    // than the wait after which the page shows its busy mark.
    readonly property int firstLoadWait: 150

    onAheadSizeChanged: sendAhead()
    // Laid out by its page otherwise than ahead: the first load is asked again for the columns shown.
    onWidthChanged: {
        if (asked && asked.columns > 0 && asked.aheadWidth > 0 && width !== asked.aheadWidth)
            request(asked.first, asked.last)
    }

    onPlotAreaChanged: {
        if (!asked)
            return
        if (asked.columns === 0) {
            fitXAhead()
            Qt.callLater(sendAsked)
        } else if (Request.resized(asked.columns, plotArea.width))
            resizeSettles.restart()
    }

    // A step of the plot's making in the timing log.
    function note(step) {
        if (backend)
            backend.noteStep(step)
    }

    function reload() {
        note("chart: series made: begin")
        pending = []
        asked = null
        gathered = null
        var previous = xAxis
        if (!xAxis || xAxisIsTime !== timeAxis) {
            xAxis = (timeAxis ? timeAxisMaker : sampleAxisMaker).createObject(null)
            xAxisIsTime = timeAxis
        }
        removeAllSeries()
        series = []
        seriesTracks = []
        // Nothing to ask for: shown as it is.
        if (!backend || !measurement || device === "") {
            fitted = true
            return
        }
        var made = []
        var madeTracks = []
        var units = []
        for (var i = 0; i < tracks.length; ++i) {
            if (!measurement.hasDeviceTrack(device, tracks[i]))
                continue
            var name = helper ? helper.trackLabelFromID(tracks[i]) : String(tracks[i])
            var type = area ? ChartView.SeriesTypeArea : ChartView.SeriesTypeLine
            var s = null
            if (previous && previous !== xAxis && made.length === 0) {
                // A chart keeps an axis until the last series leaves it: the first series takes the
                // old one and moves to the new, and the chart lets the old one go.
                s = chart.createSeries(type, name, previous, axisY)
                chart.setAxisX(xAxis, s)
            } else {
                s = chart.createSeries(type, name, xAxis, axisY)
            }
            // Lines go to the graphics card where there is one: painted on this thread, the lines of
            // a long recording take longer than the rest of the page. An area's edge cannot.
            if (!area && chart.GraphicsInfo.api === GraphicsInfo.OpenGL)
                s.useOpenGL = true
            made.push(area ? s.upperSeries : s)
            madeTracks.push(tracks[i])
            var unit = backend.axisUnit(tracks[i])
            if (unit !== "" && units.indexOf(unit) < 0)
                units.push(unit)
        }
        series = made
        seriesTracks = madeTracks
        axisY.titleText = units.join(", ")
        fitWhenDone = true
        note("chart: series made: end")
        request(-1, -1)
    }

    // Asks for the samples first .. last of every series (-1, -1: the whole track), gathered in the
    // plot area's pixel columns; sent once the layout in progress is done.
    function request(first, last) {
        if (series.length === 0) {
            fitted = true
            return
        }
        pending = []
        asked = { first: first, last: last, columns: 0 }
        fitXAhead()
        if (!sendAhead())
            Qt.callLater(sendAsked)
    }

    // Sends the first load's request before the chart has been laid out, laid out at once at the size
    // its page will give it, and hands its points over once they come within a moment. False when the
    // chart has been laid out already, or its size is not known yet.
    function sendAhead() {
        if (!asked || asked.columns !== 0 || fitted || aheadSize.width < 1 || aheadSize.height < 1)
            return false
        note("chart: laid out ahead")
        width = aheadSize.width
        height = aheadSize.height
        if (!backend.layOutChart(chart) || plotArea.width <= 1)
            return false
        sendAsked()
        if (asked.columns === 0)
            return false
        asked = { first: asked.first, last: asked.last, columns: asked.columns, aheadWidth: width }
        backend.handOverLinesWithin(firstLoadWait)
        return true
    }

    // The request waiting for the layout: its range, whether that is the whole track, and the first
    // track's first and last sample numbers.
    function planAsked() {
        var track = seriesTracks[0]
        var plan = { first: asked.first, last: asked.last, lowest: measurement.getMinSample(track),
                     highest: measurement.getMaxSample(track) }
        plan.whole = plan.first < 0 || (plan.first <= plan.lowest && plan.last >= plan.highest)
        return plan
    }

    // Sends the request waiting for the layout, once the plot area has its width.
    function sendAsked() {
        if (!asked || asked.columns !== 0 || plotArea.width <= 1)
            return
        fitXAhead()
        var plan = planAsked()
        var first = plan.first
        var last = plan.last
        var whole = plan.whole
        var columns = Request.columnsOf(plotArea.width)
        var out = []
        for (var i = 0; i < series.length; ++i) {
            var params = Request.make(backend, measurement, device, seriesTracks[i])
            params.series2D = [series[i]]
            params.correctGapsAfterSecs = gapSeconds
            params.gapCorrectionValue = 0
            params.xAxisTimeFormat = timeAxis
            params.columns = columns
            if (!whole) {
                params.rangeLeft = Math.max(0, first)
                params.rangeRight = Math.max(0, last)
            }
            out.push(params)
        }
        pending = out
        asked = { first: first, last: last, columns: columns }
        gathered = null
        note("chart: laid out, " + columns + " columns asked for")
        for (var k = 0; k < out.length; ++k)
            backend.updateXYParallel(out[k])
    }

    function answered(params, bounds, points) {
        var at = pending.indexOf(params)
        if (at < 0)
            return
        if (points > 0)
            gathered = Request.unite(gathered, bounds)
        var left = pending.slice()
        left.splice(at, 1)
        pending = left
        if (left.length === 0 && fitWhenDone) {
            note("chart: fitting the axes")
            fitAxes(gathered)
        }
        if (left.length === 0 && !fitted) {
            // Shown in this step with its image of the fitted axes drawn: its first frame carries
            // the lines under their final axes.
            backend.settleChart(chart)
            fitted = true
            note("chart: shown")
        }
    }

    // Sets the x axis of a load of the whole tracks, while the request waits for the layout, to where
    // their points will lie, from the first track's first sample (and the mark of a gap before it) to
    // its last (and the mark of the recording's end), so that fitting them leaves it as it is: changed
    // before the points come, the axis costs no layout of them.
    function fitXAhead() {
        if (!asked || asked.columns !== 0 || plotArea.width <= 1 || !fitWhenDone || fittingAhead)
            return
        var plan = planAsked()
        if (!plan.whole || plan.highest < plan.lowest)
            return
        var marking = gapSeconds > 0
        var left = xOf(plan.lowest) - (marking && plan.lowest > clockRate() * gapSeconds ? 1 : 0)
        var right = xOf(plan.highest) + (marking ? 1 : 0)
        // The axis's new labels may change the plot area at once.
        fittingAhead = true
        backend.fitAxes(xAxis, null, Qt.rect(left, 0, right - left, 0))
        fittingAhead = false
    }

    // The rate the first track's sample numbers count at, as the back end times them.
    function clockRate() {
        return seriesTracks.length > 0 ? measurement.getSampleClockRate(seriesTracks[0]) : measurement.SamplingRate
    }

    // The x value of a sample number on the axis in use, as the back end gives it.
    function xOf(n) {
        if (!xAxisIsTime)
            return n
        return Math.floor(n * 1000 / Math.max(1, clockRate())) + measurement.StartTime.getTime()
    }

    // Each axis changed in one step: every change lays the series out anew.
    function fitAxes(b) {
        if (b)
            backend.fitAxes(xAxis, axisY, Qt.rect(b.x, b.y, b.width, b.height))
    }

    // Asks for the points of the view the user zoomed to; the axes keep their ranges, the time axis
    // gets the round times of the view as its labels.
    function requestView() {
        if (series.length === 0)
            return
        if (xAxisIsTime)
            backend.fitAxes(xAxis, null, Qt.rect(xAxis.min, 0, xAxis.max - xAxis.min, 0))
        fitWhenDone = false
        request(Math.max(0, sampleAt(xAxis.min)), Math.max(0, sampleAt(xAxis.max)))
    }

    // The sample number of an x value of the axis in use.
    function sampleAt(x) {
        if (!xAxisIsTime)
            return Math.round(x)
        return Math.round((x - measurement.StartTime.getTime()) * clockRate() / 1000)
    }

    antialiasing: true
    legend.alignment: Qt.AlignBottom
    // Never shown with axes that do not fit its points.
    visible: fitted

    Connections {
        target: chart.backend
        function onLineSeriesUpdated(request, bounds, points) { chart.answered(request, bounds, points) }
    }
    // The first frame drawn once shown, in the timing log.
    property bool frameNoted: false
    Connections {
        target: chart.Window.window
        enabled: chart.fitted && !chart.frameNoted
        function onFrameSwapped() {
            chart.frameNoted = true
            chart.note("chart: first frame swapped")
        }
    }
    // The view asked for once the wheel rests.
    Timer {
        id: zoomSettles
        interval: 150
        onTriggered: chart.requestView()
    }
    // The view asked for again, thinned for the new width, once the plot area keeps its size.
    Timer {
        id: resizeSettles
        interval: 200
        onTriggered: {
            if (chart.asked && chart.asked.columns > 0 && Request.resized(chart.asked.columns, chart.plotArea.width))
                chart.request(chart.asked.first, chart.asked.last)
        }
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onWheel: {
            var area = chart.plotArea
            if (wheel.angleDelta.y > 0) {
                var x = Math.min(Math.max(wheel.x, area.x + area.width / 4), area.x + area.width * 3 / 4)
                chart.zoomIn(Qt.rect(x - area.width / 4, area.y, area.width / 2, area.height))
            } else if (wheel.angleDelta.y < 0) {
                chart.zoomOut()
            }
            zoomSettles.restart()
        }
        onDoubleClicked: {
            chart.zoomReset()
            zoomSettles.restart()
        }
    }

    Component {
        id: sampleAxisMaker
        ValueAxis {
            titleText: qsTr("Sample")
            labelFormat: "%d"
        }
    }
    // Milliseconds since the epoch, as the back end gives them with the time format, labelled on round
    // times of day by the back end's fit, each label on its time.
    Component {
        id: timeAxisMaker
        CategoryAxis {
            titleText: qsTr("Time")
            labelsPosition: CategoryAxis.AxisLabelsPositionOnValue
        }
    }
    ValueAxis { id: axisY }

}
