import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// One soldier's days: a table with a column per day and the totals, a row per daily statistic and
// the day's heart-rate minimum and maximum; after it (below, or beside it in a wide window) the
// hourly distance, valid heart-rate ratio and activity ratio of a chosen day or of the average day.
SoldierStatisticsView {
    id: view

    // Filled by refresh().
    property var summary: ({})
    property var days: []
    property var cells: []
    property var hours: ({})
    readonly property bool empty: days.length === 0
    readonly property var hourKeys: ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13",
                                     "14", "15", "16", "17", "18", "19", "20", "21", "22", "23"]

    function shortNumber(value) {
        var n = Number(value)
        return isNaN(n) ? String(value) : String(Math.round(n * 10) / 10)
    }

    // Heart rates in whole beats per minute.
    function bpm(value) {
        var n = Number(value)
        return value === undefined || value === "" || isNaN(n) ? "" : String(Math.round(n))
    }

    function refresh() {
        summary = kitModel && measurement && kitId !== "" ? kitModel.getActivitiesSummary(measurement, kitId) : {}
        var data = summary.data ? summary.data : {}
        days = Object.keys(data).filter(function (key) { return key !== "totals" })
                                .sort(function (a, b) { return Number(a) - Number(b) })
        var labels = summary.labels ? summary.labels : {}
        var units = summary.units ? summary.units : {}
        var extremes = summary.hrMinMax ? summary.hrMinMax : {}
        var table = [{ text: "", header: true }]
        for (var d = 0; d < days.length; ++d)
            table.push({ text: dateOf(days[d]), header: true, day: true })
        table.push({ text: qsTr("Total"), header: true })
        var columns = Object.keys(labels).sort(function (a, b) { return Number(a) - Number(b) })
        for (var c = 0; c < columns.length; ++c) {
            var unit = units[columns[c]] ? units[columns[c]] : ""
            table.push({ text: unit !== "" && unit !== "-" ? labels[columns[c]] + " (" + unit + ")" : labels[columns[c]],
                         header: true })
            for (d = 0; d < days.length; ++d)
                table.push({ text: shortNumber(data[days[d]][columns[c]]) })
            table.push({ text: shortNumber(data.totals ? data.totals[columns[c]] : 0) })
        }
        var limits = [["min", qsTr("Heart rate minimum (bpm)")], ["max", qsTr("Heart rate maximum (bpm)")]]
        for (var l = 0; l < limits.length; ++l) {
            table.push({ text: limits[l][1], header: true })
            for (d = 0; d < days.length; ++d)
                table.push({ text: extremes[days[d]] ? bpm(extremes[days[d]][limits[l][0]]) : "" })
            table.push({ text: extremes.totals ? bpm(extremes.totals[limits[l][0]]) : "" })
        }
        cells = empty ? [] : table
        dayChoice.model = [qsTr("Average day")].concat(days.map(dateOf))
        dayChoice.currentIndex = 0
        refreshHours()
    }

    // Day 0 is the average day, day n the n-th day of the measurement.
    function refreshHours() {
        hours = !empty && hipSerial !== "" ? kitModel.getDistanceHours(measurement, hipSerial, dayChoice.currentIndex)
                                           : {}
    }

    function hourValues(name) {
        var object = hours[name] ? hours[name] : {}
        return hourKeys.map(function (key) { return object[key] !== undefined ? object[key] : 0 })
    }

    NoStatisticsText {
        anchors.centerIn: parent
        width: parent.width - 48
        visible: view.empty
    }

    ScrollView {
        anchors.fill: parent
        visible: !view.empty
        clip: true
        contentWidth: Math.max(availableWidth, table.implicitWidth + 32)

        GridLayout {
            id: layout
            readonly property bool wide: view.width > table.implicitWidth + 560
            width: Math.max(parent.width, table.implicitWidth + 32)
            columns: wide ? 2 : 1
            rowSpacing: 12
            columnSpacing: 12

            Grid {
                id: table
                objectName: "solkaDailyTable"
                Layout.margins: 16
                columns: view.days.length + 2
                columnSpacing: 16
                rowSpacing: 4
                Layout.alignment: Qt.AlignTop

                Repeater {
                    model: view.cells
                    Label {
                        objectName: modelData.day ? "solkaDayColumn" : ""
                        readonly property bool rowHeader: index % (view.days.length + 2) === 0
                        // A positioner leaves out items of no width: an empty cell keeps its place. A
                        // row's name with its unit wraps, so that the hours fit beside the table.
                        width: Math.max(1, rowHeader ? Math.min(implicitWidth, 200) : implicitWidth)
                        wrapMode: rowHeader ? Text.WordWrap : Text.NoWrap
                        text: modelData.text
                        font.bold: modelData.header === true && index < view.days.length + 2
                        color: modelData.header === true && rowHeader ? Material.hintTextColor : Material.foreground
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: layout.wide ? 16 : 0
                spacing: 12

                RowLayout {
                    Layout.leftMargin: 16
                    Label {
                        text: qsTr("Hours of")
                    }
                    ComboBox {
                        id: dayChoice
                        objectName: "solkaDayChoice"
                        Layout.preferredWidth: 200
                        onActivated: view.refreshHours()
                    }
                }

                StatisticsBars {
                    objectName: "solkaDistanceBars"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    title: qsTr("Distance per hour (m)")
                    categories: view.hourKeys
                    values: view.hourValues("distances")
                    labelEvery: 3
                    decimals: 0
                    unit: "m"
                }
                StatisticsBars {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    title: qsTr("Valid heart-rate ratio per hour")
                    categories: view.hourKeys
                    values: view.hourValues("hrValidRatio")
                    maximum: 1
                    labelEvery: 3
                    decimals: 2
                }
                StatisticsBars {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 16
                    title: qsTr("Activity ratio per hour")
                    categories: view.hourKeys
                    values: view.hourValues("activityRatio")
                    maximum: 1
                    labelEvery: 3
                    decimals: 2
                }
            }
        }
    }
}
