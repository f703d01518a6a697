import QtQuick 2.15
import QtQuick.Controls 2.15

// Measurements stored on the host, newest first (the model keeps that order).
ListPanel {
    id: panel
    title: qsTr("Measurements")
    emptyText: qsTr("No measurements")
    emptyHint: qsTr("Recordings downloaded from the sensors appear here, newest first.")
    model: measurementsModel

    function durationText(seconds) {
        if (!seconds)
            return ""
        var s = Math.round(seconds)
        var h = Math.floor(s / 3600)
        var m = Math.floor((s % 3600) / 60)
        return (h > 0 ? h + " h " : "") + m + " min " + (s % 60) + " s"
    }

    delegate: TwoLineDelegate {
        title: model.LabelText ? model.LabelText : "-"
        detail: (model.StartTime ? Qt.formatDateTime(model.StartTime, "yyyy-MM-dd hh:mm") : "")
                + (model.NumberOfDevices ? "  ·  " + qsTr("%n sensor(s)", "", model.NumberOfDevices) : "")
        trailing: panel.durationText(model.Duration)
    }
}
