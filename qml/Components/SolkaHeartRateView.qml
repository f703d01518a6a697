import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// One soldier's heart rate: the share of the time in each 5 bpm bin, and the counts of the
// heart-rate zones, over a chosen day or the whole measurement.
SoldierStatisticsView {
    id: view

    // Filled by refresh().
    property var ranges: []
    property var categories: []
    property var shares: []
    property var zones: []
    readonly property bool empty: categories.length === 0

    readonly property real lastSample: 4294967295

    // The days' sample ranges of the daily summary, after the whole measurement.
    function refresh() {
        var summary = kitModel && measurement && kitId !== "" ? kitModel.getActivitiesSummary(measurement, kitId) : {}
        var samples = summary.samples ? summary.samples : {}
        var keys = Object.keys(samples).sort(function (a, b) { return Number(a) - Number(b) })
        var choices = [{ text: qsTr("Whole measurement"), from: 0, to: lastSample }]
        for (var i = 0; i < keys.length; ++i)
            choices.push({ text: dateOf(keys[i]), from: Number(samples[keys[i]].from),
                           to: Number(samples[keys[i]].to) })
        ranges = choices
        rangeChoice.model = choices.map(function (choice) { return choice.text })
        rangeChoice.currentIndex = 0
        refreshRange()
    }

    function refreshRange() {
        var range = ranges[Math.max(0, rangeChoice.currentIndex)]
        var histogram = kitModel && measurement && hipSerial !== ""
                ? kitModel.getHrHistogram(measurement, hipSerial, range.from, range.to) : {}
        if (Object.keys(histogram).length === 0) {
            categories = []
            shares = []
            zones = []
            return
        }
        var names = kitModel.getHrHistogramCategories()
        shares = names.map(function (name) { return 100 * (histogram[name] || 0) })
        categories = names
        var counts = kitModel.getHrZonesHistogram(measurement, kitId, range.from, range.to)
        zones = Object.keys(counts).sort(function (a, b) { return Number(a) - Number(b) }).map(function (zone) {
            return { name: helper ? helper.hrZoneString(Number(zone)) : zone, count: counts[zone] }
        })
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Label {
                text: qsTr("Range")
            }
            ComboBox {
                id: rangeChoice
                objectName: "solkaRangeChoice"
                Layout.preferredWidth: 220
                onActivated: view.refreshRange()
            }
        }

        NoStatisticsText {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: view.empty
        }

        StatisticsBars {
            objectName: "solkaHeartRateBars"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !view.empty
            title: qsTr("Heart rate (bpm), share of the time in %")
            categories: view.categories
            values: view.shares
            labelEvery: 4
            unit: "%"
        }

        Label {
            visible: !view.empty
            text: qsTr("Heart-rate zones (counts)")
            font.bold: true
        }
        Flow {
            Layout.fillWidth: true
            visible: !view.empty
            spacing: 24

            Repeater {
                model: view.zones
                Label {
                    objectName: "solkaZone"
                    text: modelData.name + ": " + modelData.count
                }
            }
        }
    }
}
