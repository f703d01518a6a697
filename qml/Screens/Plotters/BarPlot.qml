import QtQuick 2.15
import QtCharts 2.15

// Bars of a sensor's scalar track, one a sample, numbered from 1 along the x axis; read in this
// thread (tracks of bars are short). The axes carry the titles the plot table gives them.
ChartView {
    id: chart

    property QtObject backend: null
    property QtObject measurement: null
    property string device: ""
    property int track: 0
    // The x and y axis titles.
    property var axes: []

    function reload() {
        if (!backend || !measurement || device === "")
            return
        backend.updateBarSet(set, measurement.MeasurementIdString, device, track)
        var values = set.values
        var high = 0
        var numbers = []
        for (var i = 0; i < values.length; ++i) {
            high = Math.max(high, values[i])
            numbers.push(String(i + 1))
        }
        axisX.categories = numbers
        // Every bar's number would crowd the axis: a few of them are enough to count by.
        axisX.labelsVisible = values.length <= 40
        axisY.max = high > 0 ? high * 1.1 : 1
    }

    antialiasing: true
    legend.visible: false

    BarSeries {
        axisX: BarCategoryAxis {
            id: axisX
            objectName: "barPlot_axisX"
            titleText: chart.axes.length > 0 ? chart.axes[0] : ""
        }
        axisY: ValueAxis {
            id: axisY
            objectName: "barPlot_axisY"
            min: 0
            titleText: chart.axes.length > 1 ? chart.axes[1] : ""
        }
        BarSet {
            id: set
            objectName: "barPlot_set"
            label: helper ? helper.trackLabelFromID(chart.track) : ""
        }
    }
}
