import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "durations.js" as Durations

// The progress of the downloads from the sensors as the upload controller reports them: text,
// percent, speed, the amount downloaded so far and the time left, and Cancel. Opened by the first
// report below 1; the closing report of the batch ("all downloads done", a failure, or nothing to
// download) stays readable, with Close, until the user closes it or leaves the page.
Pane {
    id: bar

    objectName: "downloadBar"
    property string text: ""
    property real progress: 0
    property real speed: 0
    // A download runs.
    property bool active: false
    // The closing report is shown; `succeeded` tells how the batch ended.
    property bool finished: false
    property bool succeeded: false
    // Kilobytes received so far, as the upload controller counts the flash pages of the batch.
    property real downloadedKb: 0
    property real startedAt: 0
    // Seconds the download is likely to take still; -1 while it cannot be told.
    property real secondsLeft: -1
    readonly property string percentText: Math.round(progress * 100) + " %"
    readonly property string speedText: qsTr("%1 kB/s").arg(Math.round(speed))
    readonly property string amountText: downloadedKb >= 1024 ? qsTr("%1 MB").arg((downloadedKb / 1024).toFixed(1))
                                                             : qsTr("%1 kB").arg(Math.round(downloadedKb))
    readonly property string timeLeftText: secondsLeft < 0 ? "" : qsTr("%1 left").arg(Durations.text(secondsLeft))

    signal cancelRequested()
    // The closing report arrived: ok when every download of the batch ended well.
    signal reportArrived(bool ok, string text)

    // Takes one report of the hub: below 1 while running, 1 at a good end, negative at a failed one.
    function report(info, value, kbPerSecond) {
        var now = Date.now()
        downloadedKb = uploadController ? uploadController.batchBytes() / 1024 : 0
        if (value >= 0 && value < 1) {
            if (!active) {
                startedAt = now
                secondsLeft = -1
                finished = false
            }
            text = info
            speed = kbPerSecond
            progress = value
            var elapsed = (now - startedAt) / 1000
            secondsLeft = value > 0.02 && elapsed > 1 ? elapsed * (1 - value) / value : -1
            active = true
            return
        }
        text = info
        speed = kbPerSecond
        succeeded = value >= 1
        if (succeeded)
            progress = 1
        secondsLeft = -1
        active = false
        finished = true
        reportArrived(succeeded, info)
    }

    function dismiss() {
        finished = false
    }

    visible: active || finished
    Layout.fillWidth: true
    Material.elevation: 2
    padding: 12

    Connections {
        target: notificationHub
        function onProgressUpload(InfoString, Progress, speed) { bar.report(InfoString, Progress, speed) }
    }

    RowLayout {
        width: parent.width
        spacing: 12
        Label {
            objectName: "downloadBar_text"
            text: bar.text
            color: bar.finished && !bar.succeeded ? "#B71C1C" : Material.foreground
            font.bold: bar.finished
            elide: bar.finished ? Text.ElideNone : Text.ElideRight
            wrapMode: bar.finished ? Text.WordWrap : Text.NoWrap
            Layout.preferredWidth: bar.finished ? -1 : 180
            Layout.fillWidth: bar.finished
        }
        ProgressBar {
            visible: bar.active
            value: bar.progress
            Layout.fillWidth: true
        }
        Label {
            objectName: "downloadBar_percent"
            visible: bar.active || bar.succeeded
            text: bar.percentText
        }
        Label {
            objectName: "downloadBar_amount"
            text: bar.amountText
            color: Material.hintTextColor
        }
        Label {
            objectName: "downloadBar_speed"
            visible: bar.active
            text: bar.speedText
            color: Material.hintTextColor
        }
        Label {
            objectName: "downloadBar_timeLeft"
            visible: bar.active && text !== ""
            text: bar.timeLeftText
            color: Material.hintTextColor
        }
        Button {
            objectName: "downloadBar_cancel"
            visible: bar.active
            text: qsTr("Cancel")
            onClicked: bar.cancelRequested()
        }
        Button {
            objectName: "downloadBar_close"
            visible: bar.finished
            flat: true
            text: qsTr("Close")
            onClicked: bar.dismiss()
        }
    }
}
