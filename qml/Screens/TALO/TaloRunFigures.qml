import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "../../Components"

// The running figures of one kit of a processed run: its filtered stride rate and flight time, and
// the averages per split section. Items are named "taloFigures_<what>".
ColumnLayout {
    id: figures

    // getRunningFigures() and getSplitBasedModels() of the kit model for this kit.
    property var running: ({})
    property var splits: ({})

    readonly property var sections: splits && splits.gct ? JSON.parse(splits.gct) : []
    readonly property var steps: splits && splits.steps ? JSON.parse(splits.steps) : []

    function number(value, decimals) {
        return Number(value).toLocaleString(Qt.locale(), "f", decimals)
    }
    function figure(entry, unit, decimals) {
        return entry ? qsTr("%1 %2, mean of %3 values").arg(number(entry.mean, decimals)).arg(unit).arg(entry.samples)
                     : ""
    }

    Layout.fillWidth: true
    Layout.leftMargin: 16
    spacing: 2

    Label {
        objectName: "taloFigures_none"
        visible: !running.strideRate && !running.flightTime
        text: qsTr("No stride rate or flight time yet: press Process")
        color: Material.hintTextColor
        font.italic: true
    }
    InfoRow {
        objectName: "taloFigures_strideRate"
        visible: !!running.strideRate
        name: qsTr("Stride rate")
        value: figure(running.strideRate, qsTr("1/s"), 2)
    }
    InfoRow {
        objectName: "taloFigures_flightTime"
        visible: !!running.flightTime
        name: qsTr("Flight time")
        value: figure(running.flightTime, qsTr("ms"), 0)
    }
    Label {
        objectName: "taloFigures_noSplits"
        visible: (!!running.strideRate || !!running.flightTime) && sections.length === 0
        text: qsTr("No split averages: the run has fewer than two split tags")
        color: Material.hintTextColor
        font.italic: true
    }
    Repeater {
        model: figures.sections
        delegate: InfoRow {
            objectName: "taloFigures_split_" + index
            name: modelData.LabelText || ""
            value: modelData.Both === undefined ? ""
                : qsTr("contact %1 ms (left %2 ms, right %3 ms), %4 steps at %5 1/s")
                      .arg(figures.number(modelData.Both, 0)).arg(figures.number(modelData.Left, 0))
                      .arg(figures.number(modelData.Right, 0))
                      .arg(figures.number(figures.steps[index] ? figures.steps[index].Steps : 0, 0))
                      .arg(figures.number(figures.steps[index] ? figures.steps[index].Rate : 0, 2))
        }
    }
}
