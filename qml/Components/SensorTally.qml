import QtQuick 2.15
import QtQml.Models 2.15

// Counts the rows of a sensor list (devices model roles): how many there are and how many record
// or wait to record. Follows the list as sensors come, go and change state; a null model counts 0.
Item {
    id: tally

    property QtObject model: null
    readonly property int count: rows.count
    property int recording: 0

    function recount() {
        var n = 0
        for (var i = 0; i < rows.count; ++i) {
            var row = rows.objectAt(i)
            if (row && row.busy)
                ++n
        }
        recording = n
    }

    visible: false

    Instantiator {
        id: rows
        model: tally.model
        delegate: QtObject {
            // Waiting for its start time (3) or running (4).
            readonly property bool busy: model.DevState === 3 || model.DevState === 4
            onBusyChanged: tally.recount()
        }
        onObjectAdded: tally.recount()
        onObjectRemoved: tally.recount()
    }
}
