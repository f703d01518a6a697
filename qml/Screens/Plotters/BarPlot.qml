import QtQuick 2.15
import QtCharts 2.15

// Bars of a sensor's scalar track, one a sample; read in this thread (tracks of bars are short).
ChartView {
    id: chart

    property QtObject backend: null
    property QtObject measurement: null
    property string device: ""
    property int track: 0

    function reload() {
        if (!backend || !measurement || device === "")
            return
        backend.updateBarSet(set, measurement.MeasurementIdString, device, track)
        var values = set.values
        var high = 0
        for (var i = 0; i < values.length; ++i)
            high = Math.max(high, values[i])
        axisY.max = high > 0 ? high * 1.1 : 1
    }

    antialiasing: true
    legend.visible: false

    BarSeries {
        axisX: BarCategoryAxis { labelsVisible: false }
        axisY: ValueAxis { id: axisY; min: 0 }
        BarSet {
            id: set
            objectName: "barPlot_set"
            label: helper ? helper.trackLabelFromID(chart.track) : ""
        }
    }

}
