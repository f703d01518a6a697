import QtQuick 2.15
import QtCharts 2.15
import "plotrequest.js" as Request

// A pie of a sensor's map track (how often each tag occurs), filled on the back end's pool.
ChartView {
    id: chart

    property QtObject backend: null
    property QtObject measurement: null
    property string device: ""
    property int track: 0

    function reload() {
        pie.clear()
        if (!backend || !measurement || device === "")
            return
        var params = Request.make(backend, measurement, device, track)
        params.seriesPie = pie
        backend.updatePieSeriesParallel(params)
    }

    antialiasing: true
    legend.alignment: Qt.AlignRight

    PieSeries {
        id: pie
        objectName: "piePlot_series"
        onCountChanged: {
            for (var i = 0; i < count; ++i)
                at(i).labelVisible = true
        }
    }

}
