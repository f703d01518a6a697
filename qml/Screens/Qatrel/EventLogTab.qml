import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "../../Components"

// The sensors' event logs: read them from every connected sensor and show their entries, or delete
// them there after asking; says how each sensor's read or delete ended. The sensors and the
// measurements below.
ColumnLayout {
    id: tab

    property QtObject setup: null
    // The sensors whose read or delete has not ended yet.
    property int pending: 0
    // What the last action came to, one line per sensor.
    property var outcomes: []

    function begin(asked, deleting) {
        entries.clear()
        outcomes = []
        pending = asked
        if (asked === 0)
            outcomes = [qsTr("No sensor is online: connect a sensor to %1 its event log.")
                        .arg(deleting ? qsTr("delete") : qsTr("read"))]
    }

    spacing: 12

    Connections {
        target: tab.setup
        ignoreUnknownSignals: true
        function onEventLogEntry(deviceSerial, entry) {
            entries.append({ "serial": deviceSerial, "entry": entry })
        }
        function onEventLogEnded(deviceSerial, deleted, ok) {
            var text
            if (!ok)
                text = deleted ? qsTr("Sensor %1: the event log could not be deleted.")
                               : qsTr("Sensor %1: the event log could not be read.")
            else if (deleted)
                text = qsTr("Sensor %1: event log deleted.")
            else
                text = qsTr("Sensor %1: event log read, %2 entries.")
            text = text.arg(deviceSerial)
            if (ok && !deleted) {
                var count = 0
                for (var i = 0; i < entries.count; ++i) {
                    if (entries.get(i).serial === deviceSerial)
                        ++count
                }
                text = text.arg(count)
            }
            tab.outcomes = tab.outcomes.concat([text])
            tab.pending = Math.max(0, tab.pending - 1)
        }
    }

    ListModel { id: entries }

    Section {
        title: qsTr("Event Log")
        Label {
            text: qsTr("Reads the event log of every connected sensor, or deletes it on the sensors.")
            color: Material.hintTextColor
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        RowLayout {
            Button {
                objectName: "eventLog_upload"
                text: qsTr("Upload event log")
                enabled: tab.setup !== null && tab.pending === 0
                onClicked: tab.begin(tab.setup.requestEventLog(), false)
            }
            Button {
                objectName: "eventLog_delete"
                text: qsTr("Delete event log")
                enabled: tab.setup !== null && tab.pending === 0
                onClicked: confirmDelete.open()
            }
            BusyIndicator {
                objectName: "eventLog_busy"
                running: tab.pending > 0
                visible: running
                Layout.preferredHeight: 36
                Layout.preferredWidth: 36
            }
        }
        Label {
            objectName: "eventLog_outcome"
            text: tab.outcomes.join("\n")
            visible: text !== ""
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        ListView {
            objectName: "eventLog_entries"
            model: entries
            visible: count > 0
            clip: true
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 200)
            delegate: Label {
                objectName: "eventLog_entry_" + index
                text: serial + ":  " + entry
            }
            ScrollBar.vertical: ScrollBar {}
        }
    }
    RowLayout {
        spacing: 12
        Layout.fillWidth: true
        Layout.fillHeight: true
        SensorPanel {}
        MeasurementPanel { recordingDialog: Component { PlainRecordingDialog {} } }
    }

    ConfirmDialog {
        id: confirmDelete
        objectName: "eventLog_confirmDelete"
        title: qsTr("Delete event log")
        text: qsTr("Delete the event log on every connected sensor? The entries cannot be read again.")
        confirmText: qsTr("Delete")
        onAccepted: tab.begin(tab.setup.deleteEventLog(), true)
    }
}
