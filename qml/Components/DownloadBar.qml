import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// The progress of the downloads from the sensors: text, percent and speed as the upload controller
// reports them, and Cancel. Opened by the first report below 1, closed by the closing report of the
// batch ("all uploads done", a failure, or nothing to download).
Pane {
    id: bar

    objectName: "downloadBar"
    property string text: ""
    property real progress: 0
    property real speed: 0
    property bool active: false
    readonly property string percentText: Math.round(progress * 100) + " %"
    readonly property string speedText: qsTr("%1 kB/s").arg(Math.round(speed))

    signal cancelRequested()

    visible: active
    Layout.fillWidth: true
    Material.elevation: 2
    padding: 12

    Connections {
        target: notificationHub
        function onProgressUpload(InfoString, Progress, speed) {
            bar.text = InfoString
            bar.speed = speed
            if (Progress >= 0 && Progress < 1) {
                bar.progress = Progress
                bar.active = true
            } else {
                bar.active = false
            }
        }
    }

    RowLayout {
        width: parent.width
        spacing: 12
        Label {
            objectName: "downloadBar_text"
            text: bar.text
            elide: Text.ElideRight
            Layout.preferredWidth: 180
        }
        ProgressBar {
            value: bar.progress
            Layout.fillWidth: true
        }
        Label {
            objectName: "downloadBar_percent"
            text: bar.percentText
        }
        Label {
            objectName: "downloadBar_speed"
            text: bar.speedText
            color: Material.hintTextColor
        }
        Button {
            objectName: "downloadBar_cancel"
            text: qsTr("Cancel")
            onClicked: bar.cancelRequested()
        }
    }
}
