import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A titled bar chart of plain Qt Quick items: one bar per category, scaled to the largest value
// (or to `maximum` when it is set), with the scale's top, middle and zero written beside the bars and
// each bar's value shown as its tooltip text.
Item {
    id: chart

    property string title: ""
    property var categories: []
    property var values: []
    // 0: scale to the largest value.
    property real maximum: 0
    // Every how many categories a label is written under the bars.
    property int labelEvery: 1
    property int decimals: 1
    property string unit: ""

    readonly property real scaleTop: {
        if (maximum > 0)
            return maximum
        var top = 0
        for (var i = 0; i < values.length; ++i)
            top = Math.max(top, Number(values[i]) || 0)
        return top > 0 ? top : 1
    }

    // A value of the scale as written beside the bars.
    function scaleText(value) {
        return Number(value).toFixed(chart.decimals) + (chart.unit !== "" ? " " + chart.unit : "")
    }

    implicitHeight: 180
    implicitWidth: 480

    Label {
        id: heading
        text: chart.title
        font.bold: true
    }

    // The scale: top, middle and zero, level with the bars' heights (the category labels take the
    // last line).
    Item {
        id: scale
        anchors.top: heading.bottom
        anchors.topMargin: 6
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        width: Math.max(topValue.implicitWidth, middleValue.implicitWidth, zeroValue.implicitWidth) + 4
        readonly property real barsHeight: height - 16

        Label {
            id: topValue
            objectName: "statisticsBars_top"
            anchors.right: parent.right
            anchors.rightMargin: 4
            y: -height / 2
            text: chart.scaleText(chart.scaleTop)
            font.pixelSize: 10
        }
        Label {
            id: middleValue
            objectName: "statisticsBars_middle"
            anchors.right: parent.right
            anchors.rightMargin: 4
            y: scale.barsHeight / 2 - height / 2
            text: chart.scaleText(chart.scaleTop / 2)
            font.pixelSize: 10
        }
        Label {
            id: zeroValue
            objectName: "statisticsBars_zero"
            anchors.right: parent.right
            anchors.rightMargin: 4
            y: scale.barsHeight - height / 2
            text: chart.scaleText(0)
            font.pixelSize: 10
        }
    }

    Row {
        id: bars
        anchors.top: heading.bottom
        anchors.topMargin: 6
        anchors.left: scale.right
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        spacing: 2

        Repeater {
            model: chart.categories.length

            Item {
                readonly property real value: Number(chart.values[index]) || 0
                width: Math.max(4, (bars.width - bars.spacing * (chart.categories.length - 1))
                                   / Math.max(1, chart.categories.length))
                height: bars.height

                Rectangle {
                    objectName: "statisticsBar"
                    anchors.bottom: axisLabel.top
                    anchors.bottomMargin: 2
                    width: parent.width
                    height: Math.max(0, Math.min(1, parent.value / chart.scaleTop))
                            * (parent.height - axisLabel.height - 2)
                    color: Material.color(Material.Teal)
                    ToolTip.visible: barArea.containsMouse
                    ToolTip.text: chart.categories[index] + ": " + parent.value.toFixed(chart.decimals)
                                  + (chart.unit !== "" ? " " + chart.unit : "")

                    MouseArea {
                        id: barArea
                        anchors.fill: parent
                        hoverEnabled: true
                    }
                }
                Label {
                    id: axisLabel
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: index % chart.labelEvery === 0 ? chart.categories[index] : ""
                    font.pixelSize: 10
                }
            }
        }
    }
}
