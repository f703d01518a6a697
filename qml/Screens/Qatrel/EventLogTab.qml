import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "../../Components"

// The sensors' event logs: read them from every connected sensor, or delete them there; the
// sensors and the measurements below.
ColumnLayout {
    id: tab

    property QtObject setup: null

    spacing: 12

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
                enabled: tab.setup !== null
                onClicked: tab.setup.requestEventLog()
            }
            Button {
                objectName: "eventLog_delete"
                text: qsTr("Delete event log")
                enabled: tab.setup !== null
                onClicked: tab.setup.deleteEventLog()
            }
        }
    }
    RowLayout {
        spacing: 12
        Layout.fillWidth: true
        Layout.fillHeight: true
        SensorPanel {}
        MeasurementPanel { recordingDialog: Component { PlainRecordingDialog {} } }
    }
}
