import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The session's cloud credentials: the user as written, the password enciphered, then the sync
// starts again with them.
Dialog {
    id: dialog

    objectName: "cloudSessionDialog"
    property QtObject sync: cloudSync
    property QtObject settings: helper

    function save() {
        if (settings) {
            settings.setSetting("CloudSync/User", user.text)
            settings.setSetting("CloudSync/Password", password.text, true)
        }
        password.text = ""
        if (sync)
            sync.checkStart()
        close()
    }

    title: qsTr("Cloud session")
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(400, parent ? parent.width - 48 : 400)
    onAboutToShow: user.text = settings ? String(settings.getSetting("CloudSync/User")) : ""

    GridLayout {
        width: dialog.availableWidth
        columns: 2
        Label { text: qsTr("User") }
        TextField { id: user; objectName: "cloudSession_user"; Layout.fillWidth: true }
        Label { text: qsTr("Password") }
        TextField {
            id: password
            objectName: "cloudSession_password"
            echoMode: TextInput.Password
            Layout.fillWidth: true
        }
    }

    footer: DialogButtonBox {
        Button { text: qsTr("Cancel"); flat: true; onClicked: dialog.close() }
        Button { objectName: "cloudSession_save"; text: qsTr("Save"); onClicked: dialog.save() }
    }
}
