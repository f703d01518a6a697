import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Dialogs 1.3 as Dialogs
import QtQuick.Layouts 1.15
import UpdaterStatesEnum 1.0

// "Software Updater": brings the connected sensors to the newest firmware of the edition. Opening
// it fetches the newest firmware and starts looking for sensors to update; Automatic updates them,
// a ".bin" file updates every online sensor with that file. The updater's reports show here: the
// sensors that can be updated, the progress and the number of sensors being flashed. While a run is
// under way, Close asks first: the transfers and reboots go on without the dialogue, and a sensor
// whose boot loader never answers stays in it.
// With the host-software updater active, the dialogue also checks for a newer build of the program
// on opening, shows it and offers its download and installation.
Dialog {
    id: dialog

    objectName: "firmwareDialog"
    property int updatableCount: 0
    property string newRevision: ""
    property string progressText: ""
    property real progress: 0
    property real devices: 0
    // From Automatic or a file until the run reports 1 (done) or -1 (failed).
    property bool running: false
    property bool fetched: false
    // The host part is shown (and a check started) only with the updater active, as read on opening.
    property bool hostUpdaterActive: false
    // The host-software updater shown; tests hand in a stand-in.
    property QtObject updater: hostUpdater
    readonly property int hostState: updater ? updater.updaterState : UpdaterStates.Idle

    // The chosen file; its refusal is shown and nothing is sent.
    function useFile(url) {
        if (!fwUpdater.setManualUpdateFile(url)) {
            ApplicationWindow.window.showError(qsTr("File not valid: choose a firmware file ending in \".bin\". "
                                                    + "Nothing was sent to the sensors."))
            return false
        }
        fwUpdater.setAutomatic(false)
        startRun()
        return true
    }

    function startRun() {
        progressText = ""
        progress = 0
        running = true
        if (!fwUpdater.start())
            running = false
    }

    // Close, asking first while a run is under way.
    function requestClose() {
        if (running)
            confirmClose.open()
        else
            finish()
    }

    function finish() {
        if (fwUpdater)
            fwUpdater.setEnabled(false)
        close()
    }

    title: qsTr("Software Updater")
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, parent ? parent.width - 48 : 560)

    function hostStateText(state) {
        switch (state) {
        case UpdaterStates.Idle: return qsTr("Idle")
        case UpdaterStates.CheckingForUpdate: return qsTr("Checking for updates...")
        case UpdaterStates.WaitingToDownload: return qsTr("Ready to download")
        case UpdaterStates.Downloading: return qsTr("Downloading update...")
        case UpdaterStates.Extracting: return qsTr("Extracting update...")
        case UpdaterStates.WaitingStartUpdate: return qsTr("Ready to install")
        case UpdaterStates.StartingUpdater: return qsTr("Starting updater...")
        case UpdaterStates.WaitingToConnect: return qsTr("Waiting for updater...")
        case UpdaterStates.UpdaterConnected: return qsTr("Updating and restarting...")
        }
        return ""
    }

    function hostButtonClicked() {
        if (hostState === UpdaterStates.WaitingToDownload)
            dialog.updater.startDownloadUpdate()
        else if (hostState === UpdaterStates.WaitingStartUpdate || hostState === UpdaterStates.UpdaterConnected)
            dialog.updater.launchUpdate()
    }

    function reloadHostVersions() {
        hostVersions.clear()
        let entries = []
        try {
            entries = JSON.parse(dialog.updater.getSoftwareVersionsString())
        } catch (e) {
            entries = []
        }
        if (!Array.isArray(entries))
            return
        for (let i = 0; i < entries.length; ++i) {
            const entry = entries[i] || {}
            hostVersions.append({ "buildDate": String(entry.BuildDate || ""),
                                  "releaseNotes": String(entry.ReleaseNotes || "") })
        }
    }

    onOpened: {
        hostUpdaterActive = dialog.updater !== null && helper !== null
                            && String(helper.getSetting("Updater/UpdaterActive")) === "true"
        if (hostUpdaterActive)
            dialog.updater.checkForUpdate()
        if (!fwUpdater)
            return
        fwUpdater.setEnabled(true)
        fetched = fwUpdater.downloadLatestFirmware()
    }

    ListModel { id: hostVersions }

    Connections {
        target: dialog.updater
        function onSoftwareVersionsChanged() { dialog.reloadHostVersions() }
    }

    // The newest firmware comes after the dialogue has opened: a fetch that fails later says so.
    Connections {
        target: fwUpdater
        ignoreUnknownSignals: true
        function onFirmwareFetched(ok) { dialog.fetched = ok }
    }

    Connections {
        target: notificationHub
        function onUpdatableDevices(numberOfDevices, newFirmware) {
            dialog.updatableCount = numberOfDevices
            dialog.newRevision = newFirmware
        }
        function onProgressFwUpdate(InfoString, Progress, devices) {
            dialog.progressText = InfoString
            dialog.progress = Progress
            dialog.devices = devices
            if (Progress >= 1 || Progress < 0)
                dialog.running = false
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        ColumnLayout {
            objectName: "firmwareDialog_host"
            Layout.fillWidth: true
            visible: dialog.hostUpdaterActive
            spacing: 6

            Label {
                objectName: "firmwareDialog_hostTitle"
                Layout.fillWidth: true
                font.bold: true
                text: helper ? helper.nameHostSoftware() : ""
            }
            Label {
                objectName: "firmwareDialog_hostUpdate"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                // A refused server was never asked: nothing is known of a newer version.
                visible: !(dialog.updater && dialog.updater.refusal)
                text: dialog.updater && dialog.updater.isOutdated ? qsTr("Update:") + " " + dialog.updater.newestBuild
                      : qsTr("Version is up-to-date")
            }
            Label {
                objectName: "firmwareDialog_hostRefusal"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                visible: text !== ""
                text: dialog.updater && dialog.updater.refusal ? dialog.updater.refusal : ""
            }
            Label {
                objectName: "firmwareDialog_hostStatus"
                Layout.fillWidth: true
                visible: dialog.updater !== null && dialog.updater.isOutdated
                text: qsTr("Status:") + " " + dialog.hostStateText(dialog.hostState)
            }
            Button {
                objectName: "firmwareDialog_hostButton"
                visible: dialog.updater !== null && dialog.updater.isOutdated
                enabled: dialog.hostState === UpdaterStates.WaitingToDownload
                         || dialog.hostState === UpdaterStates.WaitingStartUpdate
                text: dialog.hostState === UpdaterStates.WaitingToDownload ? qsTr("Download")
                      : dialog.hostState === UpdaterStates.WaitingStartUpdate ? qsTr("Start Update")
                      : qsTr("Please Wait...")
                onClicked: dialog.hostButtonClicked()
            }
            ListView {
                objectName: "firmwareDialog_hostVersions"
                Layout.fillWidth: true
                Layout.preferredHeight: 120
                visible: false
                clip: true
                model: hostVersions
                delegate: ItemDelegate {
                    width: ListView.view ? ListView.view.width : 0
                    contentItem: Column {
                        Label { text: model.buildDate }
                        Label { text: model.releaseNotes; font.pixelSize: 11; opacity: 0.7 }
                    }
                }
            }
            MenuSeparator { Layout.fillWidth: true }
        }

        Label {
            objectName: "firmwareDialog_updatable"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: !fwUpdater ? qsTr("The firmware updater is not available.")
                  : dialog.newRevision === "" || dialog.newRevision === "0"
                    ? (dialog.fetched ? qsTr("Looking for sensors to update\u2026")
                                      : qsTr("The newest firmware could not be fetched; a firmware file can still be used."))
                  : dialog.newRevision === "NONE" ? qsTr("This edition's sensors have no firmware updates.")
                  : dialog.updatableCount === 1 ? qsTr("1 sensor can be updated to %1.").arg(dialog.newRevision)
                  : qsTr("%1 sensors can be updated to %2.").arg(dialog.updatableCount).arg(dialog.newRevision)
        }
        ProgressBar {
            objectName: "firmwareDialog_progress"
            Layout.fillWidth: true
            visible: dialog.progressText !== ""
            value: Math.max(0, Math.min(1, dialog.progress))
        }
        Label {
            objectName: "firmwareDialog_status"
            Layout.fillWidth: true
            visible: dialog.progressText !== ""
            wrapMode: Text.WordWrap
            text: dialog.progressText + (dialog.devices === 1 ? "  ·  " + qsTr("1 sensor")
                                         : dialog.devices > 1 ? "  ·  " + qsTr("%1 sensors").arg(dialog.devices) : "")
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "firmwareDialog_automatic"
                text: qsTr("Automatic")
                enabled: fwUpdater !== null && !dialog.running && dialog.updatableCount > 0
                onClicked: {
                    fwUpdater.setAutomatic(true)
                    dialog.startRun()
                }
            }
            Button {
                objectName: "firmwareDialog_file"
                text: qsTr("Firmware file\u2026")
                enabled: fwUpdater !== null && !dialog.running
                onClicked: fileChooser.open()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "firmwareDialog_close"
                text: qsTr("Close")
                onClicked: dialog.requestClose()
            }
        }
    }

    Dialogs.FileDialog {
        id: fileChooser
        title: qsTr("Choose a firmware file")
        nameFilters: [qsTr("Firmware files (*.bin)")]
        folder: helper && helper.getLastManualFirmwarePath() !== "" ? "file://" + helper.getLastManualFirmwarePath() : ""
        onAccepted: dialog.useFile(fileUrl.toString())
        onRejected: if (notificationHub) notificationHub.info(qsTr("No firmware file chosen: nothing was sent to the sensors."))
    }

    ConfirmDialog {
        id: confirmClose
        objectName: "firmwareDialog_confirmClose"
        title: qsTr("Close while updating?")
        text: qsTr("The update goes on without this window, but its progress is no longer shown. A sensor "
                   + "whose update does not finish may stay in its boot loader until it is updated again.")
        confirmText: qsTr("Close anyway")
        onAccepted: dialog.finish()
    }
}
