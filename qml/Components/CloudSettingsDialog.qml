import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "settings.js" as Settings

// The cloud switch and the secure connection: stored as "true"/"false", then handed to the sync.
Dialog {
    id: dialog

    objectName: "cloudSettingsDialog"
    property QtObject sync: cloudSync
    property QtObject settings: helper

    function save() {
        if (settings) {
            settings.setSetting("CloudSync/Enabled", enabled.checked ? "true" : "false")
            settings.setSetting("CloudSync/UseHTTPS", https.checked ? "true" : "false")
        }
        if (sync)
            sync.setEnabled(enabled.checked)
        close()
    }

    title: qsTr("Cloud settings")
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(400, parent ? parent.width - 48 : 400)
    onAboutToShow: {
        enabled.checked = Settings.flag(settings, "CloudSync/Enabled", true)
        https.checked = Settings.flag(settings, "CloudSync/UseHTTPS", true)
    }

    ColumnLayout {
        width: dialog.availableWidth
        Switch { id: enabled; objectName: "cloudSettings_enabled"; text: qsTr("Synchronise with the cloud") }
        Switch { id: https; objectName: "cloudSettings_https"; text: qsTr("Use HTTPS") }
    }

    footer: DialogButtonBox {
        Button { text: qsTr("Cancel"); flat: true; onClicked: dialog.close() }
        Button { objectName: "cloudSettings_save"; text: qsTr("Save"); onClicked: dialog.save() }
    }
}
