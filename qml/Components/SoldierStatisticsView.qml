import QtQuick 2.15

// The frame of a view of one soldier's statistics in a measurement: the kit and its hip sensor it
// shows, and refresh() called again whenever they change or the view is shown.
Item {
    property var kitModel: null
    property var measurement: null
    property string kitId: ""
    property string hipSerial: ""

    // Reads the view's data again; each view has its own.
    function refresh() {
    }

    // A day key of the statistics (seconds since the epoch) as a date.
    function dateOf(key) {
        return Qt.formatDate(new Date(Number(key) * 1000), helper ? helper.getDateFormat() : "yyyy-MM-dd")
    }

    onKitIdChanged: if (visible) refresh()
    onMeasurementChanged: if (visible) refresh()
    onVisibleChanged: if (visible) refresh()
    Component.onCompleted: if (visible) refresh()
}
