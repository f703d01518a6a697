import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// "Varnel Cloud Sync": what the synchronisation does now, "Please wait..." while it runs and
// "Synchronize" otherwise, with the cloud settings and the session's credentials one click away.
// The end of the last run stays shown: when, how many items went up and down and, by name, each
// item that could not be synchronised with its reason, or why the run stopped.
Dialog {
    id: dialog

    objectName: "cloudSyncDialog"
    property QtObject sync: cloudSync
    readonly property string stateText: sync ? sync.stateString : ""
    readonly property bool running: stateText.indexOf("Sync:") >= 0

    title: qsTr("Varnel Cloud Sync")
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(460, parent ? parent.width - 48 : 460)

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 8
        Label {
            objectName: "cloudSyncDialog_state"
            text: dialog.sync ? (dialog.stateText !== "" ? dialog.stateText : qsTr("Cloud idle"))
                              : qsTr("Cloud synchronisation is not available.")
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        // The category of the running synchronisation; an ended one has none.
        Label {
            objectName: "cloudSyncDialog_category"
            text: dialog.sync ? dialog.sync.categoryString : ""
            visible: dialog.running && text !== ""
            color: Material.hintTextColor
        }
        Label {
            objectName: "cloudSyncDialog_result"
            visible: !dialog.running && text !== ""
            text: (dialog.sync && dialog.sync.resultText) || ""
            color: dialog.sync && dialog.sync.resultFailed === true ? "#B71C1C" : Material.foreground
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        ProgressBar {
            visible: dialog.running
            value: dialog.sync ? dialog.sync.progress : 0
            Layout.fillWidth: true
        }
        RowLayout {
            Label {
                objectName: "cloudSyncDialog_wait"
                visible: dialog.running
                text: qsTr("Please wait...")
                Layout.fillWidth: true
            }
            Item { visible: !dialog.running; Layout.fillWidth: true }
            Button {
                objectName: "cloudSyncDialog_synchronize"
                visible: !dialog.running
                enabled: dialog.sync !== null
                text: qsTr("Synchronize")
                icon.source: "qrc:/qml/images/notification/sync.svg"
                onClicked: dialog.sync.autoSync()
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "cloudSyncDialog_settings"
            text: qsTr("Settings")
            flat: true
            onClicked: ApplicationWindow.window.openDialog("CloudSettingsDialog.qml", { sync: dialog.sync })
        }
        Button {
            objectName: "cloudSyncDialog_session"
            text: qsTr("Session")
            flat: true
            onClicked: ApplicationWindow.window.openDialog("CloudSessionDialog.qml", { sync: dialog.sync })
        }
        Button {
            text: qsTr("Close")
            flat: true
            onClicked: dialog.close()
        }
    }
}
