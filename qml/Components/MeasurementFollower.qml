import QtQuick 2.15
import QtQuick.Controls 2.15

// Keeps a page on the measurement listed under its id. A reload (after a sync brought a new copy)
// lists new objects and lets the old ones go: `followed` hands the page the one listed now. Once the
// list is whole and lists nothing under the id (deleted, or dropped by the store copy), `gone` is
// sent and the page leaves, with a message that stays until closed.
QtObject {
    id: follower

    // The page that shows the measurement.
    property Item page: null
    // The object the page shows; its id and name are kept when it goes.
    property QtObject measurement: null
    property QtObject model: typeof measurementsModel !== "undefined" ? measurementsModel : null
    property QtObject controller: typeof measurementController !== "undefined" ? measurementController : null
    property string measurementId: ""
    // The label last shown; empty while it had none.
    property string name: ""
    readonly property string goneText: qsTr("The measurement \"%1\" is no longer stored here.")
                                       .arg(name !== "" ? name : measurementId)

    signal followed(QtObject current)
    signal gone()

    readonly property string shownName: measurement && measurement.LabelText !== "-" ? measurement.LabelText : ""
    onShownNameChanged: if (shownName !== "") name = shownName
    // The id never changes for an object: read from each one handed in.
    function takeId() {
        if (measurement)
            measurementId = measurement.MeasurementIdString
    }
    onMeasurementChanged: takeId()
    Component.onCompleted: {
        takeId()
        if (shownName !== "")
            name = shownName
    }

    // The object listed under the id, once it differs from the one shown. While the list is read
    // again it may lack the measurement for a moment: only a whole list says it is gone.
    function check(whole) {
        if (!model || measurementId === "")
            return
        var current = model.getByIdString(measurementId)
        if (current) {
            if (current !== measurement)
                followed(current)
            return
        }
        if (!whole)
            return
        gone()
        var window = page ? page.ApplicationWindow.window : null
        if (window && window.leaveMeasurement)
            window.leaveMeasurement(measurementId, goneText)
    }

    // Checked once the changes of this evaluation are in; whether one of them made the list whole.
    property bool wholeAfter: false
    function checkSoon(whole) {
        wholeAfter = wholeAfter || whole
        settle.restart()
    }
    property Timer settle: Timer {
        interval: 0
        onTriggered: {
            var whole = follower.wholeAfter
            follower.wholeAfter = false
            follower.check(whole)
        }
    }
    property Connections modelChanges: Connections {
        target: follower.model
        function onRowsInserted() { follower.checkSoon(false) }
        function onModelReset() { follower.checkSoon(false) }
    }
    // Sent once a reload's list is whole and after a delete.
    property Connections listWhole: Connections {
        target: follower.controller
        function onMeasurementsChanged() { follower.checkSoon(true) }
    }
}
