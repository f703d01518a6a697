import QtQuick 2.15
import QtQuick.Window 2.15
import QtCharts 2.15

// The baseline of the plot benchmark: a bare chart of three line series, filled from C++ with one
// replace() a series and its axes set to the points' bounds.
Window {
    width: 1200
    height: 640
    visible: true

    ChartView {
        objectName: "baselineChart"
        anchors.fill: parent
        antialiasing: true
        legend.alignment: Qt.AlignBottom
        property var lines: [line0, line1, line2]
        property QtObject xAxis: axisX
        property QtObject yAxis: axisY

        ValueAxis { id: axisX }
        ValueAxis { id: axisY }
        LineSeries { id: line0; axisX: axisX; axisY: axisY }
        LineSeries { id: line1; axisX: axisX; axisY: axisY }
        LineSeries { id: line2; axisX: axisX; axisY: axisY }
    }
}
