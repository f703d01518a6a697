import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// Progress of long work and the latest message, both fed by the notification hub.
// Progress 1 closes the bar, -1 keeps the text open as an error, -2 reports a failure, 2 means busy.
Pane {
    id: bar

    property QtObject hub: null
    // The page shown has a download bar of its own: the downloads' reports are left to it.
    property bool downloadsShownElsewhere: false
    property string progressText: ""
    property real progressValue: 0
    property bool busy: false
    property bool progressVisible: false
    property string messageText: ""
    // "info", "warning" or "error"; warnings and errors say that something could not be done, and
    // stay until closed.
    property string messageKind: "info"

    function showProgress(text, value) {
        if (value === 1) {
            progressVisible = false
            return
        }
        if (value === -1) {
            progressVisible = false
            showMessage(text, "error")
            return
        }
        if (value === -2) {
            progressVisible = false
            showMessage(text !== "" ? text : qsTr("The operation failed."), "error")
            return
        }
        progressText = text
        busy = value === 2 || isNaN(value)
        progressValue = busy ? 0 : Math.max(0, Math.min(1, value))
        progressVisible = true
    }

    function showMessage(text, kind) {
        messageText = text
        messageKind = kind
        if (kind === "info")
            hideTimer.restart()
        else
            hideTimer.stop()
    }

    // One line of the bar: the progress and a one-line message are each this tall.
    readonly property real lineHeight: 28

    // The bar keeps its place and its height while work starts and ends: the progress line is held
    // empty while nothing is shown, and a message alone takes its place. So the page above is not
    // resized then, and its shadows need not be drawn anew. Only a message beside running work, or
    // one of several lines, makes the bar taller.
    padding: 8
    Material.elevation: 4

    Timer {
        id: hideTimer
        objectName: "statusBarHideTimer"
        interval: 6000
        onTriggered: bar.messageText = ""
    }

    Connections {
        target: bar.hub
        function onProgressRecord(InfoString, Progress) { bar.showProgress(InfoString, Progress) }
        function onProgressConfig(InfoString, Progress) { bar.showProgress(InfoString, Progress) }
        function onProgressConnection(InfoString, Progress) { bar.showProgress(InfoString, Progress) }
        // File work reports -1 while it cannot tell how far it is ("Initializing...", "Importing...").
        function onProgressIO(InfoString, Progress) { bar.showProgress(InfoString, Progress === -1 ? 2 : Progress) }
        function onProgressUpload(InfoString, Progress, speed) {
            if (!bar.downloadsShownElsewhere)
                bar.showProgress(InfoString, Progress)
            else if (bar.progressVisible && bar.progressText === InfoString)
                bar.progressVisible = false
        }
        // Processing ends with its text: "All processings done" (1) or "All processings aborted" (-1);
        // an end that names what could not be done follows as a warning.
        function onProgressProcess(InfoString, Progress) {
            bar.showProgress(InfoString, Progress)
            if (Progress === 1)
                bar.showMessage(InfoString, "info")
        }
        function onProgressFwUpdate(InfoString, Progress, devices) { bar.showProgress(InfoString, Progress) }
        function onInfo(InfoString) { bar.showMessage(InfoString, "info") }
        function onWarning(InfoString) { bar.showMessage(InfoString, "warning") }
        function onError(InfoString) { bar.showMessage(InfoString, "error") }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        RowLayout {
            // Held empty while nothing is shown; a message alone takes its place.
            visible: bar.progressVisible || bar.messageText === ""
            opacity: bar.progressVisible ? 1 : 0
            Layout.fillWidth: true
            Layout.preferredHeight: bar.lineHeight
            spacing: 12
            Label {
                text: bar.progressText
                elide: Text.ElideRight
                Layout.maximumWidth: bar.width * 0.4
            }
            ProgressBar {
                Layout.fillWidth: true
                value: bar.progressValue
                indeterminate: bar.busy && bar.progressVisible
            }
        }

        Rectangle {
            visible: bar.messageText !== ""
            Layout.fillWidth: true
            implicitHeight: Math.max(bar.lineHeight, messageRow.implicitHeight)
            radius: 4
            color: bar.messageKind === "error" ? "#FFEBEE"
                 : bar.messageKind === "warning" ? "#FFF8E1" : "#E0F2F1"

            RowLayout {
                id: messageRow
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 4
                Label {
                    text: bar.messageText
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                    color: bar.messageKind === "error" ? "#B71C1C"
                         : bar.messageKind === "warning" ? "#E65100" : "#004D40"
                }
                ToolButton {
                    implicitWidth: bar.lineHeight
                    implicitHeight: bar.lineHeight
                    padding: 0
                    topInset: 0
                    bottomInset: 0
                    text: "\u2715"
                    onClicked: {
                        hideTimer.stop()
                        bar.messageText = ""
                    }
                }
            }
        }
    }
}
