import QtQuick 2.15
import QtQuick.Controls 2.15
import "durations.js" as Durations

// Measurements stored on the host, newest first (the model keeps that order). A row opens the
// measurement's page; "New recording" opens the edition's recording dialogue when it has one.
ListPanel {
    id: panel
    objectName: "measurementPanel"
    title: qsTr("Measurements")
    emptyText: qsTr("No measurements")
    emptyHint: qsTr("Recordings downloaded from the sensors appear here, newest first.")
    model: measurementsModel

    // The edition's recording dialogue (a Dialog component), made on first use; none: no button.
    property Component recordingDialog: null


    Button {
        objectName: "measurementPanel_newRecording"
        text: qsTr("New recording")
        flat: true
        visible: panel.recordingDialog !== null
        // Making the dialogue takes a while the first time: the busy mark shows meanwhile.
        onClicked: {
            var window = ApplicationWindow.window
            if (window)
                window.whileBusy(function () { window.openDialog(panel.recordingDialog) })
        }
    }

    delegate: TwoLineDelegate {
        objectName: "measurementRow_" + (model.MeasurementID ? model.MeasurementID : "")
        title: model.LabelText ? model.LabelText : "-"
        detail: [model.StartTime ? Qt.formatDateTime(model.StartTime, "yyyy-MM-dd hh:mm") : "",
                 model.NumberOfDevices === 1 ? qsTr("1 sensor")
                 : model.NumberOfDevices > 1 ? qsTr("%1 sensors").arg(model.NumberOfDevices) : ""]
                .filter(function(part) { return part !== "" }).join("  ·  ")
        trailing: model.Duration ? Durations.text(model.Duration) : ""
        onClicked: {
            var measurement = measurementsModel && model.MeasurementID
                    ? measurementsModel.getByIdString(model.MeasurementID) : null
            // Its page may take a while to read what is stored: a busy mark shows the wait.
            var window = ApplicationWindow.window
            if (measurement && window)
                window.whileBusy(function() { window.openPage("MeasurementPage.qml", { measurement: measurement }) })
        }
    }
}
